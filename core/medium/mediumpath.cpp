/*
 * Turns paths on a medium into a folder and a name through resolvePath, starting from a descriptor
 * for the mount point, so that links and ".." stay below it. openBoxFile sends a box path to the
 * medium it lies under, or else to a plain regular-file open. find(), open() and openFile() fail
 * with ENOENT until the constructor has opened the root.
 */
#include "mediumpath.h"

#include "boxpaths.h"
#include "mediumfile.h"

#include <cerrno>
#include <fcntl.h>

namespace {

// The next name of `path` from `at` on, skipping empty names and "." as the
// kernel does; "" at the end.
eString nextName(const eString &path, size_t &at) {
    while (at < path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        eString name = path.substr(at, end - at);
        at = end < path.size() ? end + 1 : end;
        // Example: "a//./b" gives "a", then "b", then "".
        if (!name.empty() && name != ".") return name;
    }
    return eString();
}

// Whether `path` names something below `mountPoint`, compared name by name
// ("/var//mnt/./usb/x" lies below "/var/mnt/usb"); `rest` is what follows.
bool below(const eString &path, const eString &mountPoint, eString &rest) {
    if (path.empty() || path[0] != '/') return false;
    size_t at = 0, mountAt = 0;
    for (eString want = nextName(mountPoint, mountAt); !want.empty();
         want = nextName(mountPoint, mountAt))
        if (nextName(path, at) != want) return false;
    at = path.find_first_not_of('/', at);
    rest = at == std::string::npos ? eString() : path.substr(at);
    return !rest.empty();
}

} // namespace

Medium::Medium(const eString &given) : mountPoint(given) {
    // "/" becomes "", the form rootPath gets, while the open below still uses `given` as written.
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

int openBoxFile(const eString &path) {
    for (const char *mountPoint : boxpath::media) {
        eString rest;
        // The first medium in the list that holds the path wins, and `rest` is relative, so find()
        // resolves it from that medium's root.
        if (below(path, mountPoint, rest)) return Medium(mountPoint).openFile(rest);
    }
    return openRegularFile(path.c_str());
}
