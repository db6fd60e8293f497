#include "mediumpath.h"

#include "mediumfile.h"

#include <cerrno>
#include <fcntl.h>

Medium::Medium(const eString &given) : mountPoint(given) {
    while (!mountPoint.empty() && mountPoint.back() == '/')
        mountPoint.pop_back();
    if (!given.empty()) root.reset(::open(given.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

int Medium::find(const eString &path, bool followLast, MediumEntry &out) const {
    if (!opened()) {
        errno = ENOENT;
        return -1;
    }
    ResolveRules rules;
    rules.absoluteFromRoot = false;
    rules.rootPath = mountPoint;
    rules.parentOfRootIsRoot = false;
    rules.followLast = followLast;
    return resolvePath(root.get(), path, rules, out);
}

int Medium::open(const eString &path, int flags, mode_t mode) const {
    MediumEntry entry;
    if (find(path, true, entry) != 0) return -1;
    return openat(entry.dir.get(), entry.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                  mode);
}

int Medium::openFile(const eString &path) const {
    MediumEntry entry;
    if (find(path, true, entry) != 0) return -1;
    return openRegularAt(entry.dir.get(), entry.name.c_str());
}
