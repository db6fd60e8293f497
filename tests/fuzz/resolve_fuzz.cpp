// The walk for paths below a root. The input's first line is the path; each
// further line "NAME=TARGET" makes a link (at most 16) in the medium's root
// or in one of its folders "d", "d/e", "d/e/f". Under the chroot rule the
// walk must find what the kernel finds when told to resolve in that root
// (openat2 with RESOLVE_IN_ROOT); under the medium's rule whatever it finds
// must lie below the root, and where no absolute name is involved it must
// find what the kernel finds beneath the root (RESOLVE_BENEATH).
#include "fuzzfile.h"
#include "resolvepath.h"
#include "sandbox.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const std::string medium = "/var/mnt/usb";

struct Found {
    int error = 0; // 0: found
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
};

Found ours(int root, const std::string &path, const ResolveRules &rules, int &dir) {
    Found f;
    PathEntry entry;
    if (resolvePath(root, path, rules, entry) != 0) {
        f.error = errno;
        return f;
    }
    if (entry.name.empty() || entry.name.find('/') != std::string::npos || entry.name == "..")
        abort();
    struct stat st;
    if (fstatat(entry.dir.get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        f.exists = true;
        f.dev = st.st_dev;
        f.ino = st.st_ino;
    } else {
        // A last name that is not there is found, as a name: opening it
        // would say ENOENT, as the kernel does.
        f.error = ENOENT;
    }
    dir = entry.dir.release();
    return f;
}

// The kernel's answer; false when it has no openat2.
bool kernels(int root, const std::string &path, unsigned long long resolve, Found &f) {
    open_how how = {};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = resolve;
    int fd = int(syscall(SYS_openat2, root, path.c_str(), &how, sizeof how));
    if (fd < 0 && (errno == ENOSYS || errno == EAGAIN)) return false;
    if (fd < 0) {
        f.error = errno;
        return true;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) abort();
    f.exists = true;
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    close(fd);
    return true;
}

void expectSame(const Found &walk, const Found &kernel) {
    if (walk.error != kernel.error) abort();
    if (walk.error == 0 &&
        (walk.exists != kernel.exists || walk.dev != kernel.dev || walk.ino != kernel.ino))
        abort();
}

// The folder `dir` is the root or lies below it.
void expectBelow(int dir, const struct stat &rootSt) {
    Fd climbing(dir);
    for (int depth = 0;; ++depth) {
        struct stat st;
        if (depth > 1000 || fstat(climbing.get(), &st) != 0) abort();
        if (st.st_dev == rootSt.st_dev && st.st_ino == rootSt.st_ino) return;
        Fd up(openat(climbing.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat upSt;
        if (!up.valid() || fstat(up.get(), &upSt) != 0) abort();
        // The top of the tree without passing the root: off the medium.
        if (upSt.st_dev == st.st_dev && upSt.st_ino == st.st_ino) abort();
        climbing = std::move(up);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    requirePrivateRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    sandbox::wipe();
    sandbox::makeDirs(medium + "/d/e/f");
    putFile(medium + "/d/file", "on the medium");
    putFile("/var/mnt/usb2/x/file", "another medium");
    putFile("/var/tuxbox/file", "the flash");

    std::string input(reinterpret_cast<const char *>(data), size);
    size_t end = input.find('\n');
    const std::string path = input.substr(0, end);
    if (path.find('\0') != std::string::npos) return 0;
    bool absolute = !path.empty() && path[0] == '/';
    int links = 0;
    while (end != std::string::npos && links < 16) {
        size_t begin = end + 1;
        end = input.find('\n', begin);
        std::string line = input.substr(begin, end == std::string::npos ? end : end - begin);
        size_t equals = line.find('=');
        if (equals == std::string::npos || line.find('\0') != std::string::npos) continue;
        std::string name = line.substr(0, equals), target = line.substr(equals + 1);
        size_t slash = name.rfind('/');
        std::string folder = slash == std::string::npos ? "" : name.substr(0, slash);
        std::string own = name.substr(slash == std::string::npos ? 0 : slash + 1);
        if (own.empty() || own == "." || own == ".." ||
            !(folder.empty() || folder == "d" || folder == "d/e" || folder == "d/e/f"))
            continue;
        if (symlink(target.c_str(), (medium + "/" + name).c_str()) == 0) {
            ++links;
            if (!target.empty() && target[0] == '/') absolute = true;
        }
    }

    Fd root(open(medium.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat rootSt;
    if (!root.valid() || fstat(root.get(), &rootSt) != 0) abort();
    // The kernel takes "" for no path at all; the walk for the root itself.
    const bool comparable = !path.empty();

    ResolveRules chroot;
    int dir = -1;
    Found walk = ours(root.get(), path, chroot, dir);
    if (dir >= 0) expectBelow(dir, rootSt);
    Found kernel;
    if (comparable && kernels(root.get(), path, RESOLVE_IN_ROOT, kernel)) expectSame(walk, kernel);

    ResolveRules onMedium;
    onMedium.absoluteFromRoot = false;
    onMedium.rootPath = medium;
    onMedium.parentOfRootIsRoot = false;
    dir = -1;
    walk = ours(root.get(), path, onMedium, dir);
    if (dir >= 0) expectBelow(dir, rootSt);
    kernel = Found();
    if (comparable && !absolute && kernels(root.get(), path, RESOLVE_BENEATH, kernel))
        expectSame(walk, kernel);
    return 0;
}
