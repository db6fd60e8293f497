/*
 * Measures space in two ways: statfs gives the free room, and a walk over directory descriptors
 * gives what a tree occupies. bytesHeld resolves the path through the Medium and checks that it
 * lies on the same device as the root. It then hands the opened folder to held, which goes deeper
 * with openat, so no path is looked up by name twice.
 */
#include "freespace.h"

#include "mediumfile.h"
#include "mediumpath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

const int deepest = 64;

// Owns dir and closes it on both paths, either directly or through closedir. Entries on another
// device are skipped, so nothing inside a mount is counted.
long long held(int dir, dev_t device, int depth) {
    long long bytes = 0;
    DIR *listing = fdopendir(dir);
    if (!listing) {
        close(dir);
        return 0;
    }
    while (dirent *e = readdir(listing)) {
        if (isSelfOrParent(e->d_name)) continue;
        struct stat st;
        if (fstatat(dirfd(listing), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            st.st_dev != device)
            continue;
        // st_blocks counts 512-byte units whatever the file system's block size: 8 units give 4096
        // bytes, and a sparse file counts only what it allocates.
        bytes += (long long)st.st_blocks * 512;
        if (S_ISDIR(st.st_mode) && depth < deepest) {
            int sub =
                openat(dirfd(listing), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) bytes += held(sub, device, depth + 1);
        }
    }
    closedir(listing);
    return bytes;
}

} // namespace

bool freeSpaceKiB(const eString &path, long long &kib) {
    kib = 0;
    struct statfs st;
    if (path.empty() || statfs(path.c_str(), &st) != 0) return false;
    // The block size is divided first: blocks below 1 KiB count as nothing.
    kib = (long long)st.f_bavail * (long long)(st.f_bsize / 1024);
    return true;
}

bool freeSpaceBytes(const eString &path, long long &bytes, long long &blockSize) {
    bytes = blockSize = 0;
    struct statfs st;
    if (path.empty() || statfs(path.c_str(), &st) != 0) return false;
    bytes = (long long)st.f_bavail * (long long)st.f_bsize;
    blockSize = (long long)st.f_bsize;
    return true;
}

long long bytesHeld(const Medium &medium, const eString &path) {
    MediumEntry entry;
    if (medium.find(path, false, entry) != 0) return 0;
    struct stat top, st;
    // An entry that is itself a mount point fails the device check and counts 0.
    if (fstat(medium.root.get(), &top) != 0 ||
        fstatat(entry.dir.get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        st.st_dev != top.st_dev)
        return 0;
    long long bytes = (long long)st.st_blocks * 512;
    if (!S_ISDIR(st.st_mode)) return bytes;
    int dir = openat(entry.dir.get(), entry.name.c_str(),
                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return dir < 0 ? bytes : bytes + held(dir, top.st_dev, 1);
}
