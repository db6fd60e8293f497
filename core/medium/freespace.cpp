#include "freespace.h"

#include "folderlisting.h"
#include "mediumfile.h"
#include "mediumpath.h"
#include "treedepth.h"

#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>

namespace {

// A tree of more entries than this is counted only this far: far beyond a
// real image, and it keeps a planted tree from holding the host.
const unsigned long long entryBudget = 1 << 20;

const unsigned long ext2Magic = 0xEF53; // ext2, ext3 and ext4 alike
const unsigned long fatMagic = 0x4d44;  // msdos and vfat

unsigned long long roundUp(unsigned long long bytes, unsigned long long block) {
    if (block == 0) return bytes;
    unsigned long long blocks = bytes / block + (bytes % block != 0);
    return multiplyRoom(blocks, block);
}

unsigned long long blocksFor(unsigned long long bytes, unsigned long long block) {
    return bytes / block + (bytes % block != 0);
}

// The indirect blocks an ext2 file of `blocks` data blocks in a row needs:
// twelve blocks are named in the inode, then one block of pointers, then
// two levels of them, then three. roomUnlimited beyond what the layout can
// name at all.
unsigned long long indirectBlocks(unsigned long long blocks, unsigned long long blockSize) {
    const unsigned long long p = blockSize / 4;
    if (blocks <= 12) return 0;
    unsigned long long left = blocks - 12, count = 1;
    if (left <= p) return count;
    left -= p;
    const unsigned long long pp = p * p;
    count += 1 + blocksFor(left < pp ? left : pp, p);
    if (left <= pp) return count;
    left -= pp;
    if (left > pp * p) return roomUnlimited;
    return count + 1 + blocksFor(left, pp) + blocksFor(left, p);
}

Room ext2Blocks(unsigned long long logical, unsigned long long data, unsigned long long block) {
    unsigned long long indirect = indirectBlocks(logical, block);
    // A sparse file's pointer blocks are only those on the way to its data:
    // at most three for each data block.
    if (data < logical) {
        unsigned long long sparse = multiplyRoom(3, data);
        if (sparse < indirect) indirect = sparse;
    }
    return {multiplyRoom(addRoom(data, indirect), block), 1};
}

bool sameInode(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The walk of bytesHeldAt: every inode's blocks, and for files with more
// than one name how many of their names lie in the tree.
struct Holdings {
    dev_t device = 0;
    unsigned long long bytes = 0, entries = 0;
    bool otherMount = false;
    std::map<std::pair<dev_t, ino_t>, std::pair<nlink_t, unsigned long long>> shared;

    void count(const struct stat &st) {
        unsigned long long allocated = (unsigned long long)st.st_blocks * 512;
        if (S_ISDIR(st.st_mode) || st.st_nlink <= 1) {
            bytes = addRoom(bytes, allocated);
            return;
        }
        auto &seen = shared[{st.st_dev, st.st_ino}];
        if (++seen.first == st.st_nlink) bytes = addRoom(bytes, allocated);
    }

    void walk(int dir, int depth) {
        DIR *listing = listingOf(dir);
        if (!listing) return;
        while (dirent *e = readdir(listing)) {
            if (isSelfOrParent(e->d_name)) continue;
            if (++entries > entryBudget) break;
            struct stat st;
            if (fstatat(dirfd(listing), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (st.st_dev != device) {
                otherMount = true;
                continue;
            }
            count(st);
            if (S_ISDIR(st.st_mode) && depth < recursiveWalkDepth) {
                int sub = openat(dirfd(listing), e->d_name,
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                struct stat opened;
                if (sub >= 0 && (fstat(sub, &opened) != 0 || !sameInode(opened, st))) {
                    close(sub);
                    continue;
                }
                if (sub >= 0) walk(sub, depth + 1);
            }
        }
        closedir(listing);
    }
};

} // namespace

unsigned long long addRoom(unsigned long long a, unsigned long long b) {
    return a > roomUnlimited - b ? roomUnlimited : a + b;
}

unsigned long long multiplyRoom(unsigned long long a, unsigned long long b) {
    return b != 0 && a > roomUnlimited / b ? roomUnlimited : a * b;
}

Room fileRoom(const FsLayout &layout, unsigned long long size, unsigned long long dataBytes) {
    const unsigned long long block = layout.blockSize ? layout.blockSize : 1;
    if (dataBytes > size) dataBytes = size;
    switch (layout.kind) {
    case FsLayout::fat:
        // No holes: every byte up to the end takes its cluster.
        return {roundUp(size, block), 1};
    case FsLayout::ext2: {
        const unsigned long long logical = blocksFor(size, block);
        unsigned long long data = blocksFor(dataBytes, block);
        // Data in pieces of at least 4 KiB, each on a 4 KiB boundary of the
        // file, lies in whole blocks of up to 4 KiB; larger blocks may be
        // touched by two pieces' ends.
        if (dataBytes < size && block > 4096) data = addRoom(data, blocksFor(dataBytes, 4096));
        if (data > logical) data = logical;
        return ext2Blocks(logical, data, block);
    }
    default:
        return {roundUp(dataBytes, block), 1};
    }
}

void FolderNames::add(unsigned long long nameLength) {
    count = addRoom(count, 1);
    const unsigned long long entry = 8 + nameLength / 4 * 4 + (nameLength % 4 ? 4 : 0);
    ext2Bytes = addRoom(ext2Bytes, entry);
    // A character takes at least a byte of the name's UTF-8.
    fatSlots = addRoom(fatSlots, 1 + nameLength / 13 + (nameLength % 13 != 0));
    if (entry > longest) longest = entry;
}

Room folderRoom(const FsLayout &layout, const FolderNames &names) {
    const unsigned long long block = layout.blockSize ? layout.blockSize : 1;
    switch (layout.kind) {
    case FsLayout::fat:
        return {roundUp(multiplyRoom(addRoom(names.fatSlots, 2), 32), block), 1};
    case FsLayout::ext2: {
        // "." and ".." take 12 bytes each. An entry never spans two blocks:
        // a block may lose less than the longest entry at its end.
        const unsigned long long bytes = addRoom(24, names.ext2Bytes);
        unsigned long long blocks = 1;
        if (bytes > block) {
            unsigned long long usable = names.longest < block ? block - names.longest + 1 : 1;
            blocks = (bytes - 1) / usable + 1;
        }
        return ext2Blocks(blocks, blocks, block);
    }
    default:
        return {block, 1};
    }
}

Room linkRoom(const FsLayout &layout, unsigned long long targetBytes) {
    const unsigned long long block = layout.blockSize ? layout.blockSize : 1;
    switch (layout.kind) {
    case FsLayout::fat:
        return {0, 1};
    case FsLayout::ext2:
        // A target shorter than 60 bytes is kept in the inode itself.
        if (targetBytes > 0 && targetBytes < 60) return {0, 1};
        return ext2Blocks(1, 1, block);
    default:
        return {block, 1};
    }
}

Room nodeRoom(const FsLayout &layout) {
    if (layout.kind == FsLayout::plain) return {layout.blockSize, 1};
    return {0, 1};
}

bool freeSpaceKiB(const eString &path, long long &kib) {
    kib = 0;
    struct statfs st;
    if (path.empty() || statfs(path.c_str(), &st) != 0) return false;
    // The block size is divided first: blocks below 1 KiB count as nothing.
    kib = (long long)st.f_bavail * (long long)(st.f_bsize / 1024);
    return true;
}

bool freeRoomAt(int dir, FsLayout &layout, Room &free) {
    layout = FsLayout();
    free = Room();
    struct statfs st;
    struct statvfs vst;
    if (fstatfs(dir, &st) != 0 || fstatvfs(dir, &vst) != 0) return false;
    layout.blockSize = st.f_bsize > 0 ? (unsigned long long)st.f_bsize : 1;
    if ((unsigned long)st.f_type == ext2Magic)
        layout.kind = FsLayout::ext2;
    else if ((unsigned long)st.f_type == fatMagic)
        layout.kind = FsLayout::fat;
    free.bytes = multiplyRoom(st.f_bavail, layout.blockSize);
    free.inodes = vst.f_files > 0 ? (unsigned long long)vst.f_favail : roomUnlimited;
    return true;
}

unsigned long long bytesHeldAt(int dir, const eString &name, bool &otherMount) {
    otherMount = false;
    struct stat top;
    if (fstatat(dir, name.c_str(), &top, AT_SYMLINK_NOFOLLOW) != 0) return 0;
    Holdings h;
    h.device = top.st_dev;
    h.count(top);
    if (S_ISDIR(top.st_mode)) {
        int sub = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat opened;
        if (sub >= 0 && fstat(sub, &opened) == 0 && sameInode(opened, top))
            h.walk(sub, 1);
        else if (sub >= 0)
            close(sub);
    }
    otherMount = h.otherMount;
    return h.bytes;
}

long long bytesHeld(const Medium &medium, const eString &path) {
    MediumEntry entry;
    if (medium.find(path, false, entry) != 0) return 0;
    struct stat top, st;
    if (fstat(medium.root.get(), &top) != 0 ||
        fstatat(entry.dir.get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        st.st_dev != top.st_dev)
        return 0;
    bool otherMount = false;
    unsigned long long bytes = bytesHeldAt(entry.dir.get(), entry.name, otherMount);
    return bytes > (unsigned long long)__LONG_LONG_MAX__ ? __LONG_LONG_MAX__ : (long long)bytes;
}
