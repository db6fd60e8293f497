// bmimages::add on its own, as the image window calls it: the copies report
// their progress part by part, and the host is asked to quit with code 2.
#include "bmimages.h"
#include "emainloop.h"
#include "pluginhost.h"
#include "realimage.h"

#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class InstallTest : public PluginTest {
  protected:
    // The medium after a refusal or a failure: the old image as it was, the
    // image file as it was, and nothing the lists would offer besides.
    void expectUnchanged(const std::string &imageBytes) {
        EXPECT_EQ(sandbox::readFile("/var/mnt/usb/fwpro/backup/imagename"), "old\n");
        EXPECT_EQ(sandbox::readFile("/var/mnt/usb/backup.IMG"), imageBytes);
        for (const char *gone : {"/var/mnt/usb/squashfs.img", "/var/mnt/usb/cramfs.img",
                                 "/var/etc/.dont_restart_enigma", "/tmp/installer.args"})
            EXPECT_FALSE(sandbox::exists(gone)) << gone;
        EXPECT_FALSE(eMainloop::getInstance()->isQuitting());
    }
};

} // namespace

TEST_F(InstallTest, CopiesReportProgressPartByPartThenTheHostQuits) {
    imageFile("/var/mnt/usb/backup.IMG");
    bmimages images;
    std::vector<std::pair<std::string, int>> seen;
    images.copying.connect([&](eString part, int percent) { seen.emplace_back(part, percent); });
    eMainloop::getInstance()->resetQuit();

    EXPECT_EQ(images.add("/var/mnt/usb/backup.IMG", "backup", "/var/mnt/usb"), 0);
    EXPECT_TRUE(eMainloop::getInstance()->isQuitting());
    EXPECT_EQ(eMainloop::getInstance()->exitCode(), 2);
    eMainloop::getInstance()->resetQuit();

    // The squashfs part first, each from near 0 up to 100, never backwards.
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen.front().first, "squashfs");
    EXPECT_EQ(seen.back(), std::make_pair(std::string("cramfs"), 100));
    size_t cramfsFrom = 0;
    while (cramfsFrom < seen.size() && seen[cramfsFrom].first == "squashfs")
        ++cramfsFrom;
    EXPECT_EQ(seen[cramfsFrom - 1].second, 100);
    for (size_t i = 1; i < seen.size(); ++i) {
        if (i == cramfsFrom) continue;
        EXPECT_GT(seen[i].second, seen[i - 1].second) << i;
    }
    for (size_t i = cramfsFrom; i < seen.size(); ++i)
        EXPECT_EQ(seen[i].first, "cramfs");
}

TEST_F(InstallTest, EmptyDeviceOrBadNameChangesNothing) {
    image("fwpro/backup", "old");
    imageFile("/var/mnt/usb/backup.IMG");
    bmimages images;
    EXPECT_EQ(images.add("/var/mnt/usb/backup.IMG", "backup", ""), bmimages::addNoSpace);
    for (const char *name : {"", ".", "..", "../fwpro", "x/y"})
        EXPECT_EQ(images.add("/var/mnt/usb/backup.IMG", name, "/var/mnt/usb"),
                  bmimages::addNoTarget)
            << name;
    EXPECT_EQ(sandbox::readFile("/var/mnt/usb/fwpro/backup/imagename"), "old\n");
    EXPECT_TRUE(sandbox::exists("/var/mnt/usb/backup.IMG"));
    EXPECT_FALSE(sandbox::exists("/var/mnt/usb/squashfs.img"));
    EXPECT_FALSE(eMainloop::getInstance()->isQuitting());
}

TEST_F(InstallTest, WithoutAnInstallerTheImageFileIsKept) {
    // One left by an earlier run must never be the one that starts.
    sandbox::writeFile("/tmp/instimg.sh", "#!/bin/sh\ntouch /tmp/stale-ran\n", 0755);
    unlink("/share/tuxbox/enigma/templates/instimg.tmp");
    imageFile("/var/mnt/usb/backup.IMG");
    bmimages images;
    EXPECT_EQ(images.add("/var/mnt/usb/backup.IMG", "backup", "/var/mnt/usb"),
              bmimages::addNoInstaller);
    EXPECT_TRUE(sandbox::exists("/var/mnt/usb/backup.IMG"));
    for (const char *gone :
         {"/var/mnt/usb/fwpro/backup", "/var/mnt/usb/squashfs.img", "/var/mnt/usb/cramfs.img",
          "/var/etc/.dont_restart_enigma", "/tmp/instimg.sh", "/tmp/stale-ran"})
        EXPECT_FALSE(sandbox::exists(gone)) << gone;
    EXPECT_FALSE(eMainloop::getInstance()->isQuitting());
}

TEST_F(InstallTest, AnUnwritableTargetKeepsItsModeAndIsRefused) {
    // The target is a link to a directory the installer may not write: the
    // directory is not made writable for it, and nothing is installed.
    sandbox::makeDirs("/tmp/elsewhere");
    ASSERT_EQ(chmod("/tmp/elsewhere", 0555), 0);
    sandbox::makeDirs("/var/mnt/usb/fwpro");
    ASSERT_EQ(symlink("/tmp/elsewhere", "/var/mnt/usb/fwpro/backup"), 0);
    imageFile("/var/mnt/usb/backup.IMG");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Root without its override of file modes, as a plain user would be.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct caps[2];
        if (syscall(SYS_capget, &header, caps) != 0) _exit(99);
        // access() takes a root caller's permitted set, so both go.
        const unsigned dac = 1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH;
        caps[0].effective &= ~dac;
        caps[0].permitted &= ~dac;
        if (syscall(SYS_capset, &header, caps) != 0) _exit(99);
        bmimages images;
        _exit(-images.add("/var/mnt/usb/backup.IMG", "backup", "/var/mnt/usb"));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(-WEXITSTATUS(status), bmimages::addNoTarget);
    EXPECT_EQ(sandbox::fileMode("/tmp/elsewhere"), 0555);
    EXPECT_TRUE(sandbox::exists("/var/mnt/usb/backup.IMG"));
    EXPECT_FALSE(sandbox::exists("/var/mnt/usb/squashfs.img"));
}

TEST_F(InstallTest, AShortFileIsCutAsFarAsItGoesAndBothStepsAreLogged) {
    // The parts' file systems fit into what the file holds of them.
    imageFile("/var/mnt/usb/short.IMG");
    const size_t length = (1152 + 128) * 1024;
    std::string bytes = sandbox::readFile("/var/mnt/usb/short.IMG").substr(0, length);
    ASSERT_EQ(truncate("/var/mnt/usb/short.IMG", length), 0);
    leaveFree(20000);
    bmimages images;
    testing::internal::CaptureStdout();
    int result = images.add("/var/mnt/usb/short.IMG", "short", "/var/mnt/usb");
    std::string log = testing::internal::GetCapturedStdout();
    eMainloop::getInstance()->resetQuit();

    EXPECT_EQ(result, 0);
    EXPECT_EQ(log, "[VAZURODUVAD] unpackImage: installation device = /var/mnt/usb, image file = "
                   "/var/mnt/usb/short.IMG, image dir = /var/mnt/usb/fwpro/short\n"
                   "[VAZURODUVAD] unpackImage: free space on device = 20000\n"
                   "[VAZURODUVAD] unpackImage: the unpacked image needs 1320 KiB, 20000 KiB "
                   "can be had\n");
    EXPECT_EQ(sandbox::readFile("/var/mnt/usb/cramfs.img"), bytes.substr(0, 1152 * 1024));
    EXPECT_EQ(sandbox::readFile("/var/mnt/usb/squashfs.img"), bytes.substr(1152 * 1024));
    // The installer is done before the next test empties the folders. It
    // is handed the image file to remove once the image is whole.
    EXPECT_TRUE(sandbox::waitFor([] { return sandbox::exists("/tmp/installer.args"); }));
    EXPECT_EQ(sandbox::readFile("/var/mnt/usb/short.IMG"), bytes);
}

TEST_F(InstallTest, AnImageWithAMountInsideIsNotReplaced) {
    // Removing the old image would stop at the mount: installing into what
    // is left would mix two images, so nothing is installed.
    image("fwpro/backup", "old");
    sandbox::makeDirs("/var/mnt/usb/fwpro/backup/media");
    sandbox::writeFile("/tmp/disk/precious", "data");
    ASSERT_EQ(mount("/tmp/disk", "/var/mnt/usb/fwpro/backup/media", nullptr, MS_BIND, nullptr), 0);
    imageFile("/var/mnt/usb/backup.IMG");
    bmimages images;
    EXPECT_EQ(images.add("/var/mnt/usb/backup.IMG", "backup", "/var/mnt/usb"),
              bmimages::addNoTarget);
    EXPECT_EQ(sandbox::readFile("/tmp/disk/precious"), "data");
    EXPECT_TRUE(sandbox::exists("/var/mnt/usb/backup.IMG"));
    EXPECT_FALSE(sandbox::exists("/var/mnt/usb/squashfs.img"));
    EXPECT_FALSE(eMainloop::getInstance()->isQuitting());
    umount2("/var/mnt/usb/fwpro/backup/media", MNT_DETACH);
}

TEST_F(InstallTest, ImagesThatWouldWriteOutsideTheirFolderAreRefusedBeforeAnythingChanges) {
    if (!realimage::missingTool().empty()) GTEST_SKIP() << realimage::missingTool();
    struct Case {
        const char *what, *cramfsLayout, *squashfsLayout, *from, *to;
    } cases[] = {
        {"a cramfs entry named ../../var/etc/init", "etc/XXXXXXXXXXXXXXXXXX=x", "bin/sh=y",
         "XXXXXXXXXXXXXXXXXX", "../../var/etc/init"},
        {"a squashfs link under the path of a cramfs file", "etc/init.d/rcS=#!/bin/sh",
         "etc/init.d/rcS->/var/etc/init", "", ""},
        {"a squashfs link above a cramfs file", "etc/init.d/rcS=#!/bin/sh", "etc->/var/etc", "",
         ""},
        {"a cramfs link above a squashfs file", "lib->/var/lib", "lib/libc.so=x", "", ""},
    };
    for (const Case &c : cases) {
        image("fwpro/backup", "old");
        realimage::folder("/tmp/c", c.cramfsLayout);
        realimage::folder("/tmp/s", c.squashfsLayout);
        std::string cramfs = realimage::cramfs("/tmp/c");
        if (*c.from) {
            ASSERT_TRUE(realimage::patch(cramfs, c.from, c.to)) << c.what;
        }
        std::string bytes = realimage::imageFile(cramfs, realimage::squashfs("/tmp/s"));
        sandbox::writeFile("/var/mnt/usb/backup.IMG", bytes);
        bmimages images;
        EXPECT_EQ(images.add("/var/mnt/usb/backup.IMG", "backup", "/var/mnt/usb"),
                  bmimages::addUnsafeImage)
            << c.what;
        expectUnchanged(bytes);
        EXPECT_EQ(sandbox::readFile("/var/etc/init"), "#!/bin/sh\necho flash\n");
        TearDown();
        SetUp();
    }
}

TEST_F(InstallTest, AnImageThatCannotFitIsRefusedUnlessTheImageItReplacesMakesRoom) {
    if (!realimage::missingTool().empty()) GTEST_SKIP() << realimage::missingTool();
    // 30 MB of zeros pack into a few bytes but unpack whole.
    sandbox::writeFile("/tmp/s/lib/big", "");
    ASSERT_EQ(truncate("/tmp/s/lib/big", 30 << 20), 0);
    realimage::folder("/tmp/c", "etc/init.d/rcS=#!/bin/sh");
    std::string bytes = realimage::imageFile(realimage::cramfs("/tmp/c"),
                                             realimage::squashfs("/tmp/s", "-comp xz"));
    sandbox::writeFile("/var/mnt/usb/backup.IMG", bytes);
    image("fwpro/backup", "old");
    leaveFree(30000);
    bmimages images;
    EXPECT_EQ(images.add("/var/mnt/usb/backup.IMG", "backup", "/var/mnt/usb"), bmimages::addTooBig);
    expectUnchanged(bytes);

    // Links in the image it replaces give back only themselves: what they
    // lead to stays, on the medium or off it.
    sandbox::writeFile("/var/mnt/usb/keep/big", std::string(12 << 20, 'k'));
    sandbox::writeFile("/tmp/elsewhere/big", std::string(12 << 20, 'e'));
    ASSERT_EQ(symlink("/var/mnt/usb/keep/big", "/var/mnt/usb/fwpro/backup/big"), 0);
    ASSERT_EQ(symlink("../../keep", "/var/mnt/usb/fwpro/backup/kept"), 0);
    ASSERT_EQ(symlink("/tmp/elsewhere", "/var/mnt/usb/fwpro/backup/lib"), 0);
    leaveFree(30000);
    EXPECT_EQ(images.add("/var/mnt/usb/backup.IMG", "backup", "/var/mnt/usb"), bmimages::addTooBig);
    expectUnchanged(bytes);
    EXPECT_EQ(sandbox::readFile("/var/mnt/usb/keep/big").size(), size_t(12 << 20));
    EXPECT_EQ(sandbox::readFile("/tmp/elsewhere/big").size(), size_t(12 << 20));
    ASSERT_EQ(unlink("/var/mnt/usb/fwpro/backup/kept"), 0);
    ASSERT_EQ(unlink("/var/mnt/usb/fwpro/backup/big"), 0);
    ASSERT_EQ(unlink("/var/mnt/usb/fwpro/backup/lib"), 0);

    // The image it replaces gives back what it holds.
    sandbox::writeFile("/var/mnt/usb/fwpro/backup/lib/old", std::string(12 << 20, 'o'));
    leaveFree(30000);
    EXPECT_EQ(images.add("/var/mnt/usb/backup.IMG", "backup", "/var/mnt/usb"), 0);
    eMainloop::getInstance()->resetQuit();
    EXPECT_TRUE(sandbox::waitFor([] { return sandbox::exists("/tmp/installer.args"); }));
}

TEST_F(InstallTest, AFailedStepTakesBackWhatTheInstallationMadeAndKeepsTheImageFile) {
    // Each step made to fail by what stands under a name it writes.
    struct Case {
        const char *what, *blocked;
        int expected;
    } cases[] = {
        {"the squashfs part cannot be written", "/var/mnt/usb/squashfs.img/x",
         bmimages::addSquashfsFailed},
        {"the cramfs part cannot be written", "/var/mnt/usb/cramfs.img/x",
         bmimages::addCramfsFailed},
        {"the installer cannot be copied", "/tmp/instimg.sh/x", bmimages::addNoInstaller},
        // Never opened: it would hold the host.
        {"the template is a named pipe", "/share/tuxbox/enigma/templates/instimg.tmp",
         bmimages::addNoInstaller},
    };
    for (const Case &c : cases) {
        imageFile("/var/mnt/usb/backup.IMG");
        const std::string bytes = sandbox::readFile("/var/mnt/usb/backup.IMG");
        if (std::string(c.what).find("pipe") != std::string::npos) {
            unlink(c.blocked);
            ASSERT_EQ(mkfifo(c.blocked, 0644), 0);
        } else {
            sandbox::writeFile(c.blocked, "in the way");
        }
        bmimages images;
        EXPECT_EQ(images.add("/var/mnt/usb/backup.IMG", "backup", "/var/mnt/usb"), c.expected)
            << c.what;
        EXPECT_EQ(sandbox::readFile("/var/mnt/usb/backup.IMG"), bytes) << c.what;
        EXPECT_FALSE(sandbox::exists("/var/mnt/usb/fwpro/backup")) << c.what;
        for (const char *part : {"/var/mnt/usb/squashfs.img", "/var/mnt/usb/cramfs.img"})
            EXPECT_TRUE(!sandbox::exists(part) || std::string(c.blocked).find(part) == 0)
                << c.what << ": " << part;
        EXPECT_FALSE(sandbox::exists("/var/etc/.dont_restart_enigma")) << c.what;
        EXPECT_FALSE(eMainloop::getInstance()->isQuitting()) << c.what;
        TearDown();
        SetUp();
    }
}
