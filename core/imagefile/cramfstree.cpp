// The cramfs part: its inodes and names lie uncompressed in the part and are
// read straight from the file; file data lies in 4096-byte pages, each
// packed with zlib, found through the file's table of block pointers.
#include "partreader.h"

#include "decompress.h"
#include "imagefile.h"

#include <cstring>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

const size_t superblockSize = 76, rootInodeAt = 64, inodeSize = 12;
const uint64_t page = 4096;
// A page packs into at most this: more is damage (the check the format's own
// checker makes).
const uint64_t packedPageMost = 2 * page;
// Bytes of block-pointer tables read while listing: a real part holds at most
// its own size of them, but tables may be shared by any number of entries.
const size_t tableBudget = 32 << 20;
const int zlib = 1;
// The second-version fsid: the superblock states the part's size and a
// CRC-32 of it.
const uint32_t fsidVersion2 = 1;
const size_t sizeAt = 4, flagsAt = 8, crcAt = 32;

uint32_t wordOf(const unsigned char *p, bool big) {
    return big ? uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]
               : uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0];
}

struct Inode {
    uint32_t mode, uid, size, gid, nameLength, offset;
};

struct Pending {
    uint64_t start, size;
    size_t index; // of the folder in the list, or `top`
};
const size_t top = size_t(-1);

class CramfsPart : public PartReader {
  public:
    CramfsPart(int fd, long long offset, long long room)
        : fd(fd), offset(offset), room(room < 0 ? 0 : uint64_t(room)) {}

    int list(std::vector<TreeEntry> &tree, std::vector<EntryDetails> *details,
             EntryDetails &root) override {
        unsigned char sb[superblockSize];
        long long at = findCramfsSuperblock(fd, offset, (long long)room, sb, sizeof sb, big);
        if (at < 0 || !cramfsChecksumAgrees(fd, offset, (long long)room)) return treeCorrupt;
        Inode top = inode(sb + rootInodeAt);
        if (!S_ISDIR(top.mode)) return treeCorrupt;
        root = EntryDetails();
        root.mode = top.mode;
        root.uid = top.uid;
        root.gid = top.gid;
        std::vector<Pending> folders{{uint64_t(top.offset) * 4, top.size, ::top}};
        return eachFolder(folders,
                          [&](const Pending &dir) { return folder(dir, folders, tree, details); });
    }

    int readData(const TreeEntry &entry, const EntryDetails &details,
                 const DataSink &sink) override {
        uint64_t blocks = (entry.size + page - 1) / page;
        if (!pointers(details.data, blocks)) return treeCorrupt;
        uint64_t from = details.data + 4 * blocks;
        for (uint64_t i = 0; i < blocks; ++i) {
            uint64_t to = word(&table[4 * i]);
            size_t length = size_t(std::min<uint64_t>(page, entry.size - i * page));
            if (to == from) continue; // a hole
            if (!unpack(from, to, length)) return treeCorrupt;
            if (!sink(i * page, unpacked, length)) return dataRefused;
            from = to;
        }
        return treeRead;
    }

  private:
    int fd;
    long long offset;
    uint64_t room;
    bool big = false;
    // Where each directory's entries lie: no two may share a byte, so that
    // every directory is read once and the reading ends.
    std::map<uint64_t, uint64_t> listed;
    size_t entriesLeft = entryBudget, tablesLeft = tableBudget;
    std::vector<unsigned char> table;
    unsigned char packed[packedPageMost], unpacked[page];

    bool get(uint64_t at, unsigned char *buf, size_t n) const {
        return at <= room && n <= room - at &&
               pread(fd, buf, n, offset + (long long)at) == ssize_t(n);
    }

    uint32_t word(const unsigned char *p) const { return wordOf(p, big); }

    // The fields are bit fields of three words, laid from the low bits on in
    // the little-endian layout and from the high bits on in the big-endian:
    // mode 16, uid 16; size 24, gid 8; name length 6 (in 4 bytes), offset 26
    // (in 4 bytes).
    Inode inode(const unsigned char *p) const {
        uint32_t a = word(p), b = word(p + 4), c = word(p + 8);
        if (big) return {a >> 16, a & 0xffff, b >> 8, b & 0xff, c >> 26, c & 0x3ffffff};
        return {a & 0xffff, a >> 16, b & 0xffffff, b >> 24, c & 0x3f, c >> 6};
    }

    bool claim(uint64_t start, uint64_t end) {
        auto next = listed.lower_bound(start);
        if (next != listed.end() && next->first < end) return false;
        if (next != listed.begin() && std::prev(next)->second > start) return false;
        listed[start] = end;
        return true;
    }

    // Reads a file's block pointers into `table`.
    bool pointers(uint64_t at, uint64_t blocks) {
        if (blocks > room / 4) return false;
        table.resize(size_t(4 * blocks));
        return get(at, table.data(), table.size());
    }

    // Unpacks the page packed from `from` to `to` into `unpacked`: exactly
    // `length` bytes, or it is damaged.
    bool unpack(uint64_t from, uint64_t to, size_t length) {
        if (to < from || to - from > packedPageMost || !get(from, packed, size_t(to - from)))
            return false;
        return decompressBlock(zlib, packed, size_t(to - from), unpacked, page) == long(length);
    }

    // The bytes a file writes into `bytes`, its holes left out; corrupt when
    // its pointers run backwards or out of the part.
    int dataBytes(const Inode &file, unsigned long long &bytes) {
        uint64_t blocks = (file.size + page - 1) / page, at = uint64_t(file.offset) * 4;
        if (!spend(tablesLeft, size_t(4 * blocks))) return treeTooLarge;
        if (!pointers(at, blocks)) return treeCorrupt;
        uint64_t from = at + 4 * blocks;
        bytes = 0;
        for (uint64_t i = 0; i < blocks; ++i) {
            uint64_t to = word(&table[4 * i]);
            if (to < from || to - from > packedPageMost || to > room) return treeCorrupt;
            if (to != from) bytes += std::min(page, file.size - i * page);
            from = to;
        }
        return treeRead;
    }

    int linkTarget(const Inode &link, std::string &target) {
        uint64_t at = uint64_t(link.offset) * 4;
        if (!pointers(at, 1) || !unpack(at + 4, word(table.data()), link.size)) return treeCorrupt;
        target.assign(reinterpret_cast<const char *>(unpacked), link.size);
        if (target.find('\0') != std::string::npos) return treeCorrupt;
        return treeRead;
    }

    int folder(const Pending &dir, std::vector<Pending> &folders, std::vector<TreeEntry> &tree,
               std::vector<EntryDetails> *details) {
        uint64_t end = dir.start + dir.size;
        if (dir.size == 0) return treeRead;
        if (end > room || !claim(dir.start, end)) return treeCorrupt;
        std::vector<unsigned char> bytes(dir.size);
        if (!get(dir.start, bytes.data(), bytes.size())) return treeCorrupt;
        const std::string parent = dir.index == top ? "" : tree[dir.index].path;
        size_t first = tree.size();
        for (size_t at = 0; at < bytes.size();) {
            if (bytes.size() - at < inodeSize) return treeCorrupt;
            Inode entry = inode(&bytes[at]);
            size_t nameBytes = size_t(entry.nameLength) * 4;
            at += inodeSize;
            if (bytes.size() - at < nameBytes) return treeCorrupt;
            std::string name(reinterpret_cast<const char *>(&bytes[at]),
                             strnlen(reinterpret_cast<const char *>(&bytes[at]), nameBytes));
            at += nameBytes;
            std::string full;
            int joined = joinEntryPath(parent, name, entriesLeft, full);
            if (joined != treeRead) return joined;
            char kind = S_ISDIR(entry.mode)   ? 'd'
                        : S_ISREG(entry.mode) ? 'f'
                        : S_ISLNK(entry.mode) ? 'l'
                                              : 'o';
            unsigned long long written = 0;
            int result = treeRead;
            // A type the kernel knows no node for is no entry of a real part:
            // the unpack could not make it, nor the medium be tried for it.
            if (kind == 'o' && !S_ISCHR(entry.mode) && !S_ISBLK(entry.mode) &&
                !S_ISFIFO(entry.mode) && !S_ISSOCK(entry.mode))
                result = treeCorrupt;
            else if (kind == 'f')
                result = dataBytes(entry, written);
            else if (kind == 'l' && (entry.size == 0 || entry.size >= page))
                result = treeCorrupt;
            else if (kind == 'l' && !spend(entriesLeft, entry.size))
                result = treeTooLarge; // the target, as the unpack holds it
            if (result != treeRead) return result;
            tree.push_back(
                {std::move(full), kind, kind == 'f' ? entry.size : 0, written, tree.size() + 1});
            if (traits) {
                traits->modes.insert(entry.mode);
                traits->owners.insert({entry.uid, entry.gid});
            }
            if (kind == 'd')
                folders.push_back({uint64_t(entry.offset) * 4, entry.size, tree.size() - 1});
            if (!details) continue;
            EntryDetails d;
            d.mode = entry.mode;
            d.uid = entry.uid;
            d.gid = entry.gid;
            d.data = uint64_t(entry.offset) * 4;
            if (S_ISCHR(entry.mode) || S_ISBLK(entry.mode)) d.rdev = entry.size;
            if (kind == 'l' && (result = linkTarget(entry, d.target)) != treeRead) return result;
            details->push_back(std::move(d));
        }
        return namesOnce(tree, first, parent.empty() ? 0 : parent.size() + 1);
    }
};

} // namespace

// A part damaged on its way (a bad stick, a cut download) shows it only
// here when the damage lies outside the packed pages: the CRC-32 over the
// part from its superblock to the size it states, the CRC field counted as
// zero, as the format's own checker takes it. Read once, a chunk at a time.
bool cramfsChecksumAgrees(int fd, long long offset, long long room) {
    unsigned char sb[superblockSize];
    bool big = false;
    const long long at = findCramfsSuperblock(fd, offset, room, sb, sizeof sb, big);
    if (at < 0) return false;
    auto word = [big](const unsigned char *p) { return wordOf(p, big); };
    if (!(word(sb + flagsAt) & fsidVersion2)) return true; // the older layout keeps none
    const uint64_t size = word(sb + sizeAt);
    if (size < uint64_t(at) + superblockSize || size > uint64_t(room)) return false;
    uLong crc = crc32(0L, Z_NULL, 0);
    unsigned char chunk[16384];
    for (uint64_t from = uint64_t(at); from < size;) {
        const size_t n = size_t(std::min<uint64_t>(sizeof chunk, size - from));
        if (pread(fd, chunk, n, offset + (long long)from) != ssize_t(n)) return false;
        if (from == uint64_t(at)) memset(chunk + crcAt, 0, 4);
        crc = crc32(crc, chunk, uInt(n));
        from += n;
    }
    return uint32_t(crc) == word(sb + crcAt);
}

std::unique_ptr<PartReader> cramfsPart(int fd, long long offset, long long room) {
    return std::unique_ptr<PartReader>(new CramfsPart(fd, offset, room));
}
