/*
 * Moves the test process into a private mount and pid namespace whose root is a fresh tmpfs, with
 * the host's system folders bound in read-only and the repository and build tree writable. enter
 * must come first: it records in g_active whether the root was made, and wipe and the fixtures'
 * SetUp do nothing, or skip, without it. Between tests wipe empties the writable folders, sparing
 * the repository and build tree wherever they lie. File helpers and the emulator command line
 * serve the tests themselves.
 */
#include "sandbox.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace sandbox {

namespace {

bool g_active = false;
// Says why enter failed; fail overwrites it with the failed call and its errno text.
std::string g_reason = "not entered";

bool fail(const char *what) {
    g_reason = std::string(what) + ": " + strerror(errno);
    return false;
}

// Calls mkdir on every prefix ending before a '/' and on the whole path, ignoring errors: "/a/b"
// makes "/a", then "/a/b".
void mkdirs(const std::string &path) {
    for (size_t i = 1; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
}

// Shows a host directory or file inside the new root at the same place.
bool bindHost(const std::string &root, const std::string &path, bool readOnly) {
    struct stat st;
    // A host path that does not exist is skipped, not an error, so absent folders such as
    // "/libx32" cost nothing.
    if (lstat(path.c_str(), &st) != 0) return true;
    std::string target = root + path;
    if (S_ISLNK(st.st_mode)) {
        char link[4096];
        ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
        if (n >= 0) {
            link[n] = 0;
            mkdirs(target.substr(0, target.rfind('/')));
            // An existing link at the target counts as done.
            return symlink(link, target.c_str()) == 0 || errno == EEXIST || fail("symlink");
        }
        // Under the emulator of a cross build, readlink may see the library
        // prefix's folder where lstat saw the host's link: bind what the
        // link leads to instead.
        if (errno != EINVAL || stat(path.c_str(), &st) != 0) return fail("readlink");
    }
    // A bind mount needs an existing target of the same kind: a folder, or an empty file made for
    // it.
    if (S_ISDIR(st.st_mode)) {
        mkdirs(target);
    } else {
        mkdirs(target.substr(0, target.rfind('/')));
        int fd = open(target.c_str(), O_CREAT | O_WRONLY, 0644);
        if (fd >= 0) close(fd);
    }
    if (mount(path.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
        return fail(("bind " + path).c_str());
    // The first bind ignores read-only, so it takes a second, remounting call.
    if (readOnly && mount(nullptr, target.c_str(), nullptr,
                          MS_BIND | MS_REMOUNT | MS_RDONLY | MS_REC, nullptr) != 0)
        return fail(("read-only " + path).c_str());
    return true;
}

bool enterRoot() {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return fail("getcwd");
    // A new pid namespace holds only children made afterwards, hence the fork below.
    if (unshare(CLONE_NEWNS | CLONE_NEWPID) != 0) return fail("unshare");

    // The first child is pid 1 of the new namespace; the parent only passes
    // its exit status on.
    pid_t child = fork();
    if (child < 0) return fail("fork");
    if (child > 0) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        // A child killed by a signal gives 128 plus its number, as a shell reports it: SIGKILL
        // gives 137.
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    // As pid 1 of its namespace the test ignores the signals it sends
    // itself (an abort, under the emulator, may then never end): when ctest
    // gives up on the test and kills the parent, the test goes with it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);

    // Private propagation keeps the mounts below from reaching the host's namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return fail("private /");
    std::string root = binaryDir() + "/.sandbox-root";
    mkdirs(root);
    if (mount("sandbox", root.c_str(), "tmpfs", 0, "mode=0755") != 0) return fail("tmpfs root");
    for (const char *dir :
         {"/usr", "/etc", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32", "/opt"})
        if (!bindHost(root, dir, true)) return false;
    for (const char *dir : {"/tmp", "/var", "/dev", "/share", "/root", "/proc"})
        mkdirs(root + dir);
    // World-writable and sticky, as "/tmp" is on a host.
    chmod((root + "/tmp").c_str(), 01777);
    for (const char *dev : {"/dev/null", "/dev/zero", "/dev/urandom", "/dev/random"})
        if (!bindHost(root, dev, false)) return false;
    if (!bindHost(root, sourceDir(), false) || !bindHost(root, binaryDir(), false)) return false;
    if (chroot(root.c_str()) != 0) return fail("chroot");
    // Mounted after chroot, so it shows the new pid namespace.
    if (mount("proc", "/proc", "proc", 0, nullptr) != 0) return fail("proc");
    // getcwd ran before chroot; that path exists inside only when it lies in a bound folder, else
    // "/" is used.
    if (chdir(cwd) != 0 && chdir("/") != 0) return fail("chdir");
    setenv("HOME", "/root", 1);
    setenv("TMPDIR", "/tmp", 1);
    return true;
}

// The repository and the build tree are the host's own, bound into the
// private root: wiping must never reach into them, even when they lie under
// "/tmp".
bool isRepository(const std::string &path) {
    return path == sourceDir() || path == binaryDir();
}
bool holdsRepository(const std::string &path) {
    // The trailing '/' keeps "/tmp/ab" from counting as holding "/tmp/abc".
    const std::string inside = path + "/";
    return sourceDir().compare(0, inside.size(), inside) == 0 ||
           binaryDir().compare(0, inside.size(), inside) == 0;
}

void emptyDir(const std::string &dir, bool removeSelf) {
    DIR *d = opendir(dir.c_str());
    if (d) {
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            std::string path = dir + "/" + name;
            struct stat st;
            if (isRepository(path)) continue;
            // A folder above the repository or build tree is emptied but kept, and descent stops
            // at those two.
            if (holdsRepository(path)) {
                emptyDir(path, false);
            } else if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                // A test's own mount (the flash at "/tmp/jffs2", say) goes
                // before its folder is emptied.
                umount2(path.c_str(), MNT_DETACH);
                emptyDir(path, true);
            } else {
                unlink(path.c_str());
            }
        }
        closedir(d);
    }
    if (removeSelf) rmdir(dir.c_str());
}

} // namespace

bool enter() {
    g_active = enterRoot();
    if (!g_active)
        fprintf(stderr, "[sandbox] no private root: %s; box tests skip\n", g_reason.c_str());
    return g_active;
}

bool active() {
    return g_active;
}

void wipe() {
    if (!g_active) return;
    // Detached first, so emptyDir then sees only the folder beneath it.
    umount2("/tmp/jffs2", MNT_DETACH);
    for (const char *dir : {"/tmp", "/var", "/share", "/root"})
        emptyDir(dir, false);
    // Everything in "/dev" but the four bound devices goes, folders with all they hold.
    DIR *d = opendir("/dev");
    if (d) {
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == ".." || name == "null" || name == "zero" ||
                name == "urandom" || name == "random")
                continue;
            std::string path = "/dev/" + name;
            struct stat st;
            if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                emptyDir(path, true);
            else
                unlink(path.c_str());
        }
        closedir(d);
    }
}

bool writeFile(const std::string &path, const std::string &bytes, int mode) {
    makeDirs(path.substr(0, path.rfind('/')));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    // chmod runs after closing, so the mode holds even for a file that already existed; only the
    // stream's state is returned, not chmod's result.
    chmod(path.c_str(), mode);
    return bool(out);
}

// A missing file gives an empty string.
std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

int fileMode(const std::string &path) {
    struct stat st;
    // Follows links; -1 when the path or its target is missing.
    return stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

void makeDirs(const std::string &path) {
    mkdirs(path);
}

void makeStartableImage(const std::string &dir) {
    for (const char *program : {"/etc/init.d/rcS", "/bin/sh", "/bin/mount"})
        writeFile(dir + program, "#!/bin/sh\n", 0755);
    mkdirs(dir + "/dev");
}

bool waitFor(const std::function<bool()> &condition, int seconds) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The condition is tried first, so one that already holds returns at once without sleeping.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string sourceDir() {
    return SANDBOX_SOURCE_DIR;
}

std::string binaryDir() {
    return SANDBOX_BINARY_DIR;
}

std::vector<std::string> programCommand(const std::string &program) {
    // The emulator's command line, its words separated by '|'.
    std::vector<std::string> words;
    // With an empty SANDBOX_EMULATOR only the program remains; "emu|-L|/x" gives emu, -L, /x, then
    // the program.
    std::istringstream emulator(SANDBOX_EMULATOR);
    for (std::string word; std::getline(emulator, word, '|');)
        if (!word.empty()) words.push_back(word);
    words.push_back(program);
    return words;
}

std::string programShellCommand(const std::string &program) {
    // Words are joined by single spaces without quoting.
    std::string line;
    for (const std::string &word : programCommand(program))
        line += (line.empty() ? "" : " ") + word;
    return line;
}

} // namespace sandbox

void SandboxTest::SetUp() {
    if (!sandbox::active()) GTEST_SKIP() << "needs a private mount namespace (run as root)";
    // Every test starts from emptied folders, not from what the last one left.
    sandbox::wipe();
}

void MediumTest::SetUp() {
    SandboxTest::SetUp();
    // GTEST_SKIP only returns from the base SetUp, so the skip is checked here before mounting.
    if (IsSkipped()) return;
    sandbox::makeDirs("/var/mnt/usb");
    ASSERT_EQ(mount("usb", "/var/mnt/usb", "tmpfs", 0, nullptr), 0);
}

void MediumTest::TearDown() {
    // Detached lazily, so a file still open on it does not keep it mounted.
    umount2("/var/mnt/usb", MNT_DETACH);
    SandboxTest::TearDown();
}
