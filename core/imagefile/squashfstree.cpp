// The squashfs part (format 4.0): its inode and directory tables, the id and
// fragment tables and the file data, unpacked with the compressor the
// superblock names.
#include "partreader.h"

#include "decompress.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

namespace {

const uint32_t magic = 0x73717368, noFragment = 0xffffffff;
const size_t superblockSize = 96, metadataSize = 8192;
// Unpacked metadata blocks kept at once (2 MiB): far more than a real part's
// tables, and a hostile part of tiny blocks must not fill the memory.
const size_t cachedBlocks = 256;
// Metadata blocks unpacked, and steps taken through them (a block entered, or
// 64 bytes taken out of one), while reading one part: a real part needs a few
// dozen blocks and some ten thousand steps. A hostile one can point every
// entry at the same long chain of blocks.
const size_t unpackBudget = 2048, stepBudget = 4 << 20;
// Unpacked fragment blocks kept at once, at least two whatever their size.
const size_t cachedFragmentBytes = 1 << 20;
const size_t longestTarget = 4095;

enum {
    basicDir = 1,
    basicFile,
    basicLink,
    basicBlock,
    basicChar,
    basicFifo,
    basicSocket,
    extDir,
    extFile,
    extLink,
    extBlock,
    extChar,
    extFifo,
    extSocket
};

uint64_t le(const uint8_t *p, int width) {
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

struct Inode {
    int type = 0;
    unsigned mode = 0, uidIndex = 0, gidIndex = 0;
    uint32_t mtime = 0, rdev = 0;
    uint64_t size = 0;      // a file's bytes, a directory's listing bytes (+3), a link's target
    uint64_t listBlock = 0; // a directory's listing, or where a file's block list or a link's
    size_t listOffset = 0;  // target lies in the inode table (block, offset in it)
    uint64_t start = 0;     // a file's first block
    uint32_t fragment = noFragment, fragmentOffset = 0;
};

struct Pending {
    uint64_t listBlock, size;
    size_t listOffset;
    size_t index; // of the folder in the list, or `top`
};
const size_t top = size_t(-1);

struct Block {
    std::vector<uint8_t> bytes;
    uint64_t next; // where the next block starts
};

class SquashfsPart : public PartReader {
  public:
    SquashfsPart(int fd, long long offset, long long room)
        : fd(fd), offset(offset), room(room < 0 ? 0 : uint64_t(room)) {}

    int list(std::vector<TreeEntry> &tree, std::vector<EntryDetails> *details,
             EntryDetails &rootDetails) override {
        int known = superblock();
        if (known != treeRead) return known;
        Inode root;
        if (!inode(rootRef >> 16, rootRef & 0xffff, root) || !isDir(root.type)) return failed();
        if (details && !describe(root, rootDetails)) return failed();
        std::vector<Pending> folders{{root.listBlock, root.size, root.listOffset, top}};
        return eachFolder(folders,
                          [&](const Pending &dir) { return folder(dir, folders, tree, details); });
    }

    int readData(const TreeEntry &entry, const EntryDetails &details,
                 const DataSink &sink) override {
        Inode file;
        file.size = entry.size;
        file.start = details.data;
        file.listBlock = details.listBlock;
        file.listOffset = details.listOffset;
        file.fragment = details.fragment;
        file.fragmentOffset = details.fragmentOffset;
        int result = blocks(file, nullptr, &sink);
        if (result != treeRead) return result;
        uint64_t tail = file.size % blockSize;
        if (file.fragment == noFragment || tail == 0) return treeRead;
        const std::vector<uint8_t> *fragmentBytes = fragmentBlock(file.fragment);
        if (!fragmentBytes) return failed();
        if (file.fragmentOffset > fragmentBytes->size() ||
            tail > fragmentBytes->size() - file.fragmentOffset)
            return treeCorrupt;
        return sink(file.size - tail, fragmentBytes->data() + file.fragmentOffset, size_t(tail))
                   ? int(treeRead)
                   : int(dataRefused);
    }

  private:
    int fd;
    long long offset;
    uint64_t room;
    int compressor = 0;
    uint32_t blockSize = 0, fragments = 0, idCount = 0;
    uint64_t rootRef = 0, inodeTable = 0, dirTable = 0, idTable = 0, fragmentTable = 0;
    // Unpacked metadata blocks by their place in the part.
    std::map<uint64_t, Block> cache;
    std::set<std::pair<uint64_t, size_t>> listed;
    size_t entriesLeft = entryBudget, unpacksLeft = unpackBudget, stepsLeft = stepBudget;
    int error = 0; // why the last read failed, when not plain damage
    std::vector<uint32_t> ids;
    bool idsRead = false;
    // One data block at a time, packed and unpacked, and the fragment blocks
    // last unpacked, the least recently used one replaced.
    std::vector<uint8_t> packed, unpacked;
    struct Fragment {
        uint32_t index = noFragment;
        uint64_t used = 0;
        std::vector<uint8_t> bytes;
    };
    std::vector<Fragment> fragmentCache;
    uint64_t fragmentUses = 0;

    static bool isDir(int type) { return type == basicDir || type == extDir; }

    int failed() {
        int code = error ? error : treeCorrupt;
        error = 0;
        return code;
    }

    bool exhausted() {
        error = treeTooLarge;
        return false;
    }

    bool get(uint64_t at, uint8_t *buf, size_t n) const {
        return at <= room && n <= room - at &&
               pread(fd, buf, n, offset + (long long)at) == ssize_t(n);
    }

    int superblock() {
        uint8_t sb[superblockSize];
        if (!get(0, sb, sizeof sb) || le(sb, 4) != magic) return treeCorrupt;
        // Earlier versions of the format are the unpack tool's business.
        if (le(sb + 28, 2) != 4 || le(sb + 30, 2) != 0) return treeUnsupported;
        compressor = int(le(sb + 20, 2));
        // A compressor whose library this box lacks is as unknown as one no
        // library unpacks: every block would fail as damage otherwise.
        if (!knownCompressor(compressor) || !compressorAvailable(compressor))
            return treeUnsupported;
        blockSize = uint32_t(le(sb + 12, 4));
        const uint64_t blockLog = le(sb + 22, 2);
        if (blockSize < 4096 || blockSize > (1 << 20) || (blockSize & (blockSize - 1)) ||
            blockLog > 20 || (1u << blockLog) != blockSize)
            return treeCorrupt;
        fragments = uint32_t(le(sb + 16, 4));
        idCount = uint32_t(le(sb + 26, 2));
        rootRef = le(sb + 32, 8);
        idTable = le(sb + 48, 8);
        inodeTable = le(sb + 64, 8);
        dirTable = le(sb + 72, 8);
        fragmentTable = le(sb + 80, 8);
        if (inodeTable >= room || dirTable >= room) return treeCorrupt;
        return treeRead;
    }

    // The metadata block at `at`: two bytes of size (the top bit set for a
    // block stored as it is), then its bytes.
    const Block *block(uint64_t at) {
        auto known = cache.find(at);
        if (known != cache.end()) return &known->second;
        if (!spend(unpacksLeft, 1)) {
            exhausted();
            return nullptr;
        }
        uint8_t head[2];
        if (!get(at, head, 2)) return nullptr;
        size_t size = head[0] | (head[1] & 0x7f) << 8;
        bool stored = head[1] & 0x80;
        if (size == 0 || size > metadataSize) return nullptr;
        std::vector<uint8_t> raw(size), data;
        if (!get(at + 2, raw.data(), size)) return nullptr;
        if (stored) {
            data = std::move(raw);
        } else {
            data.resize(metadataSize);
            long length = decompressBlock(compressor, raw.data(), size, data.data(), data.size());
            if (length < 0) return nullptr;
            data.resize(size_t(length));
        }
        // A block of nothing moves no read forward: chained, such blocks
        // would make every read walk all of them.
        if (data.empty()) return nullptr;
        if (cache.size() >= cachedBlocks) cache.clear();
        return &(cache[at] = {std::move(data), at + 2 + size});
    }

    // `n` bytes of a table from (block, offset) on, across block ends;
    // moves the place past them.
    bool metadata(uint64_t &at, size_t &within, uint8_t *buf, size_t n) {
        while (n > 0) {
            const Block *b = block(at);
            if (!b || within > b->bytes.size()) return false;
            if (within == b->bytes.size()) {
                at = b->next;
                within = 0;
                continue;
            }
            size_t take = std::min(n, b->bytes.size() - within);
            if (!spend(stepsLeft, 1 + take / 64)) return exhausted();
            memcpy(buf, b->bytes.data() + within, take);
            buf += take, n -= take, within += take;
        }
        return true;
    }

    bool inode(uint64_t blockAt, size_t within, Inode &out) {
        uint64_t at = inodeTable + blockAt;
        uint8_t head[16], body[40];
        if (blockAt >= room || !metadata(at, within, head, sizeof head)) return false;
        out.type = int(le(head, 2));
        out.mode = unsigned(le(head + 2, 2)) & 07777;
        out.uidIndex = unsigned(le(head + 4, 2));
        out.gidIndex = unsigned(le(head + 6, 2));
        out.mtime = uint32_t(le(head + 8, 4));
        static const unsigned types[] = {S_IFDIR, S_IFREG, S_IFLNK, S_IFBLK,
                                         S_IFCHR, S_IFIFO, S_IFSOCK};
        if (out.type < basicDir || out.type > extSocket) return false;
        out.mode |= types[(out.type - 1) % 7];
        switch (out.type) {
        case basicDir:
            if (!metadata(at, within, body, 16)) return false;
            out.listBlock = le(body, 4);
            out.size = le(body + 8, 2);
            out.listOffset = size_t(le(body + 10, 2));
            return true;
        case extDir:
            if (!metadata(at, within, body, 24)) return false;
            out.size = le(body + 4, 4);
            out.listBlock = le(body + 8, 4);
            out.listOffset = size_t(le(body + 18, 2));
            return true;
        case basicFile:
            if (!metadata(at, within, body, 16)) return false;
            out.start = le(body, 4);
            out.fragment = uint32_t(le(body + 4, 4));
            out.fragmentOffset = uint32_t(le(body + 8, 4));
            out.size = le(body + 12, 4);
            break;
        case extFile:
            if (!metadata(at, within, body, 40)) return false;
            out.start = le(body, 8);
            out.size = le(body + 8, 8);
            out.fragment = uint32_t(le(body + 28, 4));
            out.fragmentOffset = uint32_t(le(body + 32, 4));
            break;
        case basicLink:
        case extLink:
            if (!metadata(at, within, body, 8)) return false;
            out.size = le(body + 4, 4);
            if (out.size == 0 || out.size > longestTarget) return false;
            break;
        case basicBlock:
        case basicChar:
        case extBlock:
        case extChar:
            if (!metadata(at, within, body, 8)) return false;
            out.rdev = uint32_t(le(body + 4, 4));
            break;
        }
        // What follows the fixed fields: a file's block list, a link's target.
        out.listBlock = at;
        out.listOffset = within;
        return true;
    }

    // Walks a file's block list: counts the bytes its blocks write into
    // `written` (holes left out), and with a `sink` hands it their data.
    int blocks(const Inode &file, unsigned long long *written, const DataSink *sink) {
        uint64_t count = file.fragment == noFragment ? (file.size + blockSize - 1) / blockSize
                                                     : file.size / blockSize;
        if (file.fragment != noFragment && file.fragment >= fragments) return treeCorrupt;
        uint64_t at = file.listBlock, place = file.start;
        size_t within = file.listOffset;
        uint8_t words[1024];
        if (written) *written = file.size;
        for (uint64_t i = 0; i < count; ++i) {
            size_t slot = size_t(i % 256);
            if (slot == 0 &&
                !metadata(at, within, words, size_t(std::min<uint64_t>(256, count - i) * 4)))
                return failed();
            uint32_t word = uint32_t(le(words + 4 * slot, 4));
            uint32_t packedBytes = word & 0xffffff;
            size_t length = size_t(std::min<uint64_t>(blockSize, file.size - i * blockSize));
            if (packedBytes == 0) { // a hole
                if (written) *written -= length;
                continue;
            }
            if (packedBytes > blockSize || place > room || packedBytes > room - place)
                return treeCorrupt;
            if (sink) {
                const uint8_t *data = dataBlock(place, packedBytes, word & (1 << 24), length);
                if (!data) return treeCorrupt;
                if (!(*sink)(i * blockSize, data, length)) return dataRefused;
            }
            place += packedBytes;
        }
        return treeRead;
    }

    // The block of `packedBytes` at `place`, unpacked to exactly `length`.
    const uint8_t *dataBlock(uint64_t place, uint32_t packedBytes, bool stored, size_t length) {
        packed.resize(blockSize);
        unpacked.resize(blockSize);
        if (!get(place, packed.data(), packedBytes)) return nullptr;
        if (stored) return packedBytes == length ? packed.data() : nullptr;
        long got = decompressBlock(compressor, packed.data(), packedBytes, unpacked.data(),
                                   unpacked.size());
        return got == long(length) ? unpacked.data() : nullptr;
    }

    // Fragment block `index`, unpacked: files that share one mostly come
    // one after the other, and a duplicate file's tail lies in an earlier
    // block, so the last few are kept.
    const std::vector<uint8_t> *fragmentBlock(uint32_t index) {
        if (fragmentCache.empty())
            fragmentCache.resize(std::max<size_t>(2, cachedFragmentBytes / blockSize));
        Fragment *slot = &fragmentCache[0];
        for (Fragment &f : fragmentCache) {
            if (f.index == index) {
                f.used = ++fragmentUses;
                return &f.bytes;
            }
            if (f.used < slot->used) slot = &f;
        }
        slot->index = noFragment;
        if (index >= fragments) return nullptr;
        uint8_t pointer[8], entry[16];
        if (!get(fragmentTable + uint64_t(index / 512) * 8, pointer, 8)) return nullptr;
        uint64_t at = le(pointer, 8);
        size_t within = size_t(index % 512) * 16;
        if (!metadata(at, within, entry, sizeof entry)) return nullptr;
        uint64_t place = le(entry, 8);
        uint32_t word = uint32_t(le(entry + 8, 4)), packedBytes = word & 0xffffff;
        if (packedBytes == 0 || packedBytes > blockSize) return nullptr;
        packed.resize(blockSize);
        slot->bytes.resize(blockSize);
        if (!get(place, packed.data(), packedBytes)) return nullptr;
        long got = packedBytes;
        if (word & (1 << 24))
            memcpy(slot->bytes.data(), packed.data(), packedBytes);
        else
            got = decompressBlock(compressor, packed.data(), packedBytes, slot->bytes.data(),
                                  slot->bytes.size());
        if (got < 0) return nullptr;
        slot->bytes.resize(size_t(got));
        slot->index = index;
        slot->used = ++fragmentUses;
        return &slot->bytes;
    }

    bool readIds() {
        if (idsRead) return true;
        ids.resize(idCount);
        for (uint32_t first = 0; first < idCount; first += 2048) {
            uint8_t pointer[8];
            if (!get(idTable + first / 2048 * 8, pointer, 8)) return false;
            uint64_t at = le(pointer, 8);
            size_t within = 0;
            uint8_t bytes[4];
            for (uint32_t i = first; i < idCount && i < first + 2048; ++i) {
                if (!metadata(at, within, bytes, 4)) return false;
                ids[i] = uint32_t(le(bytes, 4));
            }
        }
        idsRead = true;
        return true;
    }

    // What writing the inode takes, its link target read.
    bool describe(const Inode &node, EntryDetails &d) {
        if (!readIds() || node.uidIndex >= ids.size() || node.gidIndex >= ids.size()) return false;
        d.mode = node.mode;
        d.uid = ids[node.uidIndex];
        d.gid = ids[node.gidIndex];
        d.mtime = node.mtime;
        d.data = node.start;
        d.listBlock = node.listBlock;
        d.listOffset = uint32_t(node.listOffset);
        d.fragment = node.fragment;
        d.fragmentOffset = node.fragmentOffset;
        if (S_ISCHR(node.mode) || S_ISBLK(node.mode))
            d.rdev = makedev((node.rdev >> 8) & 0xfff,
                             (node.rdev & 0xff) | ((node.rdev >> 12) & 0xfff00));
        if (S_ISLNK(node.mode)) {
            uint64_t at = node.listBlock;
            size_t within = node.listOffset;
            d.target.resize(size_t(node.size));
            if (!metadata(at, within, reinterpret_cast<uint8_t *>(&d.target[0]), d.target.size()) ||
                d.target.find('\0') != std::string::npos)
                return false;
        }
        return true;
    }

    int folder(const Pending &dir, std::vector<Pending> &folders, std::vector<TreeEntry> &tree,
               std::vector<EntryDetails> *details) {
        // The listing's size counts 3 bytes more than it holds.
        if (dir.size <= 3) return treeRead;
        if (!listed.insert({dir.listBlock, dir.listOffset}).second) return treeCorrupt;
        if (dir.listBlock >= room) return treeCorrupt;
        uint64_t at = dirTable + dir.listBlock;
        size_t within = dir.listOffset;
        uint64_t left = dir.size - 3;
        const std::string parent = dir.index == top ? "" : tree[dir.index].path;
        size_t first = tree.size();
        std::string name;
        while (left > 0) {
            uint8_t head[12];
            if (left < sizeof head || !metadata(at, within, head, sizeof head)) return failed();
            left -= sizeof head;
            uint64_t count = le(head, 4) + 1, inodeBlock = le(head + 4, 4);
            if (count > 256) return treeCorrupt;
            for (uint64_t i = 0; i < count; ++i) {
                uint8_t entry[8];
                if (left < sizeof entry || !metadata(at, within, entry, sizeof entry))
                    return failed();
                left -= sizeof entry;
                size_t nameSize = size_t(le(entry + 6, 2)) + 1;
                if (nameSize > 256 || left < nameSize) return treeCorrupt;
                name.resize(nameSize);
                if (!metadata(at, within, reinterpret_cast<uint8_t *>(&name[0]), nameSize))
                    return failed();
                left -= nameSize;
                std::string full;
                int joined = joinEntryPath(parent, name, entriesLeft, full);
                if (joined != treeRead) return joined;
                size_t inodeOffset = size_t(le(entry, 2));
                Inode child;
                if (!inode(inodeBlock, inodeOffset, child)) return failed();
                char kind = S_ISDIR(child.mode)   ? 'd'
                            : S_ISREG(child.mode) ? 'f'
                            : S_ISLNK(child.mode) ? 'l'
                                                  : 'o';
                unsigned long long written = 0;
                if (kind == 'f') {
                    int result = blocks(child, &written, nullptr);
                    if (result != treeRead) return result;
                } else if (kind == 'l' && !spend(entriesLeft, child.size)) {
                    return treeTooLarge; // the target, as the unpack holds it
                }
                // Entries that name the same inode are hard links of one file.
                tree.push_back({std::move(full), kind, kind == 'f' ? child.size : 0, written,
                                (inodeBlock << 16 | inodeOffset) + 1});
                if (traits) {
                    if (!readIds() || child.uidIndex >= ids.size() ||
                        child.gidIndex >= ids.size())
                        return failed();
                    traits->modes.insert(child.mode);
                    traits->owners.insert({ids[child.uidIndex], ids[child.gidIndex]});
                }
                if (kind == 'd')
                    folders.push_back(
                        {child.listBlock, child.size, child.listOffset, tree.size() - 1});
                if (!details) continue;
                details->emplace_back();
                if (!describe(child, details->back())) return failed();
            }
        }
        return namesOnce(tree, first, parent.empty() ? 0 : parent.size() + 1);
    }
};

} // namespace

std::unique_ptr<PartReader> squashfsPart(int fd, long long offset, long long room) {
    return std::unique_ptr<PartReader>(new SquashfsPart(fd, offset, room));
}

int squashfsCompressor(int fd, long long offset, long long room) {
    uint8_t sb[superblockSize];
    if (room < (long long)sizeof sb || pread(fd, sb, sizeof sb, offset) != ssize_t(sizeof sb) ||
        le(sb, 4) != magic || le(sb + 28, 2) != 4 || le(sb + 30, 2) != 0)
        return 0;
    return int(le(sb + 20, 2));
}
