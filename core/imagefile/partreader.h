// Reading one part of an image file for the check and the unpack alike: one
// walk per format lists every entry with what writing it takes, and hands
// over file data block by block, each within a budget of work and memory.
#pragma once

#include "imagetree.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What writing an entry takes beyond its TreeEntry.
struct EntryDetails {
    unsigned mode = 0; // st_mode, type bits included
    unsigned uid = 0, gid = 0;
    long long mtime = 0;
    unsigned long long rdev = 0; // a device's number as makedev() makes it
    std::string target;          // a link's target
    // Where a file's data is found: cramfs: its block-pointer table (`data`);
    // squashfs: its first block (`data`), its block list in the inode table
    // (`listBlock`, `listOffset`) and its fragment.
    uint64_t data = 0, listBlock = 0;
    uint32_t listOffset = 0, fragment = 0, fragmentOffset = 0;
};

// The bytes of entries each part may list, each counted as it is held: its
// TreeEntry, its path and a link's target. That is about 25,000 entries,
// several times a real image's, and with the listing's own bookkeeping a few
// MiB of memory. The check and the unpack count alike, so that the unpack
// takes every part the check passed; the unpack's details take at most as
// much again.
constexpr size_t entryBudget = 2 << 20;

enum {
    treeTooLarge = -4, // a budget ran out; the public readers call that treeCorrupt
    dataRefused = -5,  // the data's receiver said stop
};

// Receives `n` bytes of a file's data that belong at `at` of the file; holes
// are never handed over. Returns false to stop.
using DataSink = std::function<bool(uint64_t at, const uint8_t *data, size_t n)>;

class PartReader {
  public:
    virtual ~PartReader() = default;
    // When set, list() adds what every entry asks of the medium here (the
    // entries stay as small as the budget counts them).
    EntryTraits *traits = nullptr;
    // Appends the part's entries to `tree`, parents before their children,
    // and with `details` what writing each one takes (index for index).
    // `root` gets the part's top folder. Returns treeRead or a tree code.
    virtual int list(std::vector<TreeEntry> &tree, std::vector<EntryDetails> *details,
                     EntryDetails &root) = 0;
    // Hands the data of a file that list() gave to `sink`, in order. Returns
    // treeRead, treeCorrupt, treeTooLarge or dataRefused.
    virtual int readData(const TreeEntry &entry, const EntryDetails &details,
                         const DataSink &sink) = 0;
};

// Readers of the part at `offset` of `fd`, of which the file holds `room` bytes.
std::unique_ptr<PartReader> cramfsPart(int fd, long long offset, long long room);
std::unique_ptr<PartReader> squashfsPart(int fd, long long offset, long long room);

// The step every entry of either part takes into its list: `name` must be
// safe, its path below `parent` (set into `full`) shorter than 4096 bytes,
// and the entry with its path within what is `left` of the entry budget.
// Returns treeRead, treeUnsafe, treeCorrupt or treeTooLarge.
int joinEntryPath(const std::string &parent, const std::string &name, size_t &left,
                  std::string &full);

// Once a folder's entries are listed (`tree` from `first` on, their names
// from byte `nameAt` of their paths): treeUnsafe when two share a name.
int namesOnce(const std::vector<TreeEntry> &tree, size_t first, size_t nameAt);

// Lists folder after folder, each before what it holds: `folder` lists one
// (a copy: it may add more to `folders`) and returns a tree code.
template <class Pending, class Lister>
int eachFolder(std::vector<Pending> &folders, Lister folder) {
    for (size_t next = 0; next < folders.size(); ++next) {
        int result = folder(Pending(folders[next]));
        if (result != treeRead) return result;
    }
    return treeRead;
}

// Takes `n` from what is `left` of a budget; false when it would run out.
inline bool spend(size_t &left, size_t n) {
    if (n > left) {
        left = 0;
        return false;
    }
    left -= n;
    return true;
}
