#include "installwork.h"

#include "atomicfile.h"
#include "folderlisting.h"
#include "imagedirs.h"
#include "imagename.h"
#include "installlayout.h"
#include "mediumfile.h"
#include "mediumpath.h"
#include "removetree.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

const char installWorkPrefix[] = ".installing-image.";

namespace {

using installlayout::lock;
using installlayout::legacyPrefix;
using installlayout::newRoot;
using installlayout::oldRoot;
using installlayout::tokenLength;

enum Kind { missing, emptyFolder, folder, other, unknown };

Kind kindOf(int dir, const char *name) {
    struct stat st;
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? missing : unknown;
    if (!S_ISDIR(st.st_mode)) return other;
    DIR *list = listingOf(openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!list) return unknown;
    Kind kind = emptyFolder;
    while (dirent *e = readdir(list)) {
        if (!isSelfOrParent(e->d_name)) {
            kind = folder;
            break;
        }
    }
    closedir(list);
    return kind;
}

// The image moved aside for a replacement that never got there goes back
// under its name: when nothing stands there, or only the empty folder that
// waits for an image. False when it could not.
bool putOldBack(int fwpro, int work, const eString &name) {
    // Only a folder was ever moved aside: a link there leads who knows
    // where and goes with the work folder.
    Kind aside = kindOf(work, oldRoot);
    if (aside == missing || aside == other) return true;
    if (aside == unknown) return false;
    Kind there = kindOf(fwpro, name.c_str());
    if (there == emptyFolder) {
        if (unlinkat(fwpro, name.c_str(), AT_REMOVEDIR) != 0) return false;
        there = missing;
    }
    if (there != missing) return there == folder || there == other;
    if (renameat(work, oldRoot, fwpro, name.c_str()) != 0) return false;
    return flushRenameAt(fwpro, work) == 0;
}

// The names in `dir` that start with `prefix`; false when it cannot be
// listed.
bool namesStarting(int dir, const char *prefix, std::vector<eString> &found) {
    DIR *list = listingAt(dir);
    if (!list) return false;
    while (dirent *e = readdir(list))
        if (strncmp(e->d_name, prefix, strlen(prefix)) == 0) found.push_back(e->d_name);
    closedir(list);
    return true;
}

bool sameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Takes the write lock of the open file description behind `fd`, without
// waiting. The lock belongs to the description, not to a process: it is
// handed on with the descriptor and goes when the last copy is closed.
bool takeLock(int fd) {
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_SETLK, &whole) == 0;
}

// Opens the work folder's lock file as it stands: a plain file, never a
// link, a named pipe or a device, which is looked at before it is opened.
int openLockFile(int work) {
    struct stat seen;
    if (fstatat(work, lock, &seen, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (!S_ISREG(seen.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    Fd fd(openat(work, lock, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (!fd.valid()) return -1;
    if (fstat(fd.get(), &st) != 0 || !sameFile(seen, st)) {
        errno = EINVAL;
        return -1;
    }
    return fd.release();
}

int makeLockFile(int work) {
    return openat(work, lock, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

// Whether an installation holds the work folder open as `work`. When none
// does, `held` gets the lock, so that none can take the folder while it is
// cleared; a folder without a lock file (made an instant before its lock,
// or by an earlier version) is given one first. A medium that cannot lock
// counts as held: what may be in use is never cleared.
bool inUse(int work, Fd &held) {
    for (int tries = 0; tries < 2; ++tries) {
        held.reset(openLockFile(work));
        if (!held.valid() && errno == ENOENT) {
            held.reset(makeLockFile(work));
            if (!held.valid() && errno == EEXIST) continue;
        }
        // No lock file anyone could hold: a leftover, whatever stands there.
        if (!held.valid()) return false;
        if (takeLock(held.get())) return false;
        held.reset();
        return true;
    }
    return true;
}

// A token for a fresh work folder's name: the folder is made with it or
// another is drawn, so it needs to differ, not to be secret.
eString freshToken() {
    static unsigned long long drawn = 0;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long x = (unsigned long long)now.tv_sec * 1000000007ull ^
                           (unsigned long long)now.tv_nsec ^ (unsigned long long)getpid() << 32;
    x += ++drawn * 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    x ^= x >> 31;
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    eString token;
    for (unsigned i = 0; i < tokenLength; ++i, x /= 36)
        token += digits[x % 36];
    return token;
}

bool isTokenChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
}

// Clears one work folder of "fwpro". With `checkLock` a folder that an
// installation holds is left as it is (that counts as done); without, the
// caller holds its lock. False when something stays.
bool clearWork(int fwpro, const eString &workName, bool checkLock) {
    const eString name = imageOfWork(workName);
    // A name no installation could have made has no image to put back.
    bool image = validImageName(name) && !isWorkFolder(name.c_str());
    Fd work(openat(fwpro, workName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // Anything but a folder under the name is no work folder: it only goes.
    if (!work.valid() && errno != ENOENT && errno != ENOTDIR && errno != ELOOP) return false;
    Fd held;
    if (work.valid() && checkLock && inUse(work.get(), held)) return true;
    bool ok = true;
    if (image && work.valid()) {
        if (!putOldBack(fwpro, work.get(), name)) return false;
        // The folder an installation made for its image holds nothing to
        // start once its work folder is gone: it goes first, so that a cut
        // here leaves the work folder that says so.
        if (kindOf(fwpro, name.c_str()) == emptyFolder) {
            ok = unlinkat(fwpro, name.c_str(), AT_REMOVEDIR) == 0 && flushFolderAt(fwpro) == 0;
        }
    }
    if (removeTreeAt(fwpro, workName) != 0) return false;
    return flushFolderAt(fwpro) == 0 && ok;
}

bool exchangeRefused(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

int failed(eString &why, const char *what) {
    why = eString(what) + ": " + strerror(errno);
    return -1;
}

} // namespace

bool stillNamed(int dir, const char *name, int fd) {
    struct stat open, named;
    return fstat(fd, &open) == 0 && fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           sameFile(open, named);
}

eString imageOfWork(const eString &workName) {
    const size_t prefix = strlen(installWorkPrefix);
    if (workName.compare(0, prefix, installWorkPrefix) != 0) return "";
    const eString rest = workName.substr(prefix);
    if (rest.size() <= tokenLength + 1 || rest[rest.size() - tokenLength - 1] != '.') return rest;
    for (size_t i = rest.size() - tokenLength; i < rest.size(); ++i)
        if (!isTokenChar(rest[i])) return rest;
    return rest.substr(0, rest.size() - tokenLength - 1);
}

int makeInstallWork(int fwpro, const eString &name, InstallWork &out) {
    for (int tries = 0;; ++tries) {
        out.name = installWorkPrefix + name + "." + freshToken();
        if (mkdirat(fwpro, out.name.c_str(), 0755) == 0) break;
        if (errno != EEXIST || tries == 20) return -1;
    }
    out.dir.reset(openat(fwpro, out.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!out.dir.valid()) return -1;
    out.lock.reset(makeLockFile(out.dir.get()));
    if (!out.lock.valid() || !takeLock(out.lock.get())) return -1;
    // A clearing that came between the folder and its lock has removed
    // them: the folder is ours only when both still stand under their
    // names now that the lock is held.
    if (!stillNamed(fwpro, out.name.c_str(), out.dir.get()) ||
        !stillNamed(out.dir.get(), lock, out.lock.get())) {
        errno = ESTALE;
        return -1;
    }
    return 0;
}

int lockInstallWork(int work, int handed) {
    Fd own;
    if (handed < 0 || !stillNamed(work, lock, handed)) {
        own.reset(openLockFile(work));
        if (!own.valid() && errno == ENOENT) own.reset(makeLockFile(work));
        if (!own.valid()) return -1;
    }
    const int fd = own.valid() ? own.get() : handed;
    if (!takeLock(fd)) return -1;
    if (!stillNamed(work, lock, fd)) {
        errno = ESTALE;
        return -1;
    }
    return own.valid() ? own.release() : handed;
}

int clearInstallLeftovers(const eString &medium) {
    Medium on(medium);
    if (!on.opened()) return leftoversUnreadable;
    // The old installer's folders and half-written logs hold nothing
    // anyone offers.
    std::vector<eString> legacy;
    bool all = namesStarting(on.root.get(), legacyPrefix, legacy);
    for (const eString &name : legacy)
        if (removeTreeAt(on.root.get(), name) != 0) all = false;
    if (!legacy.empty() && flushFolderAt(on.root.get()) != 0) all = false;
    MediumEntry fwproEntry;
    Fd fwpro;
    if (on.find("fwpro", true, fwproEntry) == 0)
        fwpro.reset(openat(fwproEntry.dir.get(), fwproEntry.name.c_str(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fwpro.valid()) {
        if (errno != ENOENT) return leftoversUnreadable;
        return all ? leftoversCleared : leftoversKept;
    }
    std::vector<eString> works;
    if (!namesStarting(fwpro.get(), installWorkPrefix, works)) return leftoversUnreadable;
    for (const eString &work : works)
        if (!clearWork(fwpro.get(), work, true)) all = false;
    return all ? leftoversCleared : leftoversKept;
}

int clearInstallWork(int fwpro, const eString &workName) {
    return clearWork(fwpro, workName, false) ? 0 : -1;
}

int reuseInstallWork(int fwpro, const eString &workName) {
    Fd work(openat(fwpro, workName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!work.valid()) return -1;
    if (!putOldBack(fwpro, work.get(), imageOfWork(workName))) return -1;
    bool gone = removeTreeAt(work.get(), newRoot) == 0 && removeTreeAt(work.get(), oldRoot) == 0;
    return flushFolderAt(work.get()) == 0 && gone ? 0 : -1;
}

int putImageInPlace(int fwpro, int work, const eString &name, eString &why, bool exchange) {
    const char *target = name.c_str();
    struct stat st;
    if (fstatat(work, newRoot, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) {
        why = "the unpacked image is not in the work folder";
        return -1;
    }
    Kind there = kindOf(fwpro, target);
    if (there == other || there == unknown) {
        why = "what stands under the image's name is no folder";
        return -1;
    }

    if (there == missing) {
        if (renameat(work, newRoot, fwpro, target) != 0)
            return failed(why, "the image cannot be moved into place");
        if (flushRenameAt(fwpro, work) == 0) return 0;
        failed(why, "the medium does not confirm the image in place");
        if (renameat(fwpro, target, work, newRoot) == 0) flushRenameAt(work, fwpro);
        return -1;
    }

    if (exchange) {
        if (renameat2(work, newRoot, fwpro, target, RENAME_EXCHANGE) == 0) {
            // Both folders changed at once: "fwpro" first, so that a cut
            // never leaves the new image named only in the work folder.
            if (flushRenameAt(fwpro, work) == 0) return 0;
            failed(why, "the medium does not confirm the image in place");
            if (renameat2(work, newRoot, fwpro, target, RENAME_EXCHANGE) == 0)
                flushRenameAt(fwpro, work);
            return -1;
        }
        if (!exchangeRefused(errno)) return failed(why, "the image cannot be moved into place");
    }

    // Two renames, where the file system cannot exchange names (ext2,
    // FAT): a cut between them leaves the old image in the work folder,
    // and the name empty, which the recovery puts right.
    if (kindOf(work, oldRoot) != missing) {
        why = "the work folder still holds an image moved aside";
        return -1;
    }
    if (renameat(fwpro, target, work, oldRoot) != 0)
        return failed(why, "the image in place cannot be moved aside");
    if (flushRenameAt(work, fwpro) != 0) {
        failed(why, "the medium does not confirm the image moved aside");
    } else if (renameat(work, newRoot, fwpro, target) != 0) {
        failed(why, "the image cannot be moved into place");
    } else if (flushRenameAt(fwpro, work) != 0) {
        failed(why, "the medium does not confirm the image in place");
        if (renameat(fwpro, target, work, newRoot) == 0) flushRenameAt(work, fwpro);
    } else {
        return 0;
    }
    // The image moved aside goes back; if even that fails, the recovery
    // finds it in the work folder.
    if (renameat(work, oldRoot, fwpro, target) == 0) flushRenameAt(fwpro, work);
    return -1;
}

int removeInstallWork(int fwpro, const eString &workName) {
    if (removeTreeAt(fwpro, workName) != 0) return -1;
    return flushFolderAt(fwpro);
}
