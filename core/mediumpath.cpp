#include "mediumpath.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// As many as the kernel follows in one lookup.
const int maxLinks = 40;

eString withoutTrailingSlashes(eString path) {
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    return path;
}

// Pushes the names of `path` so that the first comes off the back first;
// empty names and "." change nothing and are left out.
void pushNames(const eString &path, std::vector<eString> &pending) {
    size_t end = path.size();
    while (end > 0) {
        size_t slash = path.rfind('/', end - 1);
        size_t start = slash == std::string::npos ? 0 : slash + 1;
        eString name = path.substr(start, end - start);
        if (!name.empty() && name != ".") pending.push_back(name);
        if (slash == std::string::npos) break;
        end = slash;
    }
}

int fail(int error) {
    errno = error;
    return -1;
}

} // namespace

void Fd::reset(int f) {
    if (fd >= 0) close(fd);
    fd = f;
}

bool belowMountPoint(const eString &mountPoint, const eString &path, eString &relative) {
    const eString top = withoutTrailingSlashes(mountPoint);
    if (path.compare(0, top.size(), top) != 0) return false;
    if (path.size() > top.size() && path[top.size()] != '/') return false;
    // A mount point "/" leaves nothing to compare: every absolute path is below.
    if (top.empty() && (path.empty() || path[0] != '/')) return false;
    relative = path.substr(top.size());
    return true;
}

Medium::Medium(const eString &given) : mountPoint(withoutTrailingSlashes(given)) {
    if (!given.empty()) root.reset(::open(given.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

int Medium::find(const eString &path, bool followLast, MediumEntry &out) const {
    if (!opened()) return fail(ENOENT);
    eString relative = path;
    if (!path.empty() && path[0] == '/' && !belowMountPoint(mountPoint, path, relative))
        return fail(EXDEV);
    std::vector<eString> pending;
    pushNames(relative, pending);
    Fd at(fcntl(root.get(), F_DUPFD_CLOEXEC, 0));
    if (!at.valid()) return -1;
    // How far below the mount point `at` is: ".." at 0 would leave it.
    size_t depth = 0;
    int links = 0;
    while (!pending.empty()) {
        eString name = pending.back();
        pending.pop_back();
        if (name == "..") {
            if (depth == 0) return fail(EXDEV);
            at.reset(openat(at.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!at.valid()) return -1;
            --depth;
            continue;
        }
        const bool last = pending.empty();
        if (last && !followLast) {
            out.dir = std::move(at);
            out.name = name;
            return 0;
        }
        // Opened before it is looked at: what is looked at is what is used.
        Fd next(openat(at.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        if (!next.valid()) {
            if (last && errno == ENOENT) {
                out.dir = std::move(at);
                out.name = name;
                return 0;
            }
            return -1;
        }
        if (fstat(next.get(), &st) != 0) return -1;
        if (S_ISLNK(st.st_mode)) {
            if (++links > maxLinks) return fail(ELOOP);
            char target[PATH_MAX];
            ssize_t n = readlinkat(next.get(), "", target, sizeof target - 1);
            if (n <= 0) return n == 0 ? fail(ENOENT) : -1;
            eString to(target, size_t(n));
            if (to[0] == '/') {
                eString rest;
                if (!belowMountPoint(mountPoint, to, rest)) return fail(EXDEV);
                at.reset(fcntl(root.get(), F_DUPFD_CLOEXEC, 0));
                if (!at.valid()) return -1;
                depth = 0;
                to = rest;
            }
            // Relative targets go on from the folder the link stands in.
            pushNames(to, pending);
            continue;
        }
        if (last) {
            out.dir = std::move(at);
            out.name = name;
            return 0;
        }
        if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR);
        at = std::move(next);
        ++depth;
    }
    // Everything was consumed by "..": the path names a folder itself.
    out.dir = std::move(at);
    out.name = ".";
    return 0;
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
    struct stat st;
    // A device can act on its own when opened: looked at by its name first.
    if (fstatat(entry.dir.get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (!S_ISREG(st.st_mode)) return fail(EINVAL);
    Fd fd(openat(entry.dir.get(), entry.name.c_str(),
                 O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) return -1;
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(EINVAL);
    fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return fd.release();
}
