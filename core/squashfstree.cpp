// The directory tree of a squashfs part, read with the squashfs library and
// the compressors it was built with.
#include "imagetree.h"

#include <cerrno>
#include <set>
#include <sqfs/compressor.h>
#include <sqfs/dir.h>
#include <sqfs/dir_reader.h>
#include <sqfs/error.h>
#include <sqfs/inode.h>
#include <sqfs/io.h>
#include <sqfs/super.h>
#include <unistd.h>
#include <utility>

namespace {

const size_t longestPath = 4096;

// The part as the library reads a file: a window of the image file.
struct PartFile {
    sqfs_file_t file;
    int fd;
    long long offset;
    unsigned long long room;
};

int readAt(sqfs_file_t *file, sqfs_u64 at, void *buffer, size_t size) {
    const PartFile *part = reinterpret_cast<PartFile *>(file);
    if (at > part->room || size > part->room - at) return SQFS_ERROR_OUT_OF_BOUNDS;
    auto *to = static_cast<char *>(buffer);
    while (size > 0) {
        ssize_t n = pread(part->fd, to, size, part->offset + (long long)at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return SQFS_ERROR_IO;
        to += n, at += n, size -= size_t(n);
    }
    return 0;
}
int writeAt(sqfs_file_t *, sqfs_u64, const void *, size_t) {
    return SQFS_ERROR_IO;
}
sqfs_u64 sizeOf(const sqfs_file_t *file) {
    return reinterpret_cast<const PartFile *>(file)->room;
}
int truncateTo(sqfs_file_t *, sqfs_u64) {
    return SQFS_ERROR_IO;
}
void keep(sqfs_object_t *) {
    // The part lives on the caller's stack.
}

template <class T> struct Owned {
    T *p = nullptr;
    ~Owned() { sqfs_free(p); }
};
struct Object {
    void *p = nullptr;
    ~Object() { sqfs_destroy(p); }
};

char kindOf(const sqfs_inode_generic_t *inode) {
    switch (inode->base.type) {
    case SQFS_INODE_DIR:
    case SQFS_INODE_EXT_DIR:
        return 'd';
    case SQFS_INODE_FILE:
    case SQFS_INODE_EXT_FILE:
        return 'f';
    case SQFS_INODE_SLINK:
    case SQFS_INODE_EXT_SLINK:
        return 'l';
    default:
        return 'o';
    }
}

// Where a directory's listing lies: each is read once, so tables that
// point back at a directory cannot make the reading go round for ever.
std::pair<unsigned long long, unsigned> listing(const sqfs_inode_generic_t *dir) {
    if (dir->base.type == SQFS_INODE_EXT_DIR)
        return {dir->data.dir_ext.start_block, dir->data.dir_ext.offset};
    return {dir->data.dir.start_block, dir->data.dir.offset};
}
unsigned long long listingSize(const sqfs_inode_generic_t *dir) {
    return dir->base.type == SQFS_INODE_EXT_DIR ? dir->data.dir_ext.size : dir->data.dir.size;
}

class Walker {
  public:
    explicit Walker(sqfs_dir_reader_t *reader) : reader(reader) {}

    int directory(const sqfs_inode_generic_t *dir, const std::string &path,
                  std::vector<TreeEntry> &out) {
        // A listing of 3 bytes or less is empty (the size counts 3 more).
        if (listingSize(dir) <= 3) return treeRead;
        if (!read.insert(listing(dir)).second) return treeCorrupt;
        if (sqfs_dir_reader_open_dir(reader, dir, 0) != 0) return treeCorrupt;
        std::set<std::string> names;
        std::vector<std::pair<sqfs_inode_generic_t *, std::string>> subdirs;
        int result = treeRead;
        for (;;) {
            Owned<sqfs_dir_entry_t> entry;
            int got = sqfs_dir_reader_read(reader, &entry.p);
            if (got > 0) break;
            Owned<sqfs_inode_generic_t> inode;
            if (got < 0 || sqfs_dir_reader_get_inode(reader, &inode.p) != 0) {
                result = treeCorrupt;
                break;
            }
            std::string name(reinterpret_cast<const char *>(entry.p->name),
                             size_t(entry.p->size) + 1);
            if (!safeEntryName(name) || name.find('\0') != std::string::npos ||
                !names.insert(name).second) {
                result = treeUnsafe;
                break;
            }
            std::string full = path.empty() ? name : path + "/" + name;
            if (full.size() >= longestPath) {
                result = treeCorrupt;
                break;
            }
            char kind = kindOf(inode.p);
            sqfs_u64 size = 0;
            if (kind == 'f') sqfs_inode_get_file_size(inode.p, &size);
            out.push_back({full, kind, size});
            if (kind == 'd') {
                subdirs.emplace_back(inode.p, full);
                inode.p = nullptr;
            }
        }
        for (auto &sub : subdirs) {
            if (result == treeRead) result = directory(sub.first, sub.second, out);
            sqfs_free(sub.first);
        }
        return result;
    }

  private:
    sqfs_dir_reader_t *reader;
    std::set<std::pair<unsigned long long, unsigned>> read;
};

} // namespace

int readSquashfsTree(int fd, long long offset, long long room, std::vector<TreeEntry> &out) {
    PartFile part{{{keep, nullptr}, readAt, writeAt, sizeOf, truncateTo},
                  fd,
                  offset,
                  room < 0 ? 0ULL : (unsigned long long)room};
    sqfs_super_t super;
    int got = sqfs_super_read(&super, &part.file);
    // Older versions of the format are not the library's: the unpack tool
    // still knows them.
    if (got == SQFS_ERROR_UNSUPPORTED) return treeUnsupported;
    if (got != 0) return treeCorrupt;
    sqfs_compressor_config_t config;
    if (sqfs_compressor_config_init(&config, SQFS_COMPRESSOR(super.compression_id),
                                    super.block_size, SQFS_COMP_FLAG_UNCOMPRESS) != 0)
        return treeUnsupported;
    Object compressor;
    got = sqfs_compressor_create(&config, reinterpret_cast<sqfs_compressor_t **>(&compressor.p));
    if (got == SQFS_ERROR_UNSUPPORTED) return treeUnsupported;
    if (got != 0) return treeCorrupt;
    Object reader;
    reader.p = sqfs_dir_reader_create(&super, static_cast<sqfs_compressor_t *>(compressor.p),
                                      &part.file, 0);
    if (!reader.p) return treeCorrupt;
    auto *dirs = static_cast<sqfs_dir_reader_t *>(reader.p);
    Owned<sqfs_inode_generic_t> root;
    if (sqfs_dir_reader_get_root_inode(dirs, &root.p) != 0 || kindOf(root.p) != 'd')
        return treeCorrupt;
    return Walker(dirs).directory(root.p, "", out);
}
