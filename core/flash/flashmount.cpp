#include "flashmount.h"

#include "boxpaths.h"
#include "removetree.h"
#include "textlines.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>

namespace {

const char *const flashDevice = "/dev/mtdblock/1";

// The mount table escapes blanks and backslashes in paths as octal.
std::string unescapeMountPath(const std::string &field) {
    std::string out;
    for (const char *p = field.c_str(); *p; ++p) {
        if (p[0] == '\\' && p[1] >= '0' && p[1] <= '7' && p[2] >= '0' && p[2] <= '7' &&
            p[3] >= '0' && p[3] <= '7') {
            out += char((p[1] - '0') * 64 + (p[2] - '0') * 8 + (p[3] - '0'));
            p += 3;
        } else {
            out += *p;
        }
    }
    return out;
}

bool listedInMountTable(const char *path) {
    bool listed = false;
    // Each line: device, mount point, type, options, separated by blanks.
    forEachLine("/proc/mounts", [&](const char *line, size_t) {
        const char *target = strchr(line, ' ');
        if (target) {
            ++target;
            listed = unescapeMountPath(std::string(target, strcspn(target, " "))) == path;
        }
        return !listed;
    });
    return listed;
}

bool markedMountRoot(const char *path) {
#ifdef STATX_ATTR_MOUNT_ROOT
    struct statx stx;
    if (statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &stx) == 0)
        return (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
               (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
#endif
    (void)path;
    return false;
}

bool otherDeviceThanTmp(const char *path) {
    struct stat mounted, tmp;
    return lstat(path, &mounted) == 0 && stat("/tmp", &tmp) == 0 && mounted.st_dev != tmp.st_dev;
}

} // namespace

// The calls the commands "umount", "mkdir", "mount" and "rm -rf" make,
// without a shell and a program for each: at boot every process started
// shows as time on a black screen.
int mountFlash() {
    // Clears a mount an earlier step may have left behind.
    umount2(boxpath::flashMount, 0);
    mkdir(boxpath::flashMount, 0777);
    if (mount(flashDevice, boxpath::flashMount, "jffs2", 0, nullptr) == 0) return 0;
    fprintf(stderr, "mount: mounting %s on %s failed: %s\n", flashDevice, boxpath::flashMount,
            strerror(errno));
    return -1;
}

int unmountFlash() {
    // The partition is busy (or not ours to unmount): removing the mount
    // point now would empty the flash. Nothing mounted there is no failure.
    if (umount2(boxpath::flashMount, 0) != 0 && errno != EINVAL && errno != ENOENT) return -1;
    // A second mount stacked on the first is still there after one unmount.
    if (flashMounted()) return -1;
    return removeTree(boxpath::flashMount);
}

bool flashMounted() {
    // Each test alone can miss a mount (no /proc in a bare chroot, no statx on
    // an old kernel, a bind mount from the same file system), so any of them
    // saying "mounted" keeps the directory.
    return listedInMountTable(boxpath::flashMount) || markedMountRoot(boxpath::flashMount) ||
           otherDeviceThanTmp(boxpath::flashMount);
}
