// Removing trees far deeper than the levels the walk remembers: the memory
// it takes stays flat, and below those levels it still never follows a link
// or enters another mount.
#include "removetree.h"
#include "sandbox.h"

#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

class RemoveTreeTest : public SandboxTest {};

const std::string top = "/var/mnt/usb/deep";

// Makes `levels` folders "d" inside each other below `top`, calling
// `atLevel` with each one open; returns false when one could not be made.
template <class F> bool makeChain(int levels, F atLevel) {
    sandbox::makeDirs(top);
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; fd >= 0 && i < levels; ++i) {
        int next =
            mkdirat(fd, "d", 0755) == 0 ? openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        close(fd);
        fd = next;
        if (fd >= 0) atLevel(i, fd);
    }
    if (fd < 0) return false;
    close(fd);
    return true;
}

// The process's peak resident memory in KiB since the last reset, or -1.
long peakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Unmounts every mount below `path`; returns how many there were.
int unmountBelow(const std::string &path) {
    std::ifstream table("/proc/self/mounts");
    std::string device, where, rest;
    std::vector<std::string> found;
    while (table >> device >> where && std::getline(table, rest))
        if (where.rfind(path + "/", 0) == 0) found.push_back(where);
    for (const std::string &m : found)
        umount2(m.c_str(), MNT_DETACH);
    return int(found.size());
}

bool resetPeak() {
    std::ofstream refs("/proc/self/clear_refs");
    refs << "5";
    refs.flush();
    return bool(refs);
}

} // namespace

TEST_F(RemoveTreeTest, FortyThousandLevelsGoInFlatMemory) {
    const int depth = 40000;
    ASSERT_TRUE(makeChain(depth, [](int i, int fd) {
        if (i % 5000 == 0) close(openat(fd, "file", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    }));
    bool measured = resetPeak();
    long before = peakKiB();
    EXPECT_EQ(removeTree(top), 0);
    long grown = peakKiB() - before;
    EXPECT_FALSE(sandbox::exists(top));
    EXPECT_TRUE(sandbox::exists("/var/mnt/usb"));
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    measured = false; // the sanitizers keep freed memory for a while
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    measured = false;
#endif
#endif
    // A walk that kept a few dozen bytes for each level took several MiB
    // here; a walk in flat memory takes its listing buffers.
    if (measured && before > 0) {
        EXPECT_LT(grown, 1024) << "KiB more at the peak";
    }
}

TEST_F(RemoveTreeTest, BelowTheKeptLevelsNoLinkIsFollowedNoMountEntered) {
    sandbox::writeFile("/keep/file", "kept");
    sandbox::writeFile("/other/kept", "kept");
    sandbox::makeDirs("/disk");
    ASSERT_EQ(mount("disk", "/disk", "tmpfs", 0, nullptr), 0);
    sandbox::writeFile("/disk/precious", "data");
    std::string mountPoint, bound, deepest = top;
    ASSERT_TRUE(makeChain(300, [&](int i, int fd) {
        deepest += "/d";
        if (i == 100) mountPoint = deepest + "/media";
        if (i == 150) bound = deepest + "/bound";
        if (i % 40 == 0) {
            symlinkat("/keep", fd, "link");
            symlinkat("/keep/file", fd, "filelink");
            close(openat(fd, "file", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        }
    }));
    sandbox::makeDirs(mountPoint);
    ASSERT_EQ(mount("/disk", mountPoint.c_str(), nullptr, MS_BIND, nullptr), 0);
    // A bind mount of the same file system has the same device number.
    sandbox::makeDirs(bound);
    ASSERT_EQ(mount("/other", bound.c_str(), nullptr, MS_BIND, nullptr), 0);

    EXPECT_EQ(removeTree(top), -1);
    EXPECT_EQ(sandbox::readFile("/keep/file"), "kept");
    EXPECT_EQ(sandbox::readFile("/other/kept"), "kept");
    EXPECT_EQ(sandbox::readFile("/disk/precious"), "data");
    // Both mounts are still there, wherever their folders were moved.
    EXPECT_EQ(unmountBelow(top), 2);
    // With them gone, the rest goes too.
    EXPECT_EQ(removeTree(top), 0);
    EXPECT_FALSE(sandbox::exists(top));
}
