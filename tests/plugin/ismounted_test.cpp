// Which media the setup window offers: mount points found in the mount
// table after their symbolic links are resolved.
#include "ismounted.h"
#include "sandbox.h"

#include <sys/mount.h>
#include <unistd.h>

namespace {

class MountedTest : public SandboxTest {
  protected:
    void mountAt(const std::string &dir) {
        sandbox::makeDirs(dir);
        ASSERT_EQ(mount("medium", dir.c_str(), "tmpfs", 0, nullptr), 0) << dir;
    }
};

} // namespace

TEST_F(MountedTest, MountPointsAndTheirLinks) {
    mountAt("/var/mnt/usb");
    mountAt("/tmp/media/hdd");
    sandbox::makeDirs("/var/mnt/cf");
    unlink("/hdd");
    unlink("/hdd2");
    ASSERT_EQ(symlink("/tmp/media/hdd", "/hdd"), 0);
    ASSERT_EQ(symlink("tmp/media/hdd", "/hdd2"), 0);
    // A link in the middle of the path, relative to its own directory.
    ASSERT_EQ(symlink("mnt", "/var/m"), 0);
    // ".." in a link target or a path climbs where it really leads.
    unlink("/var/up");
    ASSERT_EQ(symlink("../tmp/media/hdd", "/var/up"), 0);

    struct Case {
        const char *path;
        int mounted;
    } cases[] = {
        {"/var/mnt/usb", 1},
        {"/var/mnt/cf", 0},
        {"/hdd", 1},
        {"/hdd2", 1},
        {"/var/m/usb", 1},
        {"/var/mnt/usb/", 0},
        {"/var/mnt", 0},
        {"/nowhere", 0},
        {"var/mnt/usb", 1},
        {"/var/up", 1},
        {"/var/mnt/../mnt/usb", 1},
        {"/var/m/../mnt/cf", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ismounted(c.path), c.mounted) << c.path;
    unlink("/hdd");
    unlink("/hdd2");
    unlink("/var/up");
}

TEST_F(MountedTest, LinkCycleEnds) {
    sandbox::makeDirs("/tmp/loop");
    ASSERT_EQ(symlink("/tmp/loop/b", "/tmp/loop-a"), 0);
    ASSERT_EQ(symlink("/tmp/loop-a", "/tmp/loop/b"), 0);
    ASSERT_EQ(symlink("self", "/tmp/self"), 0);
    EXPECT_EQ(ismounted("/tmp/loop-a"), 0);
    EXPECT_EQ(ismounted("/tmp/self/x"), 0);
}

TEST_F(MountedTest, LongMountPointIsNeverMatchedByItsBeginning) {
    std::string longDir = "/tmp/m/" + std::string(140, 'a');
    mountAt(longDir);
    EXPECT_EQ(ismounted(longDir.substr(0, 111)), 0);
    EXPECT_EQ(ismounted(longDir.substr(0, 199)), 0);
    mountAt("/var/mnt/usb");
    // Lines after the long one are still read.
    EXPECT_EQ(ismounted("/var/mnt/usb"), 1);
}

TEST_F(MountedTest, NoMountTableMeansNothingIsMounted) {
    mountAt("/var/mnt/usb");
    ASSERT_EQ(umount2("/proc", MNT_DETACH), 0);
    EXPECT_EQ(ismounted("/var/mnt/usb"), 0);
    ASSERT_EQ(mount("proc", "/proc", "proc", 0, nullptr), 0);
    EXPECT_EQ(ismounted("/var/mnt/usb"), 1);
}
