#include "faults.h"

#include <cerrno>
#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::function<bool(int)> fsyncFails;
bool fdopendirFails = false;

} // namespace

namespace faults {

void failFsync(std::function<bool(int fd)> when) {
    fsyncFails = std::move(when);
}

void failFdopendir() {
    fdopendirFails = true;
}

void clear() {
    fsyncFails = nullptr;
    fdopendirFails = false;
}

bool isFolder(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

std::string nameOf(int fd) {
    char link[64], target[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target);
    return n > 0 ? std::string(target, size_t(n)) : std::string();
}

int openDescriptors() {
    int count = 0;
    DIR *fds = opendir("/proc/self/fd");
    if (!fds) return -1;
    while (dirent *e = readdir(fds))
        if (e->d_name[0] != '.') ++count;
    closedir(fds);
    return count - 1; // the listing's own
}

} // namespace faults

// These stand in for the C library's (a program's own definition comes
// first); the power-cut wrappers, where linked, call them as the real ones.
extern "C" int fsync(int fd) {
    if (fsyncFails && fsyncFails(fd)) {
        errno = EIO;
        return -1;
    }
    return int(syscall(SYS_fsync, fd));
}

extern "C" DIR *fdopendir(int fd) {
    if (fdopendirFails) {
        errno = ENOMEM;
        return nullptr;
    }
    using Real = DIR *(*)(int);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fdopendir"));
    return real(fd);
}
