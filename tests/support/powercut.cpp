// The calls that change what is stored come here first (the linker's --wrap
// routes them; __real_X is the C library's X). Inside this file only the
// __real_ calls are used, so our own bookkeeping is never counted.
#include "powercut.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

extern "C" {
int __real_open(const char *path, int flags, ...);
int __real_openat(int dir, const char *path, int flags, ...);
int __real_creat(const char *path, mode_t mode);
int __real_mkstemp(char *name);
int __real_mkostemp(char *name, int flags);
ssize_t __real_write(int fd, const void *data, size_t size);
ssize_t __real_pwrite(int fd, const void *data, size_t size, off_t at);
int __real_fsync(int fd);
int __real_fdatasync(int fd);
int __real_fchmod(int fd, mode_t mode);
int __real_chmod(const char *path, mode_t mode);
int __real_rename(const char *from, const char *to);
int __real_renameat(int fromDir, const char *from, int toDir, const char *to);
int __real_unlink(const char *path);
int __real_unlinkat(int dir, const char *path, int flags);
int __real_mkdir(const char *path, mode_t mode);
int __real_rmdir(const char *path);
int __real_ftruncate(int fd, off_t length);
int __real_truncate(const char *path, off_t length);
int __real_system(const char *command);
// The same calls as a build with 64-bit file offsets names them.
int __real_open64(const char *path, int flags, ...);
int __real_openat64(int dir, const char *path, int flags, ...);
int __real_creat64(const char *path, mode_t mode);
int __real_mkstemp64(char *name);
int __real_mkostemp64(char *name, int flags);
ssize_t __real_pwrite64(int fd, const void *data, size_t size, off_t at);
int __real_ftruncate64(int fd, off_t length);
int __real_truncate64(const char *path, off_t length);
}

namespace powercut {

namespace {

using Key = std::pair<dev_t, ino_t>;

struct Watched {
    std::string path;
    Key key;
    std::map<std::string, Key> durableNames; // as of its last flush
};

bool armed = false;
long cutAt = 0;
long counted = 0;
void (*cutHandler)() = nullptr;
std::vector<Watched> watchedDirs;
// File contents by inode: as they were when armed, and as last flushed.
std::map<Key, File> initialData, flushedData;

bool readFd(int fd, File &file) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    int in = __real_open(link, O_RDONLY);
    if (in < 0) return false;
    struct stat st;
    bool ok = fstat(in, &st) == 0;
    file.mode = ok ? st.st_mode & 07777 : 0;
    file.bytes.clear();
    char buf[4096];
    ssize_t n;
    while (ok && (n = pread(in, buf, sizeof buf, off_t(file.bytes.size()))) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        else file.bytes.append(buf, size_t(n));
    }
    close(in);
    return ok;
}

// Regular files of a directory, by name, with their inodes and contents.
void scan(const std::string &dir, std::map<std::string, Key> &names,
          std::map<Key, File> *contents) {
    DIR *d = opendir(dir.c_str());
    if (!d) return;
    while (dirent *e = readdir(d)) {
        std::string path = dir + "/" + e->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        Key key{st.st_dev, st.st_ino};
        names[e->d_name] = key;
        if (!contents) continue;
        int fd = __real_open(path.c_str(), O_RDONLY);
        if (fd < 0) continue;
        File file;
        if (readFd(fd, file)) (*contents)[key] = file;
        close(fd);
    }
    closedir(d);
}

// Counts a call; the numbered one is cut instead of made.
void step() {
    if (!armed || ++counted != cutAt) return;
    if (cutHandler) cutHandler();
    _exit(137);
}

void flushed(int fd) {
    if (!armed) return;
    struct stat st;
    if (fstat(fd, &st) != 0) return;
    Key key{st.st_dev, st.st_ino};
    if (S_ISREG(st.st_mode)) {
        File file;
        if (readFd(fd, file)) flushedData[key] = file;
        return;
    }
    for (Watched &w : watchedDirs)
        if (w.key == key) {
            w.durableNames.clear();
            scan(w.path, w.durableNames, nullptr);
        }
}

bool writes(int flags) {
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
}

mode_t modeArg(int flags, va_list args) {
    bool hasMode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
    return hasMode ? mode_t(va_arg(args, int)) : 0;
}

void printSteps() {
    fprintf(stderr, "[powercut] %ld steps\n", counted);
}

// POWERCUT_AT from the environment arms a whole program.
__attribute__((constructor)) void armFromEnvironment() {
    const char *at = getenv("POWERCUT_AT");
    if (!at) return;
    arm(atol(at), {});
    if (cutAt == 0) atexit(printSteps);
}

} // namespace

void arm(long at, const std::vector<std::string> &watched, void (*onCut)()) {
    armed = true;
    cutAt = at;
    counted = 0;
    cutHandler = onCut;
    watchedDirs.clear();
    initialData.clear();
    flushedData.clear();
    for (const std::string &dir : watched) {
        struct stat st;
        if (stat(dir.c_str(), &st) != 0) continue;
        Watched w{dir, {st.st_dev, st.st_ino}, {}};
        scan(dir, w.durableNames, &initialData);
        watchedDirs.push_back(w);
    }
}

long steps() {
    return counted;
}

Files survivors() {
    Files files;
    for (const Watched &w : watchedDirs)
        for (const auto &name : w.durableNames) {
            auto f = flushedData.find(name.second);
            if (f == flushedData.end()) f = initialData.find(name.second);
            // A name whose data was never flushed survives without it.
            files[w.path + "/" + name.first] = f == initialData.end() ? File() : f->second;
        }
    return files;
}

Files filesIn(const std::vector<std::string> &dirs) {
    Files files;
    for (const std::string &dir : dirs) {
        std::map<std::string, Key> names;
        std::map<Key, File> contents;
        scan(dir, names, &contents);
        for (const auto &name : names)
            files[dir + "/" + name.first] = contents[name.second];
    }
    return files;
}

} // namespace powercut

using powercut::flushed;
using powercut::modeArg;
using powercut::step;
using powercut::writes;

extern "C" {

int __wrap_open(const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = modeArg(flags, args);
    va_end(args);
    if (writes(flags)) step();
    return __real_open(path, flags, mode);
}

int __wrap_openat(int dir, const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = modeArg(flags, args);
    va_end(args);
    if (writes(flags)) step();
    return __real_openat(dir, path, flags, mode);
}

int __wrap_creat(const char *path, mode_t mode) {
    step();
    return __real_creat(path, mode);
}

int __wrap_mkstemp(char *name) {
    step();
    return __real_mkstemp(name);
}

int __wrap_mkostemp(char *name, int flags) {
    step();
    return __real_mkostemp(name, flags);
}

ssize_t __wrap_write(int fd, const void *data, size_t size) {
    step();
    return __real_write(fd, data, size);
}

ssize_t __wrap_pwrite(int fd, const void *data, size_t size, off_t at) {
    step();
    return __real_pwrite(fd, data, size, at);
}

int __wrap_fsync(int fd) {
    step();
    int result = __real_fsync(fd);
    if (result == 0) flushed(fd);
    return result;
}

int __wrap_fdatasync(int fd) {
    step();
    int result = __real_fdatasync(fd);
    if (result == 0) flushed(fd);
    return result;
}

int __wrap_fchmod(int fd, mode_t mode) {
    step();
    return __real_fchmod(fd, mode);
}

int __wrap_chmod(const char *path, mode_t mode) {
    step();
    return __real_chmod(path, mode);
}

int __wrap_rename(const char *from, const char *to) {
    step();
    return __real_rename(from, to);
}

int __wrap_renameat(int fromDir, const char *from, int toDir, const char *to) {
    step();
    return __real_renameat(fromDir, from, toDir, to);
}

int __wrap_unlink(const char *path) {
    step();
    return __real_unlink(path);
}

int __wrap_unlinkat(int dir, const char *path, int flags) {
    step();
    return __real_unlinkat(dir, path, flags);
}

int __wrap_mkdir(const char *path, mode_t mode) {
    step();
    return __real_mkdir(path, mode);
}

int __wrap_rmdir(const char *path) {
    step();
    return __real_rmdir(path);
}

int __wrap_ftruncate(int fd, off_t length) {
    step();
    return __real_ftruncate(fd, length);
}

int __wrap_truncate(const char *path, off_t length) {
    step();
    return __real_truncate(path, length);
}

int __wrap_open64(const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = modeArg(flags, args);
    va_end(args);
    if (writes(flags)) step();
    return __real_open64(path, flags, mode);
}

int __wrap_openat64(int dir, const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = modeArg(flags, args);
    va_end(args);
    if (writes(flags)) step();
    return __real_openat64(dir, path, flags, mode);
}

int __wrap_creat64(const char *path, mode_t mode) {
    step();
    return __real_creat64(path, mode);
}

int __wrap_mkstemp64(char *name) {
    step();
    return __real_mkstemp64(name);
}

int __wrap_mkostemp64(char *name, int flags) {
    step();
    return __real_mkostemp64(name, flags);
}

ssize_t __wrap_pwrite64(int fd, const void *data, size_t size, off_t at) {
    step();
    return __real_pwrite64(fd, data, size, at);
}

int __wrap_ftruncate64(int fd, off_t length) {
    step();
    return __real_ftruncate64(fd, length);
}

int __wrap_truncate64(const char *path, off_t length) {
    step();
    return __real_truncate64(path, length);
}

// A shell command is one step: it runs whole or not at all.
int __wrap_system(const char *command) {
    step();
    return __real_system(command);
}

} // extern "C"
