// The flash mount with direct calls, against the flash partition's stand-in
// (a mount of the jffs2 device shows the sandbox's "/var"), and the tree
// removal behind it, which must never reach into another mount.
#include "flashmount.h"
#include "removetree.h"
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
        for (const char *path : {"/tmp/jffs2/sub", "/tmp/tree/a/mnt", "/tmp/tree/a/bound"})
            umount2(path, MNT_DETACH);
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

TEST_F(FlashMountTest, RemoveTreeRemovesAllButOtherMountsAndLinkTargets) {
    sandbox::makeDirs("/tmp/tree/a/b/c");
    sandbox::makeDirs("/tmp/tree/a/mnt");
    sandbox::makeDirs("/tmp/tree/a/bound");
    sandbox::makeDirs("/tmp/tree/empty");
    writeFile("/tmp/tree/a/b/c/deep", "x");
    writeFile("/tmp/tree/a/file", "x");
    writeFile("/tmp/outside/kept", "kept");
    ASSERT_EQ(symlink("/tmp/outside", "/tmp/tree/a/link"), 0);
    // Another file system, and a bind mount of this one (same st_dev).
    ASSERT_EQ(mount("none", "/tmp/tree/a/mnt", "tmpfs", 0, nullptr), 0);
    writeFile("/tmp/tree/a/mnt/inside", "in tmpfs");
    ASSERT_EQ(mount("/tmp/outside", "/tmp/tree/a/bound", nullptr, MS_BIND, nullptr), 0);

    EXPECT_EQ(removeTree("/tmp/tree"), -1);
    for (const char *gone : {"/tmp/tree/a/b", "/tmp/tree/a/file", "/tmp/tree/a/link", "/tmp/tree/empty"})
        EXPECT_FALSE(exists(gone)) << gone;
    EXPECT_EQ(readFile("/tmp/tree/a/mnt/inside"), "in tmpfs");
    EXPECT_EQ(readFile("/tmp/tree/a/bound/kept"), "kept");
    EXPECT_EQ(readFile("/tmp/outside/kept"), "kept");

    umount2("/tmp/tree/a/mnt", MNT_DETACH);
    umount2("/tmp/tree/a/bound", MNT_DETACH);
    EXPECT_EQ(removeTree("/tmp/tree/"), 0);
    EXPECT_FALSE(exists("/tmp/tree"));
    EXPECT_EQ(removeTree("/tmp/tree"), 0) << "a missing tree is no failure";

    // A mount point itself is never entered; a plain file just goes.
    sandbox::makeDirs("/tmp/tree");
    ASSERT_EQ(mount("none", "/tmp/tree", "tmpfs", 0, nullptr), 0);
    writeFile("/tmp/tree/inside", "x");
    EXPECT_EQ(removeTree("/tmp/tree"), -1);
    EXPECT_TRUE(exists("/tmp/tree/inside"));
    umount2("/tmp/tree", MNT_DETACH);
    writeFile("/tmp/file", "x");
    EXPECT_EQ(removeTree("/tmp/file"), 0);
    EXPECT_FALSE(exists("/tmp/file"));
}

} // namespace
