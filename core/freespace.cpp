#include "freespace.h"

#include <sys/vfs.h>

bool freeSpaceKiB(const eString &path, long long &kib) {
    kib = 0;
    struct statfs st;
    if (path.empty() || statfs(path.c_str(), &st) != 0) return false;
    // The block size is divided first: blocks below 1 KiB count as nothing.
    kib = (long long)st.f_bavail * (long long)(st.f_bsize / 1024);
    return true;
}
