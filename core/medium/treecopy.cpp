/*
 * Copies a tree entry by entry through folder descriptors: copyEntry asks entryStatus for each
 * entry's type and hands folders to copyFolder, which lists the source and calls copyEntry again
 * one level deeper. Files go to copyFile, and links and other nodes are remade in place. The
 * device of the first `from` folder is passed down unchanged, so mountRoot can refuse a folder at
 * any depth. CopyRoom walks the same way without writing, adding up in one Room what each entry
 * would take, and refuses what the copy refuses.
 */
#include "treecopy.h"

#include "atomicfile.h"
#include "entrystatus.h"
#include "folderlisting.h"
#include "mediumfile.h"
#include "mediumpath.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Reads 64 KiB at a time, retrying a read cut short by a signal; 0 at end of input, -1 on a read
// error or when writeAll fails.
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

// Declared ahead because copyFolder and copyEntry call each other.
int copyEntry(int from, const char *name, int into, const char *to, dev_t device, int depth);

// The exact mode of a node just made, which cannot be opened to set it: a
// link swapped in under its name is never followed. Without the kernel's
// or the C library's way to do that, the name is looked at first.
int setNodeMode(int dir, const char *name, mode_t mode) {
    if (fchmodat(dir, name, mode, AT_SYMLINK_NOFOLLOW) == 0) return 0;
    // Only a missing no-follow mode change falls back; any other failure stands.
    if (errno != EOPNOTSUPP && errno != ENOSYS) return -1;
    struct stat st;
    // The fallback follows links, so a name that is now a link is refused first.
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) return -1;
    return fchmodat(dir, name, mode, 0);
}

int copyFolder(int from, const char *name, const struct statx &stx, int into, const char *to,
               dev_t device, int depth) {
    // Checked before opening, so a tree too deep or a mount point is never entered.
    if (depth > recursiveWalkDepth || mountRoot(stx, device)) return -1;
    Fd source(openat(from, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // sameFile ties the opened folder to the one entryStatus saw: one swapped in between fails.
    if (!source.valid() || !sameFile(source.get(), stx)) return -1;
    // Made 0700 and given its real mode only after its entries, so a read-only source folder
    // cannot stop them being written.
    if (mkdirat(into, to, 0700) != 0) return -1;
    Fd target(openat(into, to, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!target.valid()) return -1;
    // The descriptor moves from `source` to the listing, which closedir ends.
    DIR *dir = listingOf(source.release());
    if (!dir) return -1;
    int result = 0;
    while (dirent *entry = readdir(dir)) {
        if (isSelfOrParent(entry->d_name)) continue;
        // Each entry keeps its name in the copy; the first failure stops the listing, leaving what
        // was made.
        result =
            copyEntry(dirfd(dir), entry->d_name, target.get(), entry->d_name, device, depth + 1);
        if (result != 0) break;
    }
    closedir(dir);
    if (result != 0 || fchmod(target.get(), stx.stx_mode & 07777) != 0) return -1;
    // Flushed after the mode, so the folder's entries and final mode are both written.
    return fsync(target.get());
}

int copyFile(int from, const char *name, const struct statx &stx, int into, const char *to) {
    // Non-blocking and without a controlling terminal, so a pipe or terminal swapped in does not
    // wait or take over; sameFile then rejects it.
    Fd source(openat(from, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!source.valid() || !sameFile(source.get(), stx)) return -1;
    // O_EXCL refuses any existing name, a link included; 0600 until the bytes are in.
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
        // Set apart because mknodat applies the umask.
        return setNodeMode(into, to, stx.stx_mode & 07777);
    }
}

// The walk of copyRoomAt: what each entry takes as the copy writes it.
struct CopyRoom {
    const FsLayout &layout;
    dev_t device;
    Room room;
    // Counts every entry of the whole walk, across all folders.
    unsigned long long entries = 0;

    int entry(int from, const char *name, int depth) {
        // Far beyond a real image: a planted tree is not worth the walk.
        const unsigned long long entryBudget = 1 << 20;
        struct statx stx;
        if (++entries > entryBudget || !entryStatus(from, name, stx)) return -1;
        switch (stx.stx_mode & S_IFMT) {
        case S_IFDIR:
            return folder(from, name, stx, depth);
        case S_IFREG:
            // Read and written whole: holes become data.
            room.add(fileRoom(layout, stx.stx_size, stx.stx_size));
            return 0;
        case S_IFLNK:
            room.add(linkRoom(layout, stx.stx_size));
            return 0;
        default:
            room.add(nodeRoom(layout));
            return 0;
        }
    }

    int folder(int from, const char *name, const struct statx &stx, int depth) {
        if (depth > recursiveWalkDepth || mountRoot(stx, device)) return -1;
        Fd source(openat(from, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!source.valid() || !sameFile(source.get(), stx)) return -1;
        DIR *dir = listingOf(source.release());
        if (!dir) return -1;
        FolderNames names;
        int result = 0;
        while (dirent *e = readdir(dir)) {
            if (isSelfOrParent(e->d_name)) continue;
            names.add(strlen(e->d_name));
            if ((result = entry(dirfd(dir), e->d_name, depth + 1)) != 0) break;
        }
        closedir(dir);
        // The folder's own room is added even when a child failed, from the names taken so far.
        room.add(folderRoom(layout, names));
        return result;
    }
};

} // namespace

int copyRoomAt(int from, const eString &name, const FsLayout &layout, Room &room) {
    struct stat folder;
    // Reset first, so a failed fstat leaves an empty room; a failed walk still hands back what it
    // counted.
    room = Room();
    if (fstat(from, &folder) != 0) return -1;
    CopyRoom walk{layout, folder.st_dev, Room()};
    int result = walk.entry(from, name.c_str(), 0);
    room = walk.room;
    return result;
}

int copyTreeAt(int from, const eString &name, int into, const eString &to) {
    struct stat folder;
    if (fstat(from, &folder) != 0) return -1;
    // The reference device is that of `from`, so `name` itself on another mount is refused too.
    return copyEntry(from, name.c_str(), into, to.c_str(), folder.st_dev, 0);
}
