// The flash mount with direct calls, against the flash partition's stand-in
// (a mount of the jffs2 device shows the sandbox's "/var"). The removal of
// the mount point must never reach into the flash or another mount.
#include "flashmount.h"
#include "sandbox.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using sandbox::exists;
using sandbox::readFile;
using sandbox::writeFile;

namespace {

class FlashMountTest : public SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        if (IsSkipped()) return;
        umask(022);
        writeFile("/dev/mtdblock/1", "");
        writeFile("/var/etc/init", "#!/bin/sh\n", 0755);
    }
    void TearDown() override {
        umount2("/tmp/jffs2/sub", MNT_DETACH);
        while (umount2("/tmp/jffs2", MNT_DETACH) == 0) {
        }
    }
};

TEST_F(FlashMountTest, MountShowsThePartitionAndUnmountRemovesTheMountPoint) {
    ASSERT_EQ(mountFlash(), 0);
    EXPECT_TRUE(flashMounted());
    EXPECT_EQ(readFile("/tmp/jffs2/etc/init"), "#!/bin/sh\n");
    struct stat st;
    ASSERT_EQ(stat("/tmp/jffs2", &st), 0);

    EXPECT_EQ(unmountFlash(), 0);
    EXPECT_FALSE(flashMounted());
    EXPECT_FALSE(exists("/tmp/jffs2"));
    EXPECT_EQ(readFile("/var/etc/init"), "#!/bin/sh\n") << "the partition lost its files";
}

// A mount left by an earlier step is cleared first, so there is one mount
// afterwards and one unmount releases it.
TEST_F(FlashMountTest, MountClearsALeftoverMount) {
    ASSERT_EQ(mountFlash(), 0);
    ASSERT_EQ(mountFlash(), 0);
    EXPECT_EQ(unmountFlash(), 0);
    EXPECT_FALSE(exists("/tmp/jffs2"));
}

// Without the device the mount point is made and removed all the same.
TEST_F(FlashMountTest, MissingDeviceFailsAndLeavesNoMountPoint) {
    unlink("/dev/mtdblock/1");
    EXPECT_EQ(mountFlash(), -1);
    EXPECT_FALSE(flashMounted());
    EXPECT_TRUE(exists("/tmp/jffs2"));
    EXPECT_FALSE(exists("/tmp/jffs2/etc/init"));
    EXPECT_EQ(unmountFlash(), 0);
    EXPECT_FALSE(exists("/tmp/jffs2"));
}

// A busy partition and a second mount stacked on the first both survive
// the unmount whole; the removal never runs into them.
TEST_F(FlashMountTest, UnmountThatLeavesAMountRemovesNothing) {
    writeFile("/var/keep", "data");
    for (bool stacked : {false, true}) {
        SCOPED_TRACE(stacked ? "stacked mount" : "busy partition");
        ASSERT_EQ(mountFlash(), 0);
        int busy = -1;
        if (stacked)
            ASSERT_EQ(mount("/var", "/tmp/jffs2", nullptr, MS_BIND, nullptr), 0);
        else
            ASSERT_GE(busy = open("/tmp/jffs2/keep", O_RDONLY), 0);

        EXPECT_EQ(unmountFlash(), -1);
        EXPECT_TRUE(flashMounted());
        EXPECT_EQ(readFile("/tmp/jffs2/keep"), "data");
        EXPECT_EQ(readFile("/var/keep"), "data");

        if (busy >= 0) close(busy);
        while (umount2("/tmp/jffs2", MNT_DETACH) == 0) {
        }
    }
}

// Whatever is mounted below the mount point (here after a failed flash
// mount) is left with the directories that lead to it.
TEST_F(FlashMountTest, RemovalStopsAtAMountInside) {
    unlink("/dev/mtdblock/1");
    mountFlash();
    sandbox::makeDirs("/tmp/jffs2/sub");
    writeFile("/tmp/jffs2/loose", "x");
    ASSERT_EQ(mount("/var", "/tmp/jffs2/sub", nullptr, MS_BIND, nullptr), 0);

    EXPECT_EQ(unmountFlash(), -1);
    EXPECT_FALSE(exists("/tmp/jffs2/loose"));
    EXPECT_EQ(readFile("/tmp/jffs2/sub/etc/init"), "#!/bin/sh\n");
    EXPECT_EQ(readFile("/var/etc/init"), "#!/bin/sh\n");
}

} // namespace
