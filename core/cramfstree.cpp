// The directory tree of a cramfs part. Its inodes and names lie uncompressed
// in the part, so they are read straight from the file.
#include "imagetree.h"

#include "imagefile.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const size_t superblockSize = 76, rootInodeAt = 64, inodeSize = 12;

struct Inode {
    uint32_t mode, size, nameLength, offset;
};

class Reader {
  public:
    Reader(int fd, long long offset, long long room) : fd(fd), offset(offset), room(room) {}

    int read(std::vector<TreeEntry> &out) {
        unsigned char sb[superblockSize];
        if (findCramfsSuperblock(fd, offset, room, sb, sizeof sb, big) < 0) return treeCorrupt;
        Inode root = inode(sb + rootInodeAt);
        if (!S_ISDIR(root.mode)) return treeCorrupt;
        return directory(root, "", out);
    }

  private:
    int fd;
    long long offset, room;
    bool big = false;
    // Where each directory's entries lie: no two may share a byte, so that
    // every directory is read once and the reading ends.
    std::map<uint64_t, uint64_t> listed;
    size_t pathBytes = 0;

    bool get(uint64_t at, unsigned char *buf, size_t n) const {
        return at + n <= uint64_t(room) && pread(fd, buf, n, offset + at) == ssize_t(n);
    }

    uint32_t word(const unsigned char *p) const {
        return big ? uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]
                   : uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0];
    }

    // The fields are bit fields of three words, laid from the low bits on in
    // the little-endian layout and from the high bits on in the big-endian.
    Inode inode(const unsigned char *p) const {
        uint32_t a = word(p), b = word(p + 4), c = word(p + 8);
        if (big) return {a >> 16, b >> 8, c >> 26, c & 0x3ffffff};
        return {a & 0xffff, b & 0xffffff, c & 0x3f, c >> 6};
    }

    bool claim(uint64_t start, uint64_t end) {
        auto next = listed.lower_bound(start);
        if (next != listed.end() && next->first < end) return false;
        if (next != listed.begin() && std::prev(next)->second > start) return false;
        listed[start] = end;
        return true;
    }

    int directory(const Inode &dir, const std::string &path, std::vector<TreeEntry> &out) {
        uint64_t start = uint64_t(dir.offset) * 4, end = start + dir.size;
        if (dir.size == 0) return treeRead;
        if (end > uint64_t(room) || !claim(start, end)) return treeCorrupt;
        std::vector<unsigned char> bytes(dir.size);
        if (!get(start, bytes.data(), bytes.size())) return treeCorrupt;
        std::set<std::string> names;
        std::vector<std::pair<Inode, std::string>> subdirs;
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
            int joined = joinEntryPath(path, name, names, pathBytes, full);
            if (joined != treeRead) return joined;
            char kind = S_ISDIR(entry.mode)   ? 'd'
                        : S_ISREG(entry.mode) ? 'f'
                        : S_ISLNK(entry.mode) ? 'l'
                                              : 'o';
            out.push_back({full, kind, kind == 'f' ? entry.size : 0, kind == 'f' ? entry.size : 0,
                           out.size() + 1});
            if (kind == 'd') subdirs.emplace_back(entry, full);
        }
        for (const auto &sub : subdirs) {
            int result = directory(sub.first, sub.second, out);
            if (result != treeRead) return result;
        }
        return treeRead;
    }
};

} // namespace

int readCramfsTree(int fd, long long offset, long long room, std::vector<TreeEntry> &out) {
    return Reader(fd, offset, room).read(out);
}
