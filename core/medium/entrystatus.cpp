/*
 * Wraps statx and fstat to tell an entry's device and identity without following links, so walks
 * can spot mount roots and entries swapped after they were looked at.
 */
#include "entrystatus.h"

#include <fcntl.h>
#include <sys/sysmacros.h>

bool entryStatus(int dir, const char *name, struct statx &stx) {
    return statx(dir, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &stx) == 0;
}

dev_t deviceOf(const struct statx &stx) {
    return makedev(stx.stx_dev_major, stx.stx_dev_minor);
}

bool mountRoot(const struct statx &stx, dev_t treeDevice) {
    // Where the kernel does not report the mount-root attribute, only a changed device number
    // shows a mount.
    if ((stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
        (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT))
        return true;
    return deviceOf(stx) != treeDevice;
}

bool sameFile(int fd, const struct statx &stx) {
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_ino == stx.stx_ino && st.st_dev == deviceOf(stx);
}
