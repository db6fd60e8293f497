// What an image file's two parts unpack to, read from their own directory
// tables without unpacking any file: every entry's path, kind and size.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <utility>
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

// Both read the part that starts at `offset` of the open file `fd`, of
// which the file holds `room` bytes, and append its entries (parents before
// their children) to `out`. Each directory is read once: tables that point
// back at a directory already read (a loop) count as corrupt, and so does a
// part that would take more work or memory than any real image, whatever it
// holds: a small part must not hold the host or fill its memory.
// What the entries ask of the medium besides room, each distinct value
// once (a few for a real image): st_mode (type and permission bits), and
// owner and group.
struct EntryTraits {
    std::set<unsigned> modes;
    std::set<std::pair<unsigned, unsigned>> owners;
};

// With `traits`, what every entry asks of the medium is added there too.
int readCramfsTree(int fd, long long offset, long long room, std::vector<TreeEntry> &out,
                   EntryTraits *traits = nullptr);
int readSquashfsTree(int fd, long long offset, long long room, std::vector<TreeEntry> &out,
                     EntryTraits *traits = nullptr);

// False when the cramfs part at `offset` of `fd` (`room` bytes of it held)
// states a checksum that its bytes disagree with, or has no superblock: a
// part damaged on its way, whose tables may still read. The tree readers
// and the unpack refuse such a part as corrupt; this tells it apart. The
// older layout states no checksum and passes.
bool cramfsChecksumAgrees(int fd, long long offset, long long room);

// The compressor number (decompress.h) that the squashfs part at `offset`
// of `fd` names in its superblock, or 0 when it holds no format-4 superblock.
int squashfsCompressor(int fd, long long offset, long long room);

// True when `name` can be one entry of a folder that the installer's shell
// unpacks and merges: not empty, not "." or "..", no "/", no line feed and
// no zero byte.
bool safeEntryName(const std::string &name);
