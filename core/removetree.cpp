#include "removetree.h"

#include "mediumfile.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The kernel marks the root of every mount; a bind mount of the same file
// system has the same device number, so the device alone would miss it.
bool mountRootAt(int dirfd, const char *name, dev_t treeDevice) {
    struct statx stx;
    if (statx(dirfd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &stx) != 0)
        return false;
    if ((stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
        (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT))
        return true;
    return makedev(stx.stx_dev_major, stx.stx_dev_minor) != treeDevice;
}

// Empties the directory open as `fd` (which it closes); false when anything
// is left in it.
bool emptyDirectory(int fd, dev_t treeDevice) {
    DIR *dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    bool all = true;
    while (dirent *entry = readdir(dir)) {
        const char *name = entry->d_name;
        if (isSelfOrParent(name)) continue;
        struct stat st;
        if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            all = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (mountRootAt(dirfd(dir), name, treeDevice)) {
                all = false;
                continue;
            }
            int sub = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            if (sub < 0 || !emptyDirectory(sub, treeDevice) ||
                unlinkat(dirfd(dir), name, AT_REMOVEDIR) != 0)
                all = false;
        } else if (unlinkat(dirfd(dir), name, 0) != 0) {
            all = false;
        }
    }
    closedir(dir);
    return all;
}

} // namespace

int removeTree(const eString &path) {
    if (path.empty()) return -1;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : -1;
    if (!S_ISDIR(st.st_mode)) return unlink(path.c_str()) == 0 ? 0 : -1;
    struct stat parent;
    eString up = path + "/..";
    if (stat(up.c_str(), &parent) != 0) return -1;
    // The directory itself must not be a mount point either.
    if (mountRootAt(AT_FDCWD, path.c_str(), parent.st_dev)) return -1;
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0) return -1;
    if (!emptyDirectory(fd, st.st_dev)) return -1;
    return rmdir(path.c_str()) == 0 ? 0 : -1;
}
