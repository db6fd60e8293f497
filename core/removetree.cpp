#include "removetree.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

bool mountRootAt(int dirFd, const char *name) {
#ifdef STATX_ATTR_MOUNT_ROOT
    struct statx stx;
    if (statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &stx) == 0)
        return (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
               (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
#endif
    (void)dirFd;
    (void)name;
    return false;
}

namespace {

int removeEntry(int dirFd, const char *name, dev_t device);

// Empties the open directory; the descriptor is closed. -1 when anything
// stayed in it.
int emptyDirectory(int fd, dev_t device) {
    DIR *dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return -1;
    }
    int result = 0;
    // Entries are removed while the listing runs; a second pass catches any
    // the listing may have stepped over, and stops once nothing goes.
    for (bool removed = true; removed;) {
        removed = false;
        bool left = false;
        rewinddir(dir);
        while (dirent *entry = readdir(dir)) {
            if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
            if (removeEntry(dirfd(dir), entry->d_name, device) == 0)
                removed = true;
            else
                left = true;
        }
        result = left ? -1 : 0;
        if (!left) break;
    }
    closedir(dir);
    return result;
}

int removeEntry(int dirFd, const char *name, dev_t device) {
    struct stat st;
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : -1;
    if (!S_ISDIR(st.st_mode)) return unlinkat(dirFd, name, 0) == 0 || errno == ENOENT ? 0 : -1;
    // A bind mount from the same file system keeps st_dev: the kernel's own
    // mark of a mount's root is asked as well.
    if (st.st_dev != device || mountRootAt(dirFd, name)) return -1;
    int fd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    // Whatever was opened must be the directory looked at: something
    // mounted or swapped in between is not entered.
    struct stat opened;
    if (fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        close(fd);
        return -1;
    }
    if (emptyDirectory(fd, device) != 0) return -1;
    return unlinkat(dirFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT ? 0 : -1;
}

} // namespace

int removeTree(const char *path) {
    std::string whole(path);
    while (whole.size() > 1 && whole.back() == '/')
        whole.pop_back();
    size_t slash = whole.rfind('/');
    std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : whole.substr(0, slash);
    std::string name = slash == std::string::npos ? whole : whole.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return -1;

    int parentFd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) return errno == ENOENT ? 0 : -1;
    struct stat parentStat;
    int result = -1;
    // The tree must lie on the file system of the directory that holds it:
    // a mount point at `path` itself is another file system's root.
    if (fstat(parentFd, &parentStat) == 0) result = removeEntry(parentFd, name.c_str(), parentStat.st_dev);
    close(parentFd);
    return result;
}
