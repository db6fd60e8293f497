#include "removetree.h"

#include "mediumfile.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// One status call per entry answers both what it is and whether it is a
// mount's root. Links are not followed.
bool statusAt(int dirfd, const char *name, struct statx &stx) {
    return statx(dirfd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &stx) == 0;
}

dev_t deviceOf(const struct statx &stx) {
    return makedev(stx.stx_dev_major, stx.stx_dev_minor);
}

// The kernel marks the root of every mount; a bind mount of the same file
// system has the same device number, so the device alone would miss it.
bool mountRoot(const struct statx &stx, dev_t treeDevice) {
    if ((stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
        (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT))
        return true;
    return deviceOf(stx) != treeDevice;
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
        struct statx stx;
        if (!statusAt(dirfd(dir), name, stx)) {
            all = false;
            continue;
        }
        if (S_ISDIR(stx.stx_mode)) {
            if (mountRoot(stx, treeDevice)) {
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
    struct statx top;
    if (!statusAt(AT_FDCWD, path.c_str(), top)) return errno == ENOENT ? 0 : -1;
    if (!S_ISDIR(top.stx_mode)) return unlink(path.c_str()) == 0 ? 0 : -1;
    struct stat parent;
    eString up = path + "/..";
    if (stat(up.c_str(), &parent) != 0) return -1;
    // The directory itself must not be a mount point either.
    if (mountRoot(top, parent.st_dev)) return -1;
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0) return -1;
    if (!emptyDirectory(fd, deviceOf(top))) return -1;
    return rmdir(path.c_str()) == 0 ? 0 : -1;
}
