/*
 * Copies one entry and everything below it from one folder descriptor to another: copyEntry
 * chooses by the entry's type, copyFolder recurses through it and copyFile streams the bytes. The
 * source folder's device is passed down so that no folder on another mount is entered. New files
 * and folders start owner-only; their own mode is set once their content is written, and then they
 * are synced. The first failure stops the copy with -1, and what was already made stays.
 */
#include "treecopy.h"

#include "atomicfile.h"
#include "entrystatus.h"
#include "mediumfile.h"
#include "mediumpath.h"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

int copyBytes(int in, int out) {
    char buffer[65536];
    for (;;) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) return 0;
        if (!writeAll(out, buffer, size_t(n))) return -1;
    }
}

int copyEntry(int from, const char *name, int into, const char *to, dev_t device, int depth);

int copyFolder(int from, const char *name, const struct statx &stx, int into, const char *to,
               dev_t device, int depth) {
    // Depth counts from the first entry at 0; a folder deeper than treeCopyDepth or on another
    // mount is refused.
    if (depth > treeCopyDepth || mountRoot(stx, device)) return -1;
    Fd source(openat(from, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!source.valid() || !sameFile(source.get(), stx)) return -1;
    if (mkdirat(into, to, 0700) != 0) return -1;
    Fd target(openat(into, to, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!target.valid()) return -1;
    DIR *dir = fdopendir(source.get());
    if (!dir) return -1;
    // From here the DIR owns the descriptor, and closedir() closes it.
    source.release();
    int result = 0;
    while (dirent *entry = readdir(dir)) {
        if (isSelfOrParent(entry->d_name)) continue;
        result =
            copyEntry(dirfd(dir), entry->d_name, target.get(), entry->d_name, device, depth + 1);
        if (result != 0) break;
    }
    closedir(dir);
    // The mode comes last, so a folder without write permission could still take its entries while
    // it was at 0700.
    if (result != 0 || fchmod(target.get(), stx.stx_mode & 07777) != 0) return -1;
    return fsync(target.get());
}

int copyFile(int from, const char *name, const struct statx &stx, int into, const char *to) {
    Fd source(openat(from, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!source.valid() || !sameFile(source.get(), stx)) return -1;
    // With O_EXCL, an existing name fails instead of being written over.
    Fd target(openat(into, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!target.valid() || copyBytes(source.get(), target.get()) != 0 ||
        fchmod(target.get(), stx.stx_mode & 07777) != 0)
        return -1;
    return fsync(target.get());
}

int copyEntry(int from, const char *name, int into, const char *to, dev_t device, int depth) {
    struct statx stx;
    if (!entryStatus(from, name, stx)) return -1;
    switch (stx.stx_mode & S_IFMT) {
    case S_IFDIR:
        return copyFolder(from, name, stx, into, to, device, depth);
    case S_IFREG:
        return copyFile(from, name, stx, into, to);
    case S_IFLNK: {
        char target[PATH_MAX];
        // One byte is kept for the zero ending.
        ssize_t n = readlinkat(from, name, target, sizeof target - 1);
        if (n < 0) return -1;
        target[n] = 0;
        return symlinkat(target, into, to);
    }
    default:
        // A pipe, device or socket is made anew, never opened: opening one
        // could wait forever or act on a device.
        if (mknodat(into, to, stx.stx_mode & (S_IFMT | 07777),
                    makedev(stx.stx_rdev_major, stx.stx_rdev_minor)) != 0)
            return -1;
        return fchmodat(into, to, stx.stx_mode & 07777, 0);
    }
}

} // namespace

int copyTreeAt(int from, const eString &name, int into, const eString &to) {
    struct stat folder;
    if (fstat(from, &folder) != 0) return -1;
    // The device of `from` is the one every copied folder must stay on.
    return copyEntry(from, name.c_str(), into, to.c_str(), folder.st_dev, 0);
}
