#include "resolvepath.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>

namespace {

int fail(int error) {
    errno = error;
    return -1;
}

// The names of `text`, pushed so that the first comes off the back first;
// empty names and "." change nothing and are left out.
void pushNames(const eString &text, std::vector<eString> &pending) {
    size_t end = text.size();
    while (end > 0) {
        size_t slash = text.rfind('/', end - 1);
        size_t begin = slash == std::string::npos ? 0 : slash + 1;
        if (end > begin && text.compare(begin, end - begin, ".") != 0)
            pending.emplace_back(text, begin, end - begin);
        if (slash == std::string::npos) break;
        end = slash;
    }
}

// A path that ends in "/" or "/." names a folder, as the kernel reads it.
bool endsAsFolder(const eString &text) {
    if (text.empty()) return false;
    if (text.back() == '/') return true;
    return text.back() == '.' && (text.size() == 1 || text[text.size() - 2] == '/');
}

} // namespace

PathResolver::PathResolver(int root, const eString &path, const ResolveRules &rules)
    : root(root), path(path), rules(rules) {}

int PathResolver::toRoot() {
    at.reset(fcntl(root, F_DUPFD_CLOEXEC, 0));
    trail.clear();
    return at.valid() ? 0 : -1;
}

void PathResolver::push(const eString &text) {
    // Only what ends the whole path decides what its last name must be.
    if (pending.empty() && endsAsFolder(text)) wantFolder = true;
    pushNames(text, pending);
}

// An absolute path or link target: from the root again, by the rules.
int PathResolver::absolute(const eString &text) {
    eString rest = text;
    if (!rules.absoluteFromRoot && !belowMountPoint(rules.rootPath, text, rest)) return fail(EXDEV);
    if (toRoot() != 0) return -1;
    push(rest);
    return 0;
}

int PathResolver::begin() {
    begun = true;
    if (path.size() >= PATH_MAX) return fail(ENAMETOOLONG);
    struct stat st;
    if (fstat(root, &st) != 0) return -1;
    if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR);
    rootId = DirId{st.st_dev, st.st_ino};
    if (!path.empty() && path[0] == '/') return absolute(path);
    if (toRoot() != 0) return -1;
    push(path);
    return 0;
}

// ".." from the folder the walk stands in: it must reach the folder the
// walk came from. A depth count alone would be fooled by a folder moved up
// while the walk stood in it, and would climb above the root.
int PathResolver::up() {
    if (trail.empty()) return rules.parentOfRootIsRoot ? 1 : fail(EXDEV);
    Fd parent(openat(at.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (!parent.valid() || fstat(parent.get(), &st) != 0) return -1;
    if (!same(st, trail.size() > 1 ? trail[trail.size() - 2] : rootId)) return fail(EXDEV);
    trail.pop_back();
    at = std::move(parent);
    return 1;
}

int PathResolver::done(PathEntry &out, const eString &name) {
    out.dir = std::move(at);
    out.name = name;
    return 0;
}

int PathResolver::step(PathEntry &out) {
    if (!begun) return begin() == 0 ? 1 : -1;
    if (!at.valid()) return fail(EBADF);
    // Everything was taken: the path names the folder the walk stands in.
    if (pending.empty()) return done(out, ".");
    if (++names > resolveNameLimit) return fail(ELOOP);
    const eString name = std::move(pending.back());
    pending.pop_back();
    if (name == "..") return up();
    const bool last = pending.empty();
    if (last && !rules.followLast && !wantFolder) return done(out, name);

    // Opened before it is looked at: what is looked at is what is used.
    Fd next(openat(at.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return last && errno == ENOENT ? done(out, name) : -1;
    struct stat st;
    if (fstat(next.get(), &st) != 0) return -1;
    if (S_ISLNK(st.st_mode)) {
        if (++links > resolveLinkLimit) return fail(ELOOP);
        eString target;
        if (readLinkTarget(next.get(), target, PATH_MAX) != 0) return -1;
        if (target.empty()) return fail(ENOENT);
        // A relative target goes on from the folder the link stands in.
        if (target[0] == '/') return absolute(target) == 0 ? 1 : -1;
        push(target);
        return 1;
    }
    if (last) return wantFolder && !S_ISDIR(st.st_mode) ? fail(ENOTDIR) : done(out, name);
    if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR);
    trail.push_back(DirId{st.st_dev, st.st_ino});
    at = std::move(next);
    return 1;
}

int resolvePath(int root, const eString &path, const ResolveRules &rules, PathEntry &out) {
    PathResolver walk(root, path, rules);
    int result;
    while ((result = walk.step(out)) == 1) {
    }
    return result;
}

int readLinkTarget(int linkFd, eString &target, size_t limit) {
    // Most targets are short; the buffer grows only for those that are not.
    size_t room = std::min<size_t>(256, limit);
    for (;;) {
        target.resize(room);
        ssize_t n = readlinkat(linkFd, "", &target[0], room);
        if (n < 0) return -1;
        if (size_t(n) < room) {
            target.resize(size_t(n));
            return 0;
        }
        if (room >= limit) {
            target.clear();
            return fail(ENAMETOOLONG);
        }
        room = std::min(room * 2, limit);
    }
}

bool belowMountPoint(const eString &mountPoint, const eString &path, eString &relative) {
    size_t length = mountPoint.size();
    while (length > 0 && mountPoint[length - 1] == '/')
        --length;
    if (path.compare(0, length, mountPoint, 0, length) != 0) return false;
    if (path.size() > length && path[length] != '/') return false;
    // A mount point "/" leaves nothing to compare: every absolute path is below.
    if (length == 0 && (path.empty() || path[0] != '/')) return false;
    relative = path.substr(length);
    return true;
}
