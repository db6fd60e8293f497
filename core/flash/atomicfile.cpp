/*
 * Replaces flash files by writing a full copy under a temporary name beside the target, flushing
 * it, renaming it over the target and then flushing the folder. replaceFile lets mkstemp name the
 * temporary, while replaceFileAt names it with randomTail and first sweeps away temporaries an
 * earlier cut left. Both kinds of name are the target's name, tempTag and six characters, which is
 * how the sweep recognises them.
 */
#include "atomicfile.h"

#include "folderlisting.h"
#include "mediumfile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The descriptor is closed even when fsync failed, so no path leaks it; -1 when either step
// failed.
int flushAndClose(int fd) {
    int result = fsync(fd);
    if (close(fd) != 0) result = -1;
    return result == 0 ? 0 : -1;
}

} // namespace

// For example "/var/x.conf" gives "/var", "/x.conf" gives "/" and "x.conf" gives ".".
eString directoryOf(const eString &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

int flushDirectory(const eString &dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 ? -1 : flushAndClose(fd);
}

int flushFolderAt(int dir) {
    // fsync on a descriptor made with O_PATH fails: the folder is opened
    // again for reading.
    int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 ? -1 : flushAndClose(fd);
}

int flushRenameAt(int first, int second) {
    int result = flushFolderAt(first);
    struct stat a, b;
    // The same device and inode mean one folder, so the second flush is skipped and the first
    // one's result stands.
    if (fstat(first, &a) == 0 && fstat(second, &b) == 0 && a.st_dev == b.st_dev &&
        a.st_ino == b.st_ino)
        return result;
    return flushFolderAt(second) == 0 ? result : -1;
}

bool writeAll(int fd, const char *p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

// The temporary file is the file's name, this tag and six random characters.
const char tempTag[] = ".new-";
// The same count as the "XXXXXX" that mkstemp fills in replaceFile, so the sweep finds temporaries
// from either function.
const size_t tempRandomLength = 6;

namespace {

// Six letters from the clock and a counter: what mkstemp does, at a folder.
eString randomTail() {
    static unsigned counter;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // The counter makes two calls in the same nanosecond differ; each letter is v modulo 62 before
    // v is divided by 62.
    unsigned long v =
        (unsigned long)now.tv_nsec ^ ((unsigned long)getpid() << 16) ^ ++counter * 7919;
    const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    eString tail;
    for (size_t i = 0; i < tempRandomLength; ++i, v /= 62)
        tail += letters[v % 62];
    return tail;
}

// The new file's bytes and mode, on the medium before it may take the old
// one's name; the descriptor is closed either way.
bool fillAndClose(int fd, const eString &bytes, unsigned mode) {
    // The chain stops at the first failure, but close below always runs.
    bool ok = writeAll(fd, bytes.data(), bytes.size()) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    return close(fd) == 0 && ok;
}

void removeStaleReplacementsAt(int dirFd, const eString &name) {
    const eString prefix = name + tempTag;
    DIR *dir = listingAt(dirFd);
    if (!dir) return;
    while (dirent *entry = readdir(dir)) {
        const char *entryName = entry->d_name;
        // Only the exact length counts: for "a.conf" the sweep removes "a.conf.new-Ab3xYz" but not
        // "a.conf.new-" or a longer name.
        if (strncmp(entryName, prefix.c_str(), prefix.size()) == 0 &&
            strlen(entryName) == prefix.size() + tempRandomLength)
            unlinkat(dirfd(dir), entryName, 0);
    }
    closedir(dir);
}

} // namespace

int replaceFile(const eString &path, const eString &bytes, unsigned mode) {
    eString temp = path + tempTag + "XXXXXX";
    // mkstemp fills the six X's in place and makes the file with mode 0600, in the target's folder
    // so the rename stays on one file system.
    int fd = mkstemp(&temp[0]);
    if (fd < 0) return -1;
    if (!fillAndClose(fd, bytes, mode) || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return -1;
    }
    // Until the folder is flushed a cut can still bring the old file back:
    // not done yet.
    return flushDirectory(directoryOf(path));
}

eString replacementTarget(const eString &path) {
    struct stat st;
    // A missing file may be made under its own name; any other lstat failure gives "".
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? path : eString();
    if (S_ISREG(st.st_mode)) return path;
    if (!S_ISLNK(st.st_mode)) return eString();
    char target[PATH_MAX];
    // realpath follows every link in the chain, so a dangling or looping link fails here.
    if (!realpath(path.c_str(), target) || stat(target, &st) != 0 || !S_ISREG(st.st_mode))
        return eString();
    return target;
}

bool fileHolds(const eString &path, const eString &bytes) {
    int fd = openRegularFile(path.c_str());
    if (fd < 0) return false;
    struct stat st;
    // Differing sizes settle it before any read; a read that ends early or a differing chunk also
    // clears it.
    bool same = fstat(fd, &st) == 0 && size_t(st.st_size) == bytes.size();
    size_t at = 0;
    char buf[4096];
    while (same && at < bytes.size()) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || bytes.compare(at, size_t(n), buf, size_t(n)) != 0)
            same = false;
        else
            at += size_t(n);
    }
    close(fd);
    return same;
}

void removeStaleReplacements(const eString &path) {
    size_t slash = path.rfind('/');
    int dir = open(directoryOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    removeStaleReplacementsAt(dir, path.substr(slash == std::string::npos ? 0 : slash + 1));
    close(dir);
}

int replaceFileAt(int dir, const eString &name, const eString &bytes, unsigned mode) {
    removeStaleReplacementsAt(dir, name);
    eString temp;
    int fd = -1;
    // Only a name already taken is retried, up to 100 times; any other openat failure ends at
    // once.
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
        temp = name + tempTag + randomTail();
        // O_EXCL with O_NOFOLLOW means nothing already under the name, link or not, is opened;
        // 0600 holds until fillAndClose sets the mode.
        fd = openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return -1;
    }
    if (fd < 0) return -1;
    if (!fillAndClose(fd, bytes, mode) || renameat(dir, temp.c_str(), dir, name.c_str()) != 0) {
        unlinkat(dir, temp.c_str(), 0);
        return -1;
    }
    return flushFolderAt(dir);
}
