// Finding things on the medium: links are followed only while they stay on
// it, whatever a stick's author made them point to.
#include "bmboot.h"
#include "imagedirs.h"
#include "mediumpath.h"
#include "sandbox.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string usb = "/var/mnt/usb";

class MediumPathTest : public SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        if (IsSkipped()) return;
        sandbox::writeFile(usb + "/image/real/imagename", "Real\n");
        sandbox::makeDirs(usb + "/fwpro/a");
        sandbox::writeFile("/var/tuxbox/file", "flash");
        sandbox::writeFile("/var/mnt/usb2/x/file", "other medium");
        const char *links[][2] = {
            {"fwpro/in", "/var/mnt/usb/image/real"},
            {"fwpro/rel", "../image/real"},
            {"fwpro/upin", "../fwpro/a"},
            {"fwpro/c1", "c2"},
            {"fwpro/c2", "/var/mnt/usb//fwpro/./a/"},
            {"fwpro/self", "."},
            {"fwpro/out", "/var/tuxbox"},
            {"fwpro/outfile", "/var/tuxbox/file"},
            {"fwpro/up", "../.."},
            {"fwpro/upout", "../../tuxbox"},
            {"fwpro/around", "/var/mnt/usb/../usb/image/real"},
            {"fwpro/prefix", "/var/mnt/usb2/x"},
            {"fwpro/loop", "loop"},
            {"fwpro/empty", "/var/mnt/usb"},
            {"flash", "/var"},
        };
        for (auto &l : links)
            ASSERT_EQ(symlink(l[1], (usb + "/" + l[0]).c_str()), 0) << l[0];
    }
};

} // namespace

TEST_F(MediumPathTest, FollowsLinksOnlyWhileTheyStayOnTheMedium) {
    struct Case {
        const char *path;
        bool followLast;
        std::string is; // what it must name ("" for nothing there yet)
        int error;      // or how it must fail
    } cases[] = {
        {"fwpro/a", true, usb + "/fwpro/a", 0},
        {"/var/mnt/usb/fwpro/a", true, usb + "/fwpro/a", 0},
        {"/var/mnt/usb/", true, usb, 0},
        {"fwpro/in", true, usb + "/image/real", 0},
        {"fwpro/in/imagename", true, usb + "/image/real/imagename", 0},
        {"fwpro/rel/imagename", true, usb + "/image/real/imagename", 0},
        {"fwpro/upin", true, usb + "/fwpro/a", 0},
        {"fwpro/c1", true, usb + "/fwpro/a", 0},
        {"fwpro/self/a", true, usb + "/fwpro/a", 0},
        {"fwpro/empty/fwpro/a", true, usb + "/fwpro/a", 0},
        {"fwpro/a/..", true, usb + "/fwpro", 0},
        {"fwpro/missing", true, "", 0}, // the last name need not exist
        // Not followed, the link itself is the entry.
        {"fwpro/out", false, usb + "/fwpro/out", 0},
        {"flash", false, usb + "/flash", 0},
        // Off the medium, by a link or by the path itself.
        {"fwpro/out", true, "", EXDEV},
        {"fwpro/outfile", true, "", EXDEV},
        {"fwpro/out/file", false, "", EXDEV},
        {"fwpro/up", true, "", EXDEV},
        {"fwpro/up/tuxbox", true, "", EXDEV},
        {"fwpro/upout", true, "", EXDEV},
        {"fwpro/around", true, "", EXDEV},
        {"fwpro/prefix/file", true, "", EXDEV},
        {"flash/tuxbox/file", true, "", EXDEV},
        {"..", true, "", EXDEV},
        {"/var/mnt/usb/../usb/fwpro", true, "", EXDEV},
        {"/var/mnt/usb2/x", true, "", EXDEV},
        {"/var/tuxbox", true, "", EXDEV},
        // Broken ways.
        {"fwpro/loop", true, "", ELOOP},
        {"fwpro/missing/x", true, "", ENOENT},
        {"image/real/imagename/x", true, "", ENOTDIR},
    };
    Medium medium(usb + "/");
    ASSERT_TRUE(medium.opened());
    for (const Case &c : cases) {
        MediumEntry entry;
        errno = 0;
        int result = medium.find(c.path, c.followLast, entry);
        if (c.error) {
            EXPECT_EQ(result, -1) << c.path;
            EXPECT_EQ(errno, c.error) << c.path;
            continue;
        }
        ASSERT_EQ(result, 0) << c.path << ": " << strerror(errno);
        if (c.is.empty()) continue;
        struct stat got, want;
        ASSERT_EQ(fstatat(entry.dir.get(), entry.name.c_str(), &got, AT_SYMLINK_NOFOLLOW), 0)
            << c.path;
        ASSERT_EQ(lstat(c.is.c_str(), &want), 0) << c.is;
        EXPECT_EQ(got.st_ino, want.st_ino) << c.path;
        EXPECT_EQ(got.st_dev, want.st_dev) << c.path;
    }
}

TEST_F(MediumPathTest, OpensOnlyRegularFilesOnTheMedium) {
    ASSERT_EQ(mkfifo((usb + "/fwpro/a/pipe").c_str(), 0644), 0);
    Medium medium(usb);
    for (const char *path : {"fwpro/a/pipe", "fwpro/outfile", "fwpro/a", "fwpro/none"})
        EXPECT_EQ(medium.openFile(path), -1) << path;
    int fd = medium.openFile("fwpro/in/imagename");
    ASSERT_GE(fd, 0);
    char buf[8] = {};
    EXPECT_EQ(read(fd, buf, sizeof buf), 5);
    close(fd);
    EXPECT_FALSE(Medium("").opened());
    EXPECT_FALSE(Medium("/var/mnt/none").opened());
}

TEST_F(MediumPathTest, MakeImageDirStaysOnTheMedium) {
    // No "fwpro" yet: it is made too.
    ASSERT_EQ(system(("rm -rf " + usb + "/fwpro").c_str()), 0);
    umask(022);
    EXPECT_EQ(makeImageDir(usb, "new"), 0);
    EXPECT_EQ(sandbox::fileMode(usb + "/fwpro") & 0777, 0777);
    EXPECT_EQ(sandbox::fileMode(usb + "/fwpro/new") & 0777, 0777);
    EXPECT_EQ(makeImageDir(usb, "new"), -1) << "taken";
    for (const char *bad : {"", ".", "..", "a/b"})
        EXPECT_EQ(makeImageDir(usb, bad), -1) << bad;

    // "fwpro" a link into the flash: nothing is made there.
    ASSERT_EQ(system(("rm -rf " + usb + "/fwpro").c_str()), 0);
    ASSERT_EQ(symlink("/var/tuxbox", (usb + "/fwpro").c_str()), 0);
    EXPECT_EQ(makeImageDir(usb, "x"), -1);
    EXPECT_FALSE(sandbox::exists("/var/tuxbox/x"));
    // A link to a folder on the medium is the medium.
    ASSERT_EQ(unlink((usb + "/fwpro").c_str()), 0);
    ASSERT_EQ(symlink("image", (usb + "/fwpro").c_str()), 0);
    EXPECT_EQ(makeImageDir(usb, "x"), 0);
    EXPECT_TRUE(sandbox::exists(usb + "/image/x"));
}

TEST_F(MediumPathTest, TheMediumsSkinsAreListedOnlyWhereTheyLieOnIt) {
    sandbox::writeFile("/var/tuxbox/skins/flash.skin", "x");
    sandbox::writeFile(usb + "/fwpro/a/skins/a.skin", "x");
    const std::string listed = usb + "/boot/skins/";
    struct Case {
        const char *name;
        const char *linkAt;     // "boot" or "boot/skins", as a link to
        const char *linkTarget; // this; a plain folder when null
        std::vector<std::string> skins;
    } cases[] = {
        {"a folder", nullptr, nullptr, {listed + "m.skin"}},
        {"a link on the medium", "boot", "fwpro/a", {listed + "a.skin"}},
        {"a link into the flash", "boot/skins", "/var/tuxbox/skins", {}},
        {"a link by the flash's path", "boot", "/var/tuxbox", {}},
        {"a link climbing off", "boot/skins", "../../../tuxbox/skins", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(system(("rm -rf " + usb + "/boot").c_str()), 0);
        if (c.linkAt) {
            if (std::string(c.linkAt) != "boot") sandbox::makeDirs(usb + "/boot");
            ASSERT_EQ(symlink(c.linkTarget, (usb + "/" + c.linkAt).c_str()), 0);
        } else {
            sandbox::writeFile(listed + "m.skin", "x");
        }
        bmboot boot;
        boot.getSkins("/share/none", usb);
        EXPECT_EQ(std::vector<std::string>(boot.skins.begin(), boot.skins.end()), c.skins);
    }
}
