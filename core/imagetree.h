// What an image file's two parts unpack to, read from their own directory
// tables without unpacking anything: every entry's path, kind and size.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

struct TreeEntry {
    std::string path;        // relative to the image folder, "/" between names
    char kind;               // 'd' directory, 'f' file, 'l' symbolic link, 'o' other
    unsigned long long size; // a file's bytes, else 0
    // The bytes of a file the unpack writes as data: its holes (blocks the
    // part stores as sparse) are not written and take no room.
    unsigned long long dataBytes = 0;
    // Which inode of the part the entry is: entries that share one are hard
    // links of one file, which the unpack writes once.
    unsigned long long inode = 0;
};

enum {
    treeRead = 0,
    treeUnsafe = -1,      // a name that is empty, ".", "..", holds "/" or a line feed, or twice
    treeCorrupt = -2,     // tables that contradict themselves or run out of the part
    treeUnsupported = -3, // a layout or compressor this reader does not know
};

// Both read the part that starts at `offset` of the open file `fd` and of
// which the file holds `room` bytes, and append its entries (parents before
// their children) to `out`. Each directory is read once: tables that point
// back at a directory already read (a loop) count as corrupt, and so do more
// than `pathBudget` bytes of paths, far beyond any real image, which would
// otherwise let a small part fill the host's memory.
constexpr size_t pathBudget = 8 << 20;
int readCramfsTree(int fd, long long offset, long long room, std::vector<TreeEntry> &out);
int readSquashfsTree(int fd, long long offset, long long room, std::vector<TreeEntry> &out);

// True when `name` can be one entry of a folder that the installer's shell
// unpacks and merges: not empty, not "." or "..", no "/", no line feed and
// no zero byte.
bool safeEntryName(const std::string &name);

// The step every entry of either part takes into its list: `name` must be
// safe and new among its folder's `names`, and its path below `parent`
// (set into `full`) shorter than 4096 bytes, with all paths of the part
// (`pathBytes`) within `pathBudget`. Returns treeRead, treeUnsafe or
// treeCorrupt.
int joinEntryPath(const std::string &parent, const std::string &name, std::set<std::string> &names,
                  size_t &pathBytes, std::string &full);
