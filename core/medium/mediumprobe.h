// Whether the medium can hold what an image holds (links, devices, named
// pipes and sockets, the entries' permission bits and owners), asked of the medium
// itself: each kind is made once in a folder beside the image and read
// back, never guessed from the file system's name.
#pragma once

#include "imagetree.h"

#include <set>
#include <string>

// What an image's unpack makes that not every file system can hold.
struct MediumNeeds {
    // The node types (S_IFLNK, S_IFCHR, S_IFBLK, S_IFIFO, S_IFSOCK) it holds.
    std::set<unsigned> types;
    // The permission bits (07777) its files and its folders carry.
    std::set<unsigned> fileModes, folderModes;
    // The owners and groups, which the unpack sets when it runs as root.
    std::set<std::pair<unsigned, unsigned>> owners;
    // Sorts what an image's entries ask (readCramfsTree's `traits`) into
    // the above.
    void add(const EntryTraits &traits);
};

enum {
    probeHeld = 0,    // the folder holds all of it
    probeLacks = -1,  // it refuses one kind or mode; `lacking` says which
    probeFailed = -2, // a probe could not be made or removed for another reason
};

// Makes one probe of each kind `needs` names in the folder open as `dir`
// (names beginning "probe-", never in the way of anything there), reads
// each back and removes it before the next, also when it fails: what
// stands in `dir` afterwards is what stood there before, unless the
// removal itself fails (probeFailed). `lacking` gets what the medium cannot
// hold in plain words. Only *at() calls on `dir` and descriptors it gives.
int probeMedium(int dir, const MediumNeeds &needs, std::string &lacking);
