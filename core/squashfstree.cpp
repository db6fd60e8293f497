// The directory tree of a squashfs part (format 4.0), read from its inode and
// directory tables; their blocks are unpacked with the compression libraries.
#include "imagetree.h"

#include "decompress.h"

#include <cstring>
#include <map>
#include <set>
#include <unistd.h>
#include <utility>

namespace {

const uint32_t magic = 0x73717368;
// An unpacked metadata block holds at most metadataSize bytes: block() refuses a stored size of 0
// or above it, and unpacks into a buffer of exactly that size.
const size_t superblockSize = 96, metadataSize = 8192;
// Unpacked metadata blocks kept at once: a hostile part of tiny blocks must
// not make them fill the memory.
const size_t cachedBlocks = 1024;

// These are the inode types read further; inode() accepts any other type from 1 to 14 with nothing
// but its type, and refuses the rest.
enum { basicDir = 1, basicFile = 2, basicLink = 3, extDir = 8, extFile = 9, extLink = 10 };

// The value is little-endian: the last byte is shifted in first, so bytes 0x34 0x12 with width 2
// give 0x1234.
uint64_t le(const uint8_t *p, int width) {
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

struct Inode {
    int type = 0;
    uint64_t size = 0;       // a file's bytes, a directory's listing bytes (+3)
    uint64_t listBlock = 0;  // a directory's listing: its block in the table
    unsigned listOffset = 0; // and where in the unpacked block it starts
};

// Every read goes through get(), which keeps it inside the part's `room` bytes counted from
// `offset`; unpacked blocks are cached, and `listed` stops a listing from being walked twice.
class Reader {
  public:
    Reader(int fd, long long offset, long long room) : fd(fd), offset(offset), room(room) {}

    int read(std::vector<TreeEntry> &out) {
        uint8_t sb[superblockSize];
        if (!get(0, sb, sizeof sb) || le(sb, 4) != magic) return treeCorrupt;
        // Earlier versions of the format are the unpack tool's business.
        if (le(sb + 28, 2) != 4 || le(sb + 30, 2) != 0) return treeUnsupported;
        compressor = int(le(sb + 20, 2));
        if (!knownCompressor(compressor)) return treeUnsupported;
        inodeTable = le(sb + 64, 8);
        dirTable = le(sb + 72, 8);
        if (inodeTable >= uint64_t(room) || dirTable >= uint64_t(room)) return treeCorrupt;
        uint64_t rootRef = le(sb + 32, 8);
        Inode root;
        // The root reference holds the block's start, relative to the inode table, above 16 bits
        // and the place in the unpacked block below them: 0x200010 means block 0x20, place 0x10.
        if (!inode(rootRef >> 16, rootRef & 0xffff, root) || !isDir(root.type)) return treeCorrupt;
        return directory(root, "", out);
    }

  private:
    int fd;
    long long offset, room;
    int compressor = 0;
    uint64_t inodeTable = 0, dirTable = 0;
    // Unpacked metadata blocks by their place in the part, with where the
    // next block starts.
    std::map<uint64_t, std::pair<std::vector<uint8_t>, uint64_t>> blocks;
    // These are the listings already walked, by block and place; a directory pointing back at one
    // of them is refused as corrupt, so a loop cannot recurse without end.
    std::set<std::pair<uint64_t, unsigned>> listed;
    size_t pathBytes = 0;

    static bool isDir(int type) { return type == basicDir || type == extDir; }

    bool get(uint64_t at, uint8_t *buf, size_t n) const {
        // The check is written so the subtraction cannot wrap: with room 100, at 98 and n 4, the 4
        // bytes exceed the 2 left and the read is refused.
        return at <= uint64_t(room) && n <= uint64_t(room) - at &&
               pread(fd, buf, n, offset + (long long)at) == ssize_t(n);
    }

    // The metadata block at `at`: two bytes of size (the top bit set for a
    // block stored as it is), then its bytes.
    const std::pair<std::vector<uint8_t>, uint64_t> *block(uint64_t at) {
        auto known = blocks.find(at);
        if (known != blocks.end()) return &known->second;
        uint8_t head[2];
        if (!get(at, head, 2)) return nullptr;
        // The low 15 bits are the size and the top bit is the stored flag: head bytes 0x10 0x80
        // give 16 bytes kept as they are.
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
        // A full cache is dropped whole, which makes pointers returned earlier invalid; metadata()
        // uses each one only until its next call to block().
        if (blocks.size() >= cachedBlocks) blocks.clear();
        return &(blocks[at] = {std::move(data), at + 2 + size});
    }

    // `n` bytes of a table from (block, offset) on, across block ends;
    // moves the place past them.
    bool metadata(uint64_t &at, size_t &within, uint8_t *buf, size_t n) {
        // When the bytes end exactly at a block's end, the place stays there; the next call takes
        // nothing from that block and moves on to the following one.
        while (n > 0) {
            const auto *b = block(at);
            if (!b || within > b->first.size()) return false;
            size_t take = std::min(n, b->first.size() - within);
            memcpy(buf, b->first.data() + within, take);
            buf += take, n -= take, within += take;
            if (within == b->first.size()) {
                if (n == 0) break;
                at = b->second;
                within = 0;
            }
        }
        return true;
    }

    // The 16-byte header common to all inodes comes first, with the type in its first two bytes;
    // the body after it is read only as far as the fields kept from it.
    bool inode(uint64_t blockAt, unsigned within, Inode &out) {
        uint64_t at = inodeTable + blockAt;
        size_t pos = within;
        uint8_t head[16], body[40];
        if (!metadata(at, pos, head, sizeof head)) return false;
        out.type = int(le(head, 2));
        switch (out.type) {
        case basicDir:
            if (!metadata(at, pos, body, 16)) return false;
            out.listBlock = le(body, 4);
            out.size = le(body + 8, 2);
            out.listOffset = unsigned(le(body + 10, 2));
            return true;
        case extDir:
            if (!metadata(at, pos, body, 24)) return false;
            out.size = le(body + 4, 4);
            out.listBlock = le(body + 8, 4);
            out.listOffset = unsigned(le(body + 18, 2));
            return true;
        case basicFile:
            if (!metadata(at, pos, body, 16)) return false;
            out.size = le(body + 12, 4);
            return true;
        case extFile:
            if (!metadata(at, pos, body, 40)) return false;
            out.size = le(body + 8, 8);
            return true;
        default:
            return out.type >= 1 && out.type <= 14;
        }
    }

    int directory(const Inode &dir, const std::string &path, std::vector<TreeEntry> &out) {
        // The listing's size counts 3 bytes more than it holds.
        if (dir.size <= 3) return treeRead;
        if (!listed.insert({dir.listBlock, dir.listOffset}).second) return treeCorrupt;
        uint64_t at = dirTable + dir.listBlock;
        size_t within = dir.listOffset;
        // With the 3 uncounted bytes taken off, each read below is subtracted from `left`, so a
        // listing never reads past its own size.
        uint64_t left = dir.size - 3;
        std::set<std::string> names;
        std::vector<std::pair<Inode, std::string>> subdirs;
        while (left > 0) {
            uint8_t head[12];
            if (left < sizeof head || !metadata(at, within, head, sizeof head)) return treeCorrupt;
            left -= sizeof head;
            // Each header counts its entries less one, so a stored 0 means one entry; all of them
            // share the header's inode block.
            uint64_t count = le(head, 4) + 1, inodeBlock = le(head + 4, 4);
            if (count > 256) return treeCorrupt;
            for (uint64_t i = 0; i < count; ++i) {
                uint8_t entry[8];
                if (left < sizeof entry || !metadata(at, within, entry, sizeof entry))
                    return treeCorrupt;
                left -= sizeof entry;
                // Names are stored less one as well: a stored 4 is a 5-byte name, and a name is
                // 256 bytes at most.
                size_t nameSize = size_t(le(entry + 6, 2)) + 1;
                std::string name(nameSize, '\0');
                if (nameSize > 256 || left < nameSize ||
                    !metadata(at, within, reinterpret_cast<uint8_t *>(&name[0]), nameSize))
                    return treeCorrupt;
                left -= nameSize;
                std::string full;
                // Any result other than treeRead from joining the name ends the whole listing with
                // that result.
                int joined = joinEntryPath(path, name, names, pathBytes, full);
                if (joined != treeRead) return joined;
                Inode child;
                if (!inode(inodeBlock, unsigned(le(entry, 2)), child)) return treeCorrupt;
                char kind = isDir(child.type)                                  ? 'd'
                            : child.type == basicFile || child.type == extFile ? 'f'
                            : child.type == basicLink || child.type == extLink ? 'l'
                                                                               : 'o';
                // Only files carry a size, in both size values; the last value is the entry's
                // 1-based place in `out`.
                out.push_back({full, kind, kind == 'f' ? child.size : 0,
                               kind == 'f' ? child.size : 0, out.size() + 1});
                if (kind == 'd') subdirs.emplace_back(child, full);
            }
        }
        // Subdirectories are listed only after the whole listing of this one, so each directory's
        // own entries stand together in `out`.
        for (const auto &sub : subdirs) {
            int result = directory(sub.first, sub.second, out);
            if (result != treeRead) return result;
        }
        return treeRead;
    }
};

} // namespace

// A negative room becomes 0, so every read fails and the part is reported corrupt.
int readSquashfsTree(int fd, long long offset, long long room, std::vector<TreeEntry> &out) {
    return Reader(fd, offset, room < 0 ? 0 : room).read(out);
}
