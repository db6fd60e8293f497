#include "mediumfile.h"

#include "fd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int openRegular(int dir, const char *name, bool followLinks) {
    struct stat st;
    // Opening a device can act on its own (a watchdog starts counting), so
    // anything that is plainly not a file is refused by its name first.
    if (fstatat(dir, name, &st, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    // Non-blocking, so that a named pipe swapped in since the look opens at
    // once instead of waiting for a writer; the opened file decides.
    Fd fd(openat(dir, name,
                 O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW)));
    if (!fd.valid()) return -1;
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return fd.release();
}

} // namespace

int openRegularFile(const char *path) {
    // The box's own paths, resolved by the kernel: they may name what only
    // the kernel can follow, such as a descriptor's link under "/proc".
    return openRegular(AT_FDCWD, path, true);
}

int openRegularAt(int dir, const char *name) {
    return openRegular(dir, name, false);
}

bool isReadableRegularFile(const char *path) {
    // Asked, not opened: the reader that follows opens the file anyway, and
    // checks again what it got.
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, R_OK) == 0;
}

bool isSelfOrParent(const char *name) {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

bool fitsOneLine(const char *name) {
    return strpbrk(name, "\n\r") == nullptr;
}
