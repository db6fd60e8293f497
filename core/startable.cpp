#include "startable.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char *const startScript = "etc/init.d/rcS";

struct DirId {
    dev_t dev;
    ino_t ino;
};

bool sameDir(const struct stat &st, const DirId &id) {
    return st.st_dev == id.dev && st.st_ino == id.ino;
}

int fail(int error) {
    errno = error;
    return -1;
}

bool refuse(int error) {
    errno = error;
    return false;
}

// No path the kernel takes goes deeper than this many folders; a chain of
// links could, and each folder walked through is remembered.
constexpr size_t deepest = PATH_MAX / 2;

// The folder the walk stands in: its descriptor and the folders that lead
// down to it from the root, whose identities ".." is checked against.
class Walk {
  public:
    explicit Walk(int rootFd) : root(rootFd) {}
    ~Walk() { leave(); }
    Walk(const Walk &) = delete;
    Walk &operator=(const Walk &) = delete;

    bool start() {
        struct stat st;
        if (fstat(root, &st) != 0) return false;
        if (!S_ISDIR(st.st_mode)) return refuse(ENOTDIR);
        rootId = DirId{st.st_dev, st.st_ino};
        return true;
    }
    int fd() const { return cur >= 0 ? cur : root; }
    void toRoot() {
        leave();
        trail.clear();
    }
    // Steps into the folder `name` of the current one, never through a link.
    bool down(const char *name) {
        if (trail.size() >= deepest) return refuse(ENAMETOOLONG);
        int next = openat(fd(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return false;
        struct stat st;
        if (fstat(next, &st) != 0) {
            close(next);
            return false;
        }
        leave();
        cur = next;
        trail.push_back(DirId{st.st_dev, st.st_ino});
        return true;
    }
    // ".." as chroot sees it: at the root it stays there. The folder above
    // must be the one the walk came from; a folder moved out of the root
    // meanwhile would lead elsewhere.
    bool up() {
        if (trail.empty()) return true;
        int next = openat(fd(), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return false;
        struct stat st;
        const DirId &above = trail.size() > 1 ? trail[trail.size() - 2] : rootId;
        if (fstat(next, &st) != 0 || !sameDir(st, above)) {
            close(next);
            return refuse(EXDEV);
        }
        trail.pop_back();
        leave();
        if (!trail.empty())
            cur = next;
        else
            close(next);
        return true;
    }
    // The status of the current folder itself.
    int here(struct stat &st) const { return fstat(fd(), &st); }

  private:
    int root;
    int cur = -1;
    DirId rootId{};
    std::vector<DirId> trail;

    void leave() {
        if (cur >= 0) close(cur);
        cur = -1;
    }
};

// Takes the next component off the front of `rest`; false when none is left.
bool nextComponent(std::string &rest, std::string &name) {
    size_t begin = rest.find_first_not_of('/');
    if (begin == std::string::npos) {
        rest.clear();
        return false;
    }
    size_t end = rest.find('/', begin);
    if (end == std::string::npos) end = rest.size();
    name.assign(rest, begin, end - begin);
    rest.erase(0, end);
    return true;
}

bool onlySlashes(const std::string &rest) {
    return rest.find_first_not_of('/') == std::string::npos;
}

} // namespace

int statInRoot(int rootFd, const char *path, struct stat &st) {
    Walk walk(rootFd);
    if (!walk.start()) return -1;
    std::string rest = path;
    if (rest.size() >= PATH_MAX) return fail(ENAMETOOLONG);
    std::string name;
    int hops = 0;
    while (nextComponent(rest, name)) {
        if (name == ".") continue;
        if (name == "..") {
            if (!walk.up()) return -1;
            continue;
        }
        if (fstatat(walk.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
        if (S_ISLNK(st.st_mode)) {
            if (++hops > rootLinkHops) return fail(ELOOP);
            // A link's target can be as long as a path; more than that the
            // kernel would not resolve either.
            char target[PATH_MAX];
            ssize_t n = readlinkat(walk.fd(), name.c_str(), target, sizeof target);
            if (n < 0) return -1;
            if (n == 0 || size_t(n) >= sizeof target) return fail(n == 0 ? ENOENT : ENAMETOOLONG);
            if (size_t(n) + rest.size() >= PATH_MAX) return fail(ENAMETOOLONG);
            // What is left of the path follows the target (it begins with
            // "/" or is empty, so a link in the last component stays last).
            rest.insert(0, target, size_t(n));
            if (target[0] == '/') walk.toRoot();
            continue;
        }
        if (onlySlashes(rest)) {
            // The last component: its own status. A trailing "/" asks for a
            // folder, as it does of the kernel.
            if (!rest.empty() && !S_ISDIR(st.st_mode)) return fail(ENOTDIR);
            return 0;
        }
        if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR);
        if (!walk.down(name.c_str())) return -1;
    }
    // The path ended in the folder the walk stands in ("", ".", "..", "/").
    return walk.here(st);
}

bool imageCanStart(const eString &location) {
    if (location.empty()) return true;
    // chroot follows the location as a path: so does this open.
    int root = open(location.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (root < 0) return false;
    struct stat st;
    bool can = statInRoot(root, startScript, st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111);
    close(root);
    return can;
}
