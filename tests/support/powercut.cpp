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

// Our own bookkeeping reads files through the C library's open.
extern "C" int __real_open(const char *path, int flags, ...);

namespace powercut {

namespace {

using Key = std::pair<dev_t, ino_t>;

// One name in a directory.
struct Entry {
    Key key;
    char type; // as File::type
    unsigned mode;
    std::string link;
};
using Entries = std::map<std::string, Entry>;

bool armed = false;
long cutAt = 0;
long counted = 0;
void (*cutHandler)() = nullptr;
std::vector<std::pair<std::string, Key>> watchedRoots;
// Each directory's names as of its last flush, by the directory's inode.
std::map<Key, Entries> durableNames;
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
    file.type = 'f';
    file.bytes.clear();
    char buf[65536];
    ssize_t n;
    while (ok && (n = pread(in, buf, sizeof buf, off_t(file.bytes.size()))) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            ok = false;
        else
            file.bytes.append(buf, size_t(n));
    }
    close(in);
    return ok;
}

// The names of one directory, and the contents of its regular files when
// asked for.
Entries listDir(const std::string &dir, std::map<Key, File> *contents) {
    Entries names;
    DIR *d = opendir(dir.c_str());
    if (!d) return names;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = dir + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        Entry entry{{st.st_dev, st.st_ino}, 'f', unsigned(st.st_mode & 07777), {}};
        if (S_ISDIR(st.st_mode)) {
            entry.type = 'd';
        } else if (S_ISLNK(st.st_mode)) {
            entry.type = 'l';
            entry.mode = 0;
            char target[4096];
            ssize_t n = readlink(path.c_str(), target, sizeof target);
            if (n > 0) entry.link.assign(target, size_t(n));
        } else if (!S_ISREG(st.st_mode)) {
            continue;
        }
        names[name] = entry;
        if (entry.type != 'f' || !contents) continue;
        int fd = __real_open(path.c_str(), O_RDONLY);
        if (fd < 0) continue;
        File file;
        if (readFd(fd, file)) (*contents)[entry.key] = file;
        close(fd);
    }
    closedir(d);
    return names;
}

// Every directory from `dir` down, by inode, with its names.
void scanTree(const std::string &dir, const Key &key, std::map<Key, Entries> &dirs,
              std::map<Key, File> *contents) {
    Entries names = listDir(dir, contents);
    dirs[key] = names;
    for (const auto &n : names)
        if (n.second.type == 'd') scanTree(dir + "/" + n.first, n.second.key, dirs, contents);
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
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0 || !S_ISDIR(st.st_mode)) return;
    path[n] = 0;
    durableNames[key] = listDir(path, nullptr);
}

// syncfs(): everything of the descriptor's file system below the watched
// directories, names and data, as it is now.
void flushedAll(int fd) {
    if (!armed) return;
    struct stat st;
    if (fstat(fd, &st) != 0) return;
    for (const auto &root : watchedRoots)
        if (root.second.first == st.st_dev)
            scanTree(root.first, root.second, durableNames, &flushedData);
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
    watchedRoots.clear();
    durableNames.clear();
    initialData.clear();
    flushedData.clear();
    for (const std::string &dir : watched) {
        struct stat st;
        if (stat(dir.c_str(), &st) != 0) continue;
        Key key{st.st_dev, st.st_ino};
        watchedRoots.emplace_back(dir, key);
        scanTree(dir, key, durableNames, &initialData);
    }
}

long steps() {
    return counted;
}

namespace {

void surviving(const std::string &path, const Key &dir, Files &files) {
    auto names = durableNames.find(dir);
    if (names == durableNames.end()) return;
    for (const auto &n : names->second) {
        const Entry &e = n.second;
        const std::string p = path + "/" + n.first;
        File file;
        file.type = e.type;
        if (e.type == 'd') {
            file.mode = e.mode;
            files[p] = file;
            surviving(p, e.key, files);
            continue;
        }
        if (e.type == 'l') {
            file.bytes = e.link;
        } else if (flushedData.count(e.key)) {
            file = flushedData[e.key];
        } else if (initialData.count(e.key)) {
            file = initialData[e.key];
        } // else a name whose data was never flushed survives without it
        files[p] = file;
    }
}

void present(const std::string &path, Files &files) {
    std::map<Key, File> contents;
    for (const auto &n : listDir(path, &contents)) {
        const Entry &e = n.second;
        const std::string p = path + "/" + n.first;
        File file;
        if (e.type == 'f') file = contents[e.key];
        file.type = e.type;
        if (e.type != 'f') file.mode = e.mode;
        if (e.type == 'l') file.bytes = e.link;
        files[p] = file;
        if (e.type == 'd') present(p, files);
    }
}

} // namespace

Files survivors() {
    Files files;
    for (const auto &root : watchedRoots)
        surviving(root.first, root.second, files);
    return files;
}

Files filesIn(const std::vector<std::string> &dirs) {
    Files files;
    for (const std::string &dir : dirs)
        present(dir, files);
    return files;
}

} // namespace powercut

using powercut::flushed;
using powercut::flushedAll;
using powercut::modeArg;
using powercut::step;
using powercut::writes;

// A counted call: its wrapper, which counts a step and then makes the C
// library's call. A build with 64-bit file offsets names some calls with
// "64" (open64 for open): those are counted under that name as well.
#define COUNTED(result, name, params, args)                                                        \
    result __real_##name params;                                                                   \
    result __wrap_##name params {                                                                  \
        step();                                                                                    \
        return __real_##name args;                                                                 \
    }

// An open counts only when it may change what is stored.
#define COUNTED_OPEN(name, params, args)                                                           \
    int __real_##name params;                                                                      \
    int __wrap_##name params {                                                                     \
        va_list list;                                                                              \
        va_start(list, flags);                                                                     \
        mode_t mode = modeArg(flags, list);                                                        \
        va_end(list);                                                                              \
        if (writes(flags)) step();                                                                 \
        return __real_##name args;                                                                 \
    }

// A flush is a step, and what it flushed survives a later cut.
#define COUNTED_FLUSH(name)                                                                        \
    int __real_##name(int fd);                                                                     \
    int __wrap_##name(int fd) {                                                                    \
        step();                                                                                    \
        int result = __real_##name(fd);                                                            \
        if (result == 0) flushed(fd);                                                              \
        return result;                                                                             \
    }

extern "C" {

COUNTED_OPEN(open, (const char *path, int flags, ...), (path, flags, mode))
COUNTED_OPEN(open64, (const char *path, int flags, ...), (path, flags, mode))
COUNTED_OPEN(openat, (int dir, const char *path, int flags, ...), (dir, path, flags, mode))
COUNTED_OPEN(openat64, (int dir, const char *path, int flags, ...), (dir, path, flags, mode))
COUNTED(int, creat, (const char *path, mode_t mode), (path, mode))
COUNTED(int, creat64, (const char *path, mode_t mode), (path, mode))
COUNTED(int, mkstemp, (char *name), (name))
COUNTED(int, mkstemp64, (char *name), (name))
COUNTED(int, mkostemp, (char *name, int flags), (name, flags))
COUNTED(int, mkostemp64, (char *name, int flags), (name, flags))
COUNTED(ssize_t, write, (int fd, const void *data, size_t size), (fd, data, size))
COUNTED(ssize_t, pwrite, (int fd, const void *data, size_t size, off_t at), (fd, data, size, at))
COUNTED(ssize_t, pwrite64, (int fd, const void *data, size_t size, off_t at), (fd, data, size, at))
COUNTED_FLUSH(fsync)
COUNTED_FLUSH(fdatasync)
int __real_syncfs(int fd);
int __wrap_syncfs(int fd) {
    step();
    int result = __real_syncfs(fd);
    if (result == 0) flushedAll(fd);
    return result;
}
COUNTED(int, fchmod, (int fd, mode_t mode), (fd, mode))
COUNTED(int, chmod, (const char *path, mode_t mode), (path, mode))
COUNTED(int, rename, (const char *from, const char *to), (from, to))
COUNTED(int, renameat, (int fromDir, const char *from, int toDir, const char *to),
        (fromDir, from, toDir, to))
COUNTED(int, renameat2, (int fromDir, const char *from, int toDir, const char *to, unsigned flags),
        (fromDir, from, toDir, to, flags))
COUNTED(int, mkdirat, (int dir, const char *path, mode_t mode), (dir, path, mode))
COUNTED(int, symlinkat, (const char *target, int dir, const char *path), (target, dir, path))
COUNTED(int, mknodat, (int dir, const char *path, mode_t mode, dev_t device),
        (dir, path, mode, device))
COUNTED(int, fchmodat, (int dir, const char *path, mode_t mode, int flags),
        (dir, path, mode, flags))
COUNTED(int, unlink, (const char *path), (path))
COUNTED(int, unlinkat, (int dir, const char *path, int flags), (dir, path, flags))
COUNTED(int, mkdir, (const char *path, mode_t mode), (path, mode))
COUNTED(int, rmdir, (const char *path), (path))
COUNTED(int, ftruncate, (int fd, off_t length), (fd, length))
COUNTED(int, ftruncate64, (int fd, off_t length), (fd, length))
COUNTED(int, truncate, (const char *path, off_t length), (path, length))
COUNTED(int, truncate64, (const char *path, off_t length), (path, length))
// A shell command is one step: it runs whole or not at all.
COUNTED(int, system, (const char *command), (command))

} // extern "C"
