#include "mediumfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int openRegularFile(const char *path) {
    struct stat st;
    // Opening a device can act on its own (a watchdog starts counting), so
    // anything that is plainly not a file is refused by its name first.
    if (stat(path, &st) != 0) return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    // Non-blocking, so that a named pipe swapped in since the look opens at
    // once instead of waiting for a writer; the opened file decides.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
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
