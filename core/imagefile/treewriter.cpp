/*
 * Writes the entries of an unpacked tree below the top folder through descriptors alone. DirChain
 * keeps the folders from the top down to the last one asked for open, so entries that follow each
 * other in one folder reuse them. TreeWriter resolves each entry's parent through the chain and
 * makes the entry there with an *at() call. Entries are first made owner-only; finishFile,
 * makeNode and finishDir then set the owner, then the mode, then the time. Each failure goes
 * through fail(), which leaves a plain-words reason in `why` and returns -1.
 */
#include "treewriter.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

// Folders held open at once: far deeper than a real image goes, and far
// below the descriptors a process may hold. Deeper ones are opened on the
// way each time.
const size_t openLevels = 64;

// Unsafe names are refused before the kernel sees them, and O_DIRECTORY with O_NOFOLLOW makes a
// link or a non-folder fail instead of being entered.
int openBelow(int fd, const std::string &name) {
    if (!safeEntryName(name)) {
        errno = EINVAL;
        return -1;
    }
    return openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Both the access and the modification time get the entry's whole-second mtime.
void times(long long mtime, struct timespec (&t)[2]) {
    t[0].tv_sec = t[1].tv_sec = time_t(mtime);
    t[0].tv_nsec = t[1].tv_nsec = 0;
}

} // namespace

// The top is not the chain's, so it stays open.
DirChain::~DirChain() {
    drop(0);
    if (deep >= 0) close(deep);
}

// Closes folders from the deepest up until `level` remain, so the chain never holds a folder whose
// parent it has let go.
void DirChain::drop(size_t level) {
    while (openFolders.size() > level) {
        close(openFolders.back().fd);
        openFolders.pop_back();
    }
}

// Example: with "a", "b", "x" held, "a/b/c" reuses "a" and "b", then closes "x" and opens "c"
// below "b". An empty path skips the loop and gives the top.
int DirChain::open(const std::string &path) {
    int fd = top;
    size_t level = 0;
    for (size_t from = 0; from < path.size(); ++level) {
        // Past openLevels folders, the rest of the path is opened without entering the chain.
        if (level == openLevels) return openDeep(fd, path, from);
        size_t slash = path.find('/', from);
        if (slash == std::string::npos) slash = path.size();
        // Compares the held name with the path's piece in place, without copying it.
        if (level < openFolders.size() &&
            openFolders[level].name.compare(0, std::string::npos, path, from, slash - from) == 0) {
            fd = openFolders[level].fd;
        } else {
            // A different name here means every deeper held folder belongs to another path.
            drop(level);
            std::string name = path.substr(from, slash - from);
            fd = openBelow(fd, name);
            if (fd < 0) return -1;
            openFolders.push_back({std::move(name), fd});
        }
        // A trailing slash ends the loop; an empty name between two slashes is refused by
        // openBelow.
        from = slash + 1;
    }
    return fd;
}

// Only one deep folder is kept, reused when the same full path is asked again; each folder on the
// way is closed as soon as its child is open.
int DirChain::openDeep(int fd, const std::string &path, size_t from) {
    if (deep >= 0 && path == deepPath) return deep;
    if (deep >= 0) close(deep);
    deep = -1;
    int current = -1;
    while (from < path.size()) {
        size_t slash = path.find('/', from);
        if (slash == std::string::npos) slash = path.size();
        int next = openBelow(current >= 0 ? current : fd, path.substr(from, slash - from));
        if (current >= 0) {
            // errno is kept across close so the caller still sees why openBelow failed.
            int saved = errno;
            close(current);
            errno = saved;
        }
        if (next < 0) return -1;
        current = next;
        from = slash + 1;
    }
    deep = current;
    deepPath = path;
    return deep;
}

// Owners are set only when the effective user id is 0.
TreeWriter::TreeWriter(int top) : top(top), dirs(top), owners(geteuid() == 0) {}

// Returns the top's file system name in parentheses for the few types the messages name, and
// nothing for others or when fstatfs fails.
const char *TreeWriter::fileSystem() const {
    struct statfs fs;
    if (fstatfs(top, &fs) != 0) return "";
    switch ((unsigned long)fs.f_type) {
    case 0x4d44:
        return " (vfat)";
    case 0x2011bab0:
        return " (exfat)";
    case 0x5346544e:
        return " (ntfs)";
    default:
        return "";
    }
}

int TreeWriter::fail(const char *doing, const std::string &path) {
    // errno is taken before any string work can change it.
    int err = errno;
    std::string what;
    if (err == ENOSPC || err == EDQUOT)
        what = "the medium is full";
    else if (err == EROFS)
        what = "the medium is read-only";
    else if ((err == EPERM || err == EOPNOTSUPP || err == ENOSYS) && strcmp(doing, "link") == 0)
        what = std::string("the medium cannot hold symbolic links") + fileSystem();
    else if ((err == EPERM || err == EOPNOTSUPP || err == ENOSYS) &&
             strcmp(doing, "hard link") == 0)
        what = std::string("the medium cannot hold hard links") + fileSystem();
    else if ((err == EPERM || err == EOPNOTSUPP || err == ENOSYS) && strcmp(doing, "node") == 0)
        what = std::string("the medium cannot hold device files or named pipes") + fileSystem();
    else if (err == EPERM && strcmp(doing, "owner") == 0)
        what = std::string("the medium cannot hold the owners of files") + fileSystem();
    else if (err == EEXIST)
        what = std::string("cannot make the ") + doing + ", something else stands there";
    else
        what = std::string("cannot make the ") + doing + ": " + strerror(err);
    // The top folder, whose path is empty, shows as "/".
    why = what + ": " + (path.empty() ? "/" : path);
    return -1;
}

// Example: "usr/bin/sh" gives name "sh" and the folder "usr/bin"; "sh" gives the top. The
// descriptor belongs to the chain and stays valid only until its next open.
int TreeWriter::parentOf(const std::string &path, std::string &name) {
    size_t slash = path.rfind('/');
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!safeEntryName(name)) {
        errno = EINVAL;
        return -1;
    }
    return dirs.open(slash == std::string::npos ? "" : path.substr(0, slash));
}

int TreeWriter::makeDir(const std::string &path) {
    std::string name;
    int parent = parentOf(path, name);
    // 0700 keeps the folder owner-only until finishDir sets its real mode.
    if (parent < 0 || mkdirat(parent, name.c_str(), 0700) != 0) return fail("folder", path);
    return 0;
}

int TreeWriter::createFile(const std::string &path) {
    std::string name;
    int parent = parentOf(path, name);
    // O_EXCL with O_NOFOLLOW fails on anything already standing there, a link included, so data is
    // never written through an existing entry.
    int fd = parent < 0 ? -1
                        : openat(parent, name.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) fail("file", path);
    return fd;
}

int TreeWriter::finishFile(int fd, const std::string &path, unsigned long long size,
                           const EntryDetails &d, bool sized) {
    // When the written data ends early, ftruncate extends the file to `size`, leaving its end a
    // hole.
    struct timespec t[2];
    times(d.mtime, t);
    // The owner first: a change of owner clears the set-id bits.
    const char *doing = !sized && ftruncate(fd, off_t(size)) != 0 ? "file"
                        : owners && fchown(fd, d.uid, d.gid) != 0 ? "owner"
                        : fchmod(fd, d.mode & 07777) != 0         ? "file"
                        : futimens(fd, t) != 0                    ? "file"
                                                                  : nullptr;
    // Each step runs only if the earlier ones succeeded. The time comes last because truncating
    // changes the modification time. The first failure is recorded, yet the file is still closed.
    if (doing) fail(doing, path);
    // Writes may first fail when the file is closed (a full network medium).
    if (close(fd) != 0 && !doing) return fail("file", path);
    return doing ? -1 : 0;
}

// The link's own owner and time are set through AT_SYMLINK_NOFOLLOW, never its target's; its mode
// is left as created.
int TreeWriter::makeLink(const std::string &path, const EntryDetails &d) {
    std::string name;
    int parent = parentOf(path, name);
    if (parent < 0 || symlinkat(d.target.c_str(), parent, name.c_str()) != 0)
        return fail("link", path);
    struct timespec t[2];
    times(d.mtime, t);
    if (owners && fchownat(parent, name.c_str(), d.uid, d.gid, AT_SYMLINK_NOFOLLOW) != 0)
        return fail("owner", path);
    if (utimensat(parent, name.c_str(), t, AT_SYMLINK_NOFOLLOW) != 0) return fail("link", path);
    return 0;
}

int TreeWriter::makeNode(const std::string &path, const EntryDetails &d) {
    std::string name;
    int parent = parentOf(path, name);
    // Made with only its type bits and 0600; the wanted permissions follow after the owner, as in
    // finishFile.
    if (parent < 0 || mknodat(parent, name.c_str(), (d.mode & S_IFMT) | 0600, dev_t(d.rdev)) != 0)
        return fail("node", path);
    struct timespec t[2];
    times(d.mtime, t);
    // A device is never opened: what it would answer is no business of ours.
    if (owners && fchownat(parent, name.c_str(), d.uid, d.gid, AT_SYMLINK_NOFOLLOW) != 0)
        return fail("owner", path);
    if (fchmodat(parent, name.c_str(), d.mode & 07777, AT_SYMLINK_NOFOLLOW) != 0 ||
        utimensat(parent, name.c_str(), t, AT_SYMLINK_NOFOLLOW) != 0)
        return fail("node", path);
    return 0;
}

int TreeWriter::linkTo(const std::string &existing, const std::string &path) {
    std::string existingName, name;
    int existingParent = parentOf(existing, existingName);
    // The chain holds one path at a time: the first name's folder is held
    // apart while the second one's is opened.
    int existingFolder = existingParent < 0 ? -1 : fcntl(existingParent, F_DUPFD_CLOEXEC, 0);
    if (existingFolder < 0) return fail("hard link", path);
    int parent = parentOf(path, name);
    // With no flags, linkat links `existing` itself even when it is a symbolic link.
    int result = parent < 0 ? -1 : linkat(existingFolder, existingName.c_str(), parent, name.c_str(), 0);
    // errno is kept across close so fail reports why linkat or parentOf failed.
    int err = errno;
    close(existingFolder);
    errno = err;
    return result != 0 ? fail("hard link", path) : 0;
}

int TreeWriter::finishDir(const std::string &path, const EntryDetails &d) {
    int fd;
    if (path.empty()) {
        // The top is duplicated because `fd` is closed at the end and the top must stay open.
        fd = fcntl(top, F_DUPFD_CLOEXEC, 0);
    } else {
        std::string name;
        int parent = parentOf(path, name);
        // Opened outside the chain, so closing it leaves the chain's descriptors alone.
        fd = parent < 0 ? -1 : openBelow(parent, name);
    }
    if (fd < 0) return fail("folder", path);
    struct timespec t[2];
    times(d.mtime, t);
    // Same order as finishFile: the owner before the mode, the time last.
    const char *doing = owners && fchown(fd, d.uid, d.gid) != 0 ? "owner"
                        : fchmod(fd, d.mode & 07777) != 0       ? "folder"
                        : futimens(fd, t) != 0                  ? "folder"
                                                                : nullptr;
    if (doing) fail(doing, path);
    close(fd);
    return doing ? -1 : 0;
}
