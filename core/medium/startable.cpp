/*
 * Checks an image folder against the startNeeds table. startLack opens the location, then asks
 * startNeedPath for each row in order, stopping at the first row none of whose paths qualifies.
 * statInRoot resolves each path inside that root by the default rules before looking at it.
 */
#include "startable.h"

#include <fcntl.h>
#include <unistd.h>

const StartNeed startNeeds[startNeedCount] = {
    {startLacksScript, false, {"etc/init.d/rcS"}, "no executable etc/init.d/rcS"},
    {startLacksShell, false, {"bin/sh"}, "no executable /bin/sh"},
    {startLacksDev, true, {"dev"}, "no /dev folder"},
    {startLacksMount,
     false,
     {"bin/mount", "sbin/mount", "usr/bin/mount", "usr/sbin/mount"},
     "no executable mount in /bin, /sbin, /usr/bin or /usr/sbin"},
};

const StartNeed *startNeedFor(int lack) {
    for (const StartNeed &need : startNeeds)
        if (need.lack == lack) return &need;
    return nullptr;
}

const char *startNeedPath(int rootFd, const StartNeed &need) {
    for (const char *path : need.paths) {
        struct stat st;
        // Rows with fewer than four paths have their remaining entries zero-initialised, so a null
        // path is skipped.
        if (!path || statInRoot(rootFd, path, st) != 0) continue;
        // Reads as folder ? S_ISDIR : (S_ISREG and any of the three execute bits set).
        if (need.folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode) && (st.st_mode & 0111))
            return path;
    }
    return nullptr;
}

int statInRoot(int rootFd, const char *path, struct stat &st) {
    PathEntry entry;
    if (resolvePath(rootFd, path, ResolveRules(), entry) != 0) return -1;
    // A missing last name still resolves, and fails here with ENOENT; AT_SYMLINK_NOFOLLOW leaves a
    // link swapped in after the walk unfollowed.
    return fstatat(entry.dir.get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
}

bool startNeedFound(int rootFd, int lack) {
    const StartNeed *need = startNeedFor(lack);
    return need && startNeedPath(rootFd, *need);
}

int startLack(const eString &location) {
    if (location.empty()) return startLacksNothing;
    // chroot follows the location as a path: so does this open.
    Fd root(open(location.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) return startLacksFolder;
    for (const StartNeed &need : startNeeds)
        if (!startNeedPath(root.get(), need)) return need.lack;
    return startLacksNothing;
}

bool imageCanStart(const eString &location) {
    return startLack(location) == startLacksNothing;
}

const char *startLackText(int lack) {
    if (lack == startLacksFolder) return "its folder cannot be entered";
    const StartNeed *need = startNeedFor(lack);
    // startLacksNothing has no row and gets "".
    return need ? need->text : "";
}
