// Using what lies on the medium: only regular files are opened, and image
// folders and skins only where the way to them stays on the medium. Which
// links the medium's finder follows is in resolvepath_test's table, under
// the medium rule.
#include "bmboot.h"
#include "imagedirs.h"
#include "mediumpath.h"
#include "sandbox.h"
#include "stickfixture.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class MediumPathTest : public StickTest {
  protected:
    void SetUp() override {
        StickTest::SetUp();
        if (IsSkipped()) return;
        const char *links[][2] = {
            {"fwpro/in", "/var/mnt/usb/image/real"},
            {"fwpro/outfile", "/var/tuxbox/file"},
        };
        for (auto &l : links)
            ASSERT_EQ(symlink(l[1], (usb + "/" + l[0]).c_str()), 0) << l[0];
    }
};

} // namespace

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
