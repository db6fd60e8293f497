// The flash partition's driver as far as a mount reaches it: mounting the
// jffs2 device "/dev/mtdblock/1" shows the running system's "/var" (the
// partition itself) at the target, as the box's "mount" stand-in does for
// the shell. A missing device node fails as a missing driver does. Every
// other mount goes to the kernel unchanged; unmounting needs no stand-in.
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool flashPartition(const char *source, const char *type) {
    return source && type && strcmp(type, "jffs2") == 0 && strcmp(source, "/dev/mtdblock/1") == 0;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int mount(const char *source, const char *target,
                                                             const char *type, unsigned long flags,
                                                             const void *data) {
    if (flashPartition(source, type)) {
        struct stat st;
        if (stat(source, &st) != 0) {
            errno = ENODEV;
            return -1;
        }
        return int(syscall(SYS_mount, "/var", target, nullptr, MS_BIND | (flags & MS_RDONLY),
                           nullptr));
    }
    return int(syscall(SYS_mount, source, target, type, flags, data));
}
