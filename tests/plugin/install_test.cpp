// bmimages::add on its own, as the image window calls it: the copies report
// their progress part by part, and the host is asked to quit with code 2.
#include "bmimages.h"
#include "emainloop.h"
#include "fatmedium.h"
#include "faults.h"
#include "installfolders.h"
#include "pluginhost.h"
#include "realimage.h"
#include "refusecalls.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string work = "/var/mnt/usb/fwpro/.installing-image.backup";

// The names in a folder, sorted.
std::vector<std::string> entries(const std::string &dir) {
    std::vector<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                out.push_back(e->d_name);
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool endsWith(const std::string &s, const std::string &end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

class InstallTest : public PluginTest {
  protected:
    void TearDown() override {
        faults::clear();
        PluginTest::TearDown();
    }

    // The medium after a refusal or a failure: the old image as it was, the
    // image file as it was, and nothing the lists would offer besides: no
    // work folder, no parts.
    void expectUnchanged(const std::string &imageBytes) {
        EXPECT_EQ(sandbox::readFile("/var/mnt/usb/fwpro/backup/imagename"), "old\n");
        EXPECT_EQ(sandbox::readFile("/var/mnt/usb/backup.IMG"), imageBytes);
        EXPECT_EQ(entries("/var/mnt/usb/fwpro"), std::vector<std::string>{"backup"});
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
    EXPECT_EQ(entries("/var/mnt/usb"), (std::vector<std::string>{"backup.IMG", "fwpro"}));
    EXPECT_FALSE(eMainloop::getInstance()->isQuitting());
}

TEST_F(InstallTest, AFirmwareWithoutTheInstallersToolsIsRefusedBeforeAnythingIsTouched) {
    // The host would quit for an installation that can only fail. What a
    // cut installation left stays too: nothing at all is done.
    struct Case {
        const char *what;
        std::function<void()> spoil;
    } cases[] = {
        {"no template", [] { unlink("/share/tuxbox/enigma/templates/instimg.tmp"); }},
        {"the template is a folder",
         [] {
             unlink("/share/tuxbox/enigma/templates/instimg.tmp");
             sandbox::makeDirs("/share/tuxbox/enigma/templates/instimg.tmp");
         }},
        // Never opened: it would hold the host.
        {"the template is a named pipe",
         [] {
             unlink("/share/tuxbox/enigma/templates/instimg.tmp");
             mkfifo("/share/tuxbox/enigma/templates/instimg.tmp", 0644);
         }},
        {"no unpack program", [] { unlink("/var/bin/imgunpack"); }},
        {"an unpack program that cannot run", [] { chmod("/var/bin/imgunpack", 0644); }},
        {"the unpack program is a folder",
         [] {
             unlink("/var/bin/imgunpack");
             sandbox::makeDirs("/var/bin/imgunpack");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        image("fwpro/backup", "old");
        imageFile("/var/mnt/usb/backup.IMG");
        sandbox::makeDirs(work + "/root");
        // One left by an earlier run must never be the one that starts.
        sandbox::writeFile("/tmp/instimg.sh", "#!/bin/sh\ntouch /tmp/stale-ran\n", 0755);
        c.spoil();
        bmimages images;
        EXPECT_EQ(images.add("/var/mnt/usb/backup.IMG", "backup", "/var/mnt/usb"),
                  bmimages::addNoInstaller);
        EXPECT_TRUE(sandbox::exists("/var/mnt/usb/backup.IMG"));
        EXPECT_EQ(entries("/var/mnt/usb/fwpro"),
                  (std::vector<std::string>{".installing-image.backup", "backup"}));
        EXPECT_EQ(entries(work), std::vector<std::string>{"root"});
        EXPECT_EQ(sandbox::readFile("/var/mnt/usb/fwpro/backup/imagename"), "old\n");
        EXPECT_EQ(sandbox::readFile("/tmp/instimg.sh"), "#!/bin/sh\ntouch /tmp/stale-ran\n");
        for (const char *gone : {"/var/etc/.dont_restart_enigma", "/tmp/stale-ran"})
            EXPECT_FALSE(sandbox::exists(gone)) << gone;
        EXPECT_FALSE(eMainloop::getInstance()->isQuitting());
        TearDown();
        SetUp();
    }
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
    EXPECT_EQ(entries("/var/mnt/usb/fwpro"), std::vector<std::string>{"backup"});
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
    // The parts (1280 KiB), the image's folder and its 10 entries, the work
    // folder with its lock and the log, the empty image folder, "fwpro" made
    // and a block more for it, in blocks of 4 KiB.
    EXPECT_EQ(log, "[VAZURODUVAD] unpackImage: installation device = /var/mnt/usb, image file = "
                   "/var/mnt/usb/short.IMG, image dir = /var/mnt/usb/fwpro/short\n"
                   "[VAZURODUVAD] unpackImage: free space on device = 20000\n"
                   "[VAZURODUVAD] unpackImage: the unpacked image needs 1344 KiB, 20000 KiB "
                   "can be had\n");
    std::string parts;
    for (const std::string &name : entries("/var/mnt/usb/fwpro"))
        if (name.compare(0, 24, ".installing-image.short.") == 0)
            parts = "/var/mnt/usb/fwpro/" + name + "/";
    EXPECT_EQ(sandbox::readFile(parts + "cramfs.img"), bytes.substr(0, 1152 * 1024));
    EXPECT_EQ(sandbox::readFile(parts + "squashfs.img"), bytes.substr(1152 * 1024));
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
    EXPECT_EQ(entries("/var/mnt/usb/fwpro"), std::vector<std::string>{"backup"});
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

TEST_F(InstallTest, AnImageThatCannotFitIsRefusedAndTheImageItReplacesGivesNothingBackMeanwhile) {
    if (!realimage::missingTool().empty()) GTEST_SKIP() << realimage::missingTool();
    // 30 MB of one letter pack into a few bytes but unpack whole (zeros
    // would be holes, which the unpack does not write).
    sandbox::writeFile("/tmp/s/lib/big", std::string(30 << 20, 'z'));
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

    // The image it replaces stays whole until the new one is: what it holds
    // is not free while the new one is unpacked.
    sandbox::writeFile("/var/mnt/usb/fwpro/backup/lib/old", std::string(12 << 20, 'o'));
    leaveFree(30000);
    EXPECT_EQ(images.add("/var/mnt/usb/backup.IMG", "backup", "/var/mnt/usb"), bmimages::addTooBig);
    ASSERT_EQ(unlink("/var/mnt/usb/fwpro/backup/lib/old"), 0);
    ASSERT_EQ(rmdir("/var/mnt/usb/fwpro/backup/lib"), 0);
    expectUnchanged(bytes);

    // With the room free beside it, it is installed; the old image stays
    // as it is for the installer to replace.
    leaveFree(40000);
    EXPECT_EQ(images.add("/var/mnt/usb/backup.IMG", "backup", "/var/mnt/usb"), 0);
    EXPECT_EQ(sandbox::readFile("/var/mnt/usb/fwpro/backup/imagename"), "old\n");
    eMainloop::getInstance()->resetQuit();
    EXPECT_TRUE(sandbox::waitFor([] { return sandbox::exists("/tmp/installer.args"); }));
}

TEST_F(InstallTest, AFailedStepTakesBackWhatTheInstallationMadeAndKeepsTheImageFile) {
    // Each step made to fail: a copy the medium cannot flush, the installer
    // that cannot be copied. With and without an image of the name.
    struct Case {
        const char *what, *failingPart, *blocked;
        int expected;
    } cases[] = {
        {"the squashfs part cannot be written", "squashfs.img", "", bmimages::addSquashfsFailed},
        {"the cramfs part cannot be written", "cramfs.img", "", bmimages::addCramfsFailed},
        {"the installer cannot be copied", "", "/tmp/instimg.sh/x", bmimages::addNoInstaller},
    };
    for (bool replacing : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (replacing ? ", replacing an image" : ""));
            if (replacing) image("fwpro/backup", "old");
            imageFile("/var/mnt/usb/backup.IMG");
            const std::string bytes = sandbox::readFile("/var/mnt/usb/backup.IMG");
            const std::string failing = c.failingPart;
            if (!failing.empty())
                faults::failFsync([failing](int fd) {
                    const std::string name = faults::nameOf(fd);
                    return !installfolders::workFolderOf(name).empty() &&
                           endsWith(name, "/" + failing);
                });
            if (*c.blocked) {
                sandbox::writeFile(c.blocked, "in the way");
            }
            bmimages images;
            EXPECT_EQ(images.add("/var/mnt/usb/backup.IMG", "backup", "/var/mnt/usb"), c.expected);
            faults::clear();
            EXPECT_EQ(sandbox::readFile("/var/mnt/usb/backup.IMG"), bytes);
            EXPECT_EQ(entries("/var/mnt/usb/fwpro"),
                      replacing ? std::vector<std::string>{"backup"} : std::vector<std::string>{});
            if (replacing) {
                EXPECT_EQ(sandbox::readFile("/var/mnt/usb/fwpro/backup/imagename"), "old\n");
            }
            EXPECT_EQ(entries("/var/mnt/usb"), (std::vector<std::string>{"backup.IMG", "fwpro"}));
            EXPECT_FALSE(sandbox::exists("/var/etc/.dont_restart_enigma"));
            EXPECT_FALSE(eMainloop::getInstance()->isQuitting());
            TearDown();
            SetUp();
        }
    }
}

TEST_F(InstallTest, AnImageFileNamedLikeAPartIsInstalledAndKept) {
    // Its name holds ".IMG", so the window offers it; the parts are written
    // in the work folder and can never take its place.
    for (const char *name : {"squashfs.img", "cramfs.img"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string("/var/mnt/usb/") + name;
        imageFile(path);
        const std::string bytes = sandbox::readFile(path);
        bmimages images;
        EXPECT_EQ(images.add(path, "backup", "/var/mnt/usb"), 0);
        eMainloop::getInstance()->resetQuit();
        EXPECT_TRUE(sandbox::waitFor([] { return sandbox::exists("/tmp/installer.args"); }));
        EXPECT_EQ(sandbox::readFile(path), bytes);
        // The empty folder the installer fills, as the shell's mkdir made it.
        EXPECT_EQ(entries("/var/mnt/usb/fwpro/backup"), std::vector<std::string>{});
        EXPECT_EQ(sandbox::fileMode("/var/mnt/usb/fwpro/backup"), 0777);
        const std::string work = installfolders::madeWorkFolder();
        EXPECT_EQ(sandbox::readFile(work + "/squashfs.img"), bytes.substr(1152 * 1024));
        EXPECT_EQ(sandbox::readFile(work + "/cramfs.img"), bytes.substr(0, 1152 * 1024));
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(sandbox::readFile("/tmp/installer.args"),
                  "/var/mnt/usb/fwpro/backup\n" + work + "/cramfs.img\n" + work +
                      "/squashfs.img\nbackup\n" + path + "\n" + std::to_string(st.st_dev) + ":" +
                      std::to_string(st.st_ino) + "\n");
        TearDown();
        SetUp();
    }
}

TEST_F(InstallTest, AnImageFileChangedWhileItIsCopiedIsNotHandedOver) {
    // The medium is anyone's: the file is rewritten under its name while
    // the squashfs part is copied. The copies are checked again, so what
    // the installer gets is only ever what was checked.
    if (!realimage::missingTool().empty()) GTEST_SKIP() << realimage::missingTool();
    image("fwpro/backup", "old");
    imageFile("/var/mnt/usb/backup.IMG");
    const std::string bytes = sandbox::readFile("/var/mnt/usb/backup.IMG");
    realimage::folder("/tmp/c", "etc/XXXXXXXXXXXXXXXXXX=x");
    std::string hostile = realimage::cramfs("/tmp/c");
    ASSERT_TRUE(realimage::patch(hostile, "XXXXXXXXXXXXXXXXXX", "../../var/etc/init"));
    bmimages images;
    bool changed = false;
    images.copying.connect([&](eString, int) {
        if (changed) return;
        changed = true;
        int fd = open("/var/mnt/usb/backup.IMG", O_WRONLY);
        ASSERT_EQ(pwrite(fd, hostile.data(), hostile.size(), 0), ssize_t(hostile.size()));
        close(fd);
    });
    EXPECT_EQ(images.add("/var/mnt/usb/backup.IMG", "backup", "/var/mnt/usb"),
              bmimages::addImageChanged);
    EXPECT_TRUE(changed);
    EXPECT_NE(sandbox::readFile("/var/mnt/usb/backup.IMG"), bytes);
    EXPECT_EQ(entries("/var/mnt/usb/fwpro"), std::vector<std::string>{"backup"});
    EXPECT_EQ(sandbox::readFile("/var/mnt/usb/fwpro/backup/imagename"), "old\n");
    EXPECT_FALSE(sandbox::exists("/tmp/installer.args"));
    EXPECT_FALSE(eMainloop::getInstance()->isQuitting());
}

namespace {

// An image file of small folders with every file of `fileMode` (no links),
// the squashfs part made with `squashfsOptions` (pseudo entries added
// there: devices and pipes need no root to be packed).
std::string imageOf(mode_t fileMode, const std::string &squashfsOptions) {
    realimage::folder("/tmp/img/c", "etc/init.d/rcS=#!/bin/sh\n;imagename=new;dev/");
    realimage::folder("/tmp/img/s", "bin/busybox=busybox;lib/libc.so=libc");
    for (const char *file : {"c/etc/init.d/rcS", "c/imagename", "s/bin/busybox", "s/lib/libc.so"})
        chmod((std::string("/tmp/img/") + file).c_str(), fileMode);
    for (const char *dir : {"c", "c/etc", "c/etc/init.d", "c/dev", "s", "s/bin", "s/lib"})
        chmod((std::string("/tmp/img/") + dir).c_str(), 0755);
    return realimage::imageFile(realimage::cramfs("/tmp/img/c"),
                                realimage::squashfs("/tmp/img/s", "-comp gzip " + squashfsOptions));
}

} // namespace

TEST_F(InstallTest, AMediumThatCannotHoldWhatTheImageHoldsIsRefusedBeforeTheHostQuits) {
    // FAT holds no links, devices or pipes, and only the modes its mount
    // gives every file (0755 here); "quiet" makes it take a chmod it
    // cannot hold without a word, which reading back sees. The medium is
    // asked, not its file system's name: what FAT does hold installs.
    if (!realimage::missingTool().empty()) GTEST_SKIP() << realimage::missingTool();
    const std::string device = "-p 'null c 666 0 0 1 3'", pipe = "-p 'pipe i 644 0 0 f'";
    struct Case {
        const char *what;
        bool fat;
        const char *options;
        mode_t fileMode;   // 0: the usual test image, which holds a link
        std::string extra; // pseudo entries of the squashfs part
        int expected;
    } cases[] = {
        {"a link on FAT", true, "", 0, "", bmimages::addMediumCannotHold},
        {"a device on FAT", true, "", 0755, device, bmimages::addMediumCannotHold},
        {"a named pipe on FAT", true, "", 0755, pipe, bmimages::addMediumCannotHold},
        {"files of mode 0644 on FAT", true, "", 0644, "", bmimages::addMediumCannotHold},
        {"files of mode 0644 on a quiet FAT", true, "quiet", 0644, "",
         bmimages::addMediumCannotHold},
        {"only what FAT holds", true, "", 0755, "", bmimages::addStarted},
        {"a device and a pipe on a Linux file system", false, "", 0644, device + " " + pipe,
         bmimages::addStarted},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fat) {
            std::string why = fatmedium::mount("/var/mnt/usb", 64, c.options);
            if (!why.empty()) GTEST_SKIP() << why;
        }
        if (c.fileMode)
            sandbox::writeFile("/var/mnt/usb/backup.IMG", imageOf(c.fileMode, c.extra));
        else
            imageFile("/var/mnt/usb/backup.IMG");
        const std::string bytes = sandbox::readFile("/var/mnt/usb/backup.IMG");
        ASSERT_EQ(bytes.size(), 6291456u);
        bmimages images;
        EXPECT_EQ(images.add("/var/mnt/usb/backup.IMG", "backup", "/var/mnt/usb"), c.expected);
        EXPECT_EQ(sandbox::readFile("/var/mnt/usb/backup.IMG"), bytes);
        if (c.expected == bmimages::addStarted) {
            eMainloop::getInstance()->resetQuit();
            EXPECT_TRUE(sandbox::waitFor([] { return sandbox::exists("/tmp/installer.args"); }));
            // The probes went before the parts came.
            EXPECT_EQ(entries(work), (std::vector<std::string>{"cramfs.img", "squashfs.img"}));
        } else {
            // Nothing of the installation, no probe, stays behind.
            EXPECT_EQ(entries("/var/mnt/usb"), (std::vector<std::string>{"backup.IMG", "fwpro"}));
            EXPECT_EQ(entries("/var/mnt/usb/fwpro"), std::vector<std::string>{});
            EXPECT_FALSE(sandbox::exists("/var/etc/.dont_restart_enigma"));
            EXPECT_FALSE(eMainloop::getInstance()->isQuitting());
        }
        TearDown();
        SetUp();
    }
}

TEST_F(InstallTest, LinksTheMediumRefusesStopTheInstallationBeforeItsParts) {
    // As FAT answers, where this machine's kernel lacks FAT: the medium
    // refuses links (a filter on the call, in a child).
    imageFile("/var/mnt/usb/backup.IMG");
    const std::string bytes = sandbox::readFile("/var/mnt/usb/backup.IMG");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!refusecalls::install({{SYS_symlinkat, EPERM}, {SYS_symlink, EPERM}})) _exit(100);
        bmimages images;
        _exit(-images.add("/var/mnt/usb/backup.IMG", "backup", "/var/mnt/usb"));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "a filter on system calls cannot be set here";
    EXPECT_EQ(-WEXITSTATUS(status), bmimages::addMediumCannotHold);
    EXPECT_EQ(sandbox::readFile("/var/mnt/usb/backup.IMG"), bytes);
    EXPECT_EQ(entries("/var/mnt/usb"), (std::vector<std::string>{"backup.IMG", "fwpro"}));
    EXPECT_EQ(entries("/var/mnt/usb/fwpro"), std::vector<std::string>{});
    for (const char *gone : {"/var/etc/.dont_restart_enigma", "/tmp/installer.args"})
        EXPECT_FALSE(sandbox::exists(gone)) << gone;
}

// A leftover the medium refuses to remove (a mount inside it answers as a
// damaged file system's entries do) is reported when the plug-in starts,
// and stays aside: the next installation of the same image goes on in a
// folder of its own.
const std::string stuck = "/var/mnt/usb/fwpro/.installing-image.backup.stuck000";

TEST_F(InstallTest, ALeftoverThatCannotBeRemovedIsReportedAndBlocksNothing) {
    image("fwpro/backup", "old");
    sandbox::makeDirs(stuck + "/root");
    ASSERT_EQ(mount("stuck", (stuck + "/root").c_str(), "tmpfs", 0, nullptr), 0);
    start();
    EXPECT_EQ(activeTitle(), "Error");
    EXPECT_TRUE(activeShows("Check it on a PC")) << window();
    keys({"ok"});
    EXPECT_EQ(activeTitle(), "Functions");
    EXPECT_EQ(leave(), 0);
    host.reset();

    imageFile("/var/mnt/usb/backup.IMG");
    bmimages images;
    EXPECT_EQ(images.add("/var/mnt/usb/backup.IMG", "backup", "/var/mnt/usb"), 0);
    eMainloop::getInstance()->resetQuit();
    EXPECT_TRUE(sandbox::waitFor([] { return sandbox::exists("/tmp/installer.args"); }));
    const std::vector<std::string> works = entries("/var/mnt/usb/fwpro");
    EXPECT_EQ(works.size(), 3u);
    EXPECT_TRUE(sandbox::exists(stuck + "/root"));
    umount2((stuck + "/root").c_str(), MNT_DETACH);
}

TEST_F(InstallTest, ALeftoverThatCannotBeRemovedIsReportedInGermanToo) {
    const std::string mo = sandbox::binaryDir() + "/share/locale/de/LC_MESSAGES/guihost.mo";
    if (!sandbox::exists(mo)) GTEST_SKIP() << "no message catalogue built (msgfmt missing)";
    sandbox::makeDirs("/share/locale/de/LC_MESSAGES");
    sandbox::writeFile("/share/locale/de/LC_MESSAGES/guihost.mo", sandbox::readFile(mo));
    sandbox::makeDirs(stuck + "/root");
    ASSERT_EQ(mount("stuck", (stuck + "/root").c_str(), "tmpfs", 0, nullptr), 0);
    hostSettings(0, "s:/elitedvb/language=de\n");
    start();
    EXPECT_EQ(activeTitle(), "Fehler");
    EXPECT_TRUE(activeShows("Prüfen Sie es an einem PC")) << window();
    keys({"ok"});
    EXPECT_EQ(leave(), 0);
    umount2((stuck + "/root").c_str(), MNT_DETACH);
}
