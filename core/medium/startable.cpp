#include "startable.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

const char *const startScript = "etc/init.d/rcS";

} // namespace

int statInRoot(int rootFd, const char *path, struct stat &st) {
    PathEntry entry;
    if (resolvePath(rootFd, path, ResolveRules(), entry) != 0) return -1;
    return fstatat(entry.dir.get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
}

bool imageCanStart(const eString &location) {
    if (location.empty()) return true;
    // chroot follows the location as a path: so does this open.
    Fd root(open(location.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) return false;
    struct stat st;
    return statInRoot(root.get(), startScript, st) == 0 && S_ISREG(st.st_mode) &&
           (st.st_mode & 0111);
}
