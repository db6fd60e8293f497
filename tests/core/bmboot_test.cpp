// The skin list and the boot-menu switch, run against the flash stand-in:
// "mount -t jffs2 /dev/mtdblock/1 DIR" binds the sandbox's "/var" at DIR.
#include "bmboot.h"
#include "flashmount.h"
#include "flashtest.h"
#include "sandbox.h"
#include "shell.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using sandbox::exists;
using sandbox::fileMode;
using sandbox::readFile;
using sandbox::writeFile;

namespace {

// The script that activateMenu edits on the flash. Because the jffs2 mount shows the sandbox's
// "/var", its result is checked here, at the running system's path.
const char *varInit = "/var/etc/init";
// The line the boot menu needs in that script. The cases expect it appended with no line feed
// after it, and "FW" expects it turned off by a leading ": ".
const std::string kLine = "/bin/pickstart && /tmp/bm.sh";

// Lists a directory's names without "." and "..". A directory that cannot be opened gives an empty
// list. The tests use this to prove that no temporary file remains beside a rewritten script.
std::vector<std::string> entries(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    // readdir returns names in the file system's order, so they are sorted to make comparisons
    // stable.
    std::sort(names.begin(), names.end());
    return names;
}

// Takes its argument by value, so a temporary built from iterators can be sorted and compared
// directly.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Every test in this fixture ends by checking that the code under test unmounted the flash and
// removed its mount point.
class BmbootTest : public FlashTest {
  protected:
    // After every operation the mount point is gone again.
    void expectFlashReleased() {
        EXPECT_FALSE(flashMounted());
        // Both checks are needed: an unmounted but leftover "/tmp/jffs2" would still fail here.
        EXPECT_FALSE(exists("/tmp/jffs2"));
    }
};

// The stand-in answers like the box: the jffs2 device shows the running
// system's "/var", a missing device fails as a missing device does, and
// every other mount goes to BusyBox.
TEST_F(BmbootTest, FlashStandInMountsVarOrFailsLikeAMissingDevice) {
    // A marker in "/var" shows that the mount really exposes that tree.
    writeFile("/var/etc/init", "x");
    sandbox::makeDirs("/tmp/jffs2");
    ASSERT_EQ(runShell("mount -t jffs2 /dev/mtdblock/1 /tmp/jffs2"), 0);
    EXPECT_TRUE(flashMounted());
    EXPECT_EQ(readFile("/tmp/jffs2/etc/init"), "x");
    // expectFlashReleased passes only if unmountFlash also removes the directory made above.
    unmountFlash();
    expectFlashReleased();

    setFlashPresent(false);
    sandbox::makeDirs("/tmp/jffs2");
    // stderr is dropped so that the expected failure message does not clutter the test output.
    int status = runShell("mount -t jffs2 /dev/mtdblock/1 /tmp/jffs2 2>/dev/null");
    // runShell gives a wait status, so the exit code is unpacked. The raw status is printed in
    // case the shell was killed instead.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 32) << status;
    EXPECT_FALSE(flashMounted());

    sandbox::makeDirs("/tmp/other");
    // Any other mount goes through unchanged; mounting and unmounting a tmpfs must both succeed.
    EXPECT_EQ(runShell("mount -t tmpfs none /tmp/other"), 0);
    EXPECT_EQ(runShell("umount /tmp/other"), 0);
}

// One getSkins call. flash says whether the jffs2 mount succeeds. fromSkinDir lists the entries
// expected first, and fromMedium those expected from mountpoint's "boot/skins".
struct SkinCase {
    const char *skinDir;
    const char *mountpoint;
    bool flash;
    std::vector<std::string> fromSkinDir;
    std::vector<std::string> fromMedium;
};

TEST_F(BmbootTest, GetSkinsListsSkinDirectoryThenMedium) {
    const std::string boot = "/var/tuxbox/config/enigma/boot";
    // Only "a.skin" and ".skin" qualify. The suffix is case-sensitive, a bare ".skin" counts, and
    // "skin" has no dot.
    for (const char *name : {"a.skin", "a.png", "b.SKIN", ".skin", "skin"})
        writeFile(boot + "/" + name, "x");
    // A directory ending in ".skin" is listed like a file.
    sandbox::makeDirs(boot + "/x.skin");
    // The medium's skins live under mountpoint + "/boot/skins".
    writeFile("/var/mnt/usb/boot/skins/m.skin", "x");
    // A directory outside "/var" is read directly, so its skin is listed even when the flash mount
    // fails.
    writeFile("/share/skins/s.skin", "x");
    // "/various" starts with "/var" as well, so it is read from "/tmp/jffs2ious".
    writeFile("/tmp/jffs2ious/skins/v.skin", "x");

    const std::string usb = "/var/mnt/usb/boot/skins/m.skin";
    // Results of the cases: a skin directory under "/var" is read through the flash and yields
    // nothing when the mount fails. A trailing slash produces "//" in the listed paths. When the
    // skin directory is the medium's own, the same skin appears twice. "/various" is listed under
    // its own name.
    const SkinCase cases[] = {
        {"/var/tuxbox/config/enigma/boot",
         "/var/mnt/usb",
         true,
         {boot + "/a.skin", boot + "/.skin", boot + "/x.skin"},
         {usb}},
        {"/var/tuxbox/config/enigma/boot", "/var/mnt/usb", false, {}, {usb}},
        {"/var/tuxbox/config/enigma/boot/",
         "/var/mnt/usb",
         true,
         {boot + "//a.skin", boot + "//.skin", boot + "//x.skin"},
         {usb}},
        {"/var/mnt/usb/boot/skins", "/var/mnt/usb", true, {usb}, {usb}},
        {"/share/skins", "/var/mnt/usb", false, {"/share/skins/s.skin"}, {usb}},
        {"/various/skins", "/nowhere", true, {"/various/skins/v.skin"}, {}},
        {"/var/none", "/nowhere", true, {}, {}},
    };

    // One object for all: every call starts a fresh list.
    bmboot boot_;
    for (const SkinCase &c : cases) {
        SCOPED_TRACE(std::string(c.skinDir) + " " + c.mountpoint +
                     (c.flash ? "" : " (mount fails)"));
        // Decides whether this call's jffs2 mount succeeds.
        setFlashPresent(c.flash);
        int count = boot_.getSkins(c.skinDir, c.mountpoint);
        // The returned count must equal the list's size.
        ASSERT_EQ(size_t(count), boot_.skins.size());
        ASSERT_EQ(boot_.skins.size(), c.fromSkinDir.size() + c.fromMedium.size());
        std::vector<std::string> all(boot_.skins.begin(), boot_.skins.end());
        // Skin-directory entries come first and medium entries after. Each half is sorted before
        // comparing because order within a directory is the file system's.
        auto split = all.begin() + long(c.fromSkinDir.size());
        EXPECT_EQ(sorted({all.begin(), split}), sorted(c.fromSkinDir));
        EXPECT_EQ(sorted({split, all.end()}), sorted(c.fromMedium));
        // Checked after every call, including those whose mount failed.
        expectFlashReleased();
    }
}

// One activateMenu call. etcDir and the init fields set up the starting state; the last three
// fields give the expected script, or its absence.
struct ActivateCase {
    const char *name;
    const char *mode;
    bool flash;
    bool etcDir;
    bool initExists;
    std::string init;
    int initMode;
    bool expectExists;
    std::string expected;
    int expectedMode;
};

TEST_F(BmbootTest, ActivateMenuRewritesTheFlashScript) {
    // The expected modes show execute bits added as chmod +x with umask 022 would add them: 0640 |
    // 0111 = 0751. In the "bytes" case, a "#"-commented copy of kLine is re-enabled in place by
    // turning "#" into a blank. No second copy is appended, and NUL, "%s" and "\r" survive.
    const ActivateCase cases[] = {
        {"BM appends the line and disables fwpro", "BM", true, true, true,
         "#!/bin/sh\n/bin/fwpro-start &\n", 0644, true, "#!/bin/sh\n: /bin/fwpro-start &\n" + kLine,
         0755},
        {"bytes pass unchanged", "BM", true, true, true,
         std::string("a\tb\0%s%n\r\n#", 12) + kLine + "\r\n", 0644, true,
         std::string("a\tb\0%s%n\r\n ", 12) + kLine + "\r", 0755},
        {"the old mode stays, plus execute", "FW", true, true, true, kLine, 0600, true,
         ": " + kLine, 0711},
        {"execute as chmod +x gives it", "FW", true, true, true, kLine, 0640, true, ": " + kLine,
         0751},
        {"BM creates a missing script", "BM", true, true, false, "", 0, true, "\n" + kLine, 0755},
        {"FW creates nothing", "FW", true, true, false, "", 0, false, "", 0},
        {"BM without the directory creates nothing", "BM", true, false, false, "", 0, false, "", 0},
        {"a failed mount changes nothing", "BM", false, true, true, "#!/bin/sh\n", 0644, true,
         "#!/bin/sh\n", 0644},
    };

    for (const ActivateCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty sandbox, so no case sees files left by an earlier one.
        sandbox::wipe();
        setFlashPresent(c.flash);
        if (c.etcDir) sandbox::makeDirs("/var/etc");
        if (c.initExists) writeFile(varInit, c.init, c.initMode);

        bmboot().activateMenu(c.mode);

        ASSERT_EQ(exists(varInit), c.expectExists);
        if (c.expectExists) {
            EXPECT_EQ(readFile(varInit), c.expected);
            EXPECT_EQ(fileMode(varInit), c.expectedMode);
        }
        // No temporary file stays beside the script.
        if (c.etcDir)
            EXPECT_EQ(entries("/var/etc"), std::vector<std::string>(c.expectExists, "init"));
        else
            EXPECT_FALSE(exists("/var/etc"));
        expectFlashReleased();
    }
}

TEST_F(BmbootTest, ActivateMenuLeavesAnUnchangedScriptAlone) {
    // This script already has its fwpro line disabled and kLine present, so "BM" has nothing to
    // change.
    const std::string script = "#!/bin/sh\n: fwpro-start\n" + kLine + "\n";
    writeFile(varInit, script, 0644);
    const timespec past[2] = {{1000000, 0}, {1000000, 0}};
    // An old modification time makes any write show, even on a clock with one-second resolution.
    utimensat(AT_FDCWD, varInit, past, 0);
    struct stat before;
    ASSERT_EQ(stat(varInit, &before), 0);

    bmboot().activateMenu("BM");

    struct stat after;
    ASSERT_EQ(stat(varInit, &after), 0);
    // The same inode proves the file was not replaced by renaming a new copy over it. The
    // unchanged mtime and mode prove it was neither written nor chmodded.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(readFile(varInit), script);
    expectFlashReleased();
}

// A firmware may keep its script elsewhere and link to it: the script it
// links to is rewritten and the link stays; a link to nothing is left as it
// is, and no file appears in its place.
TEST_F(BmbootTest, ActivateMenuRewritesWhatALinkedScriptLeadsTo) {
    writeFile("/var/etc/rc/init", "#!/bin/sh\n", 0750);
    // A relative link: it resolves against "/var/etc", so the result appears at
    // "/var/etc/rc/init".
    ASSERT_EQ(symlink("rc/init", varInit), 0);

    bmboot().activateMenu("BM");

    // Zero-filled and read with one byte to spare, so readlink's result stays NUL-terminated for
    // EXPECT_STREQ.
    char target[64] = {};
    ASSERT_GT(readlink(varInit, target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "rc/init");
    EXPECT_EQ(readFile("/var/etc/rc/init"), "#!/bin/sh\n" + kLine);
    // 0750 | 0111 = 0751.
    EXPECT_EQ(fileMode("/var/etc/rc/init"), 0751);
    EXPECT_EQ(entries("/var/etc/rc"), std::vector<std::string>{"init"});

    ASSERT_EQ(unlink("/var/etc/rc/init"), 0);
    bmboot().activateMenu("BM");
    // 7 is the length of "rc/init": the dangling link is unchanged, and no file takes its place.
    EXPECT_EQ(readlink(varInit, target, sizeof target - 1), 7);
    EXPECT_FALSE(exists("/var/etc/rc/init"));
    EXPECT_EQ(entries("/var/etc"), (std::vector<std::string>{"init", "rc"}));
    expectFlashReleased();
}

// A flash partition that cannot be unmounted must survive: removing the
// mount point then would delete the running system's "/var".
TEST_F(BmbootTest, BusyFlashIsNeverRemoved) {
    writeFile(varInit, "#!/bin/sh\n", 0755);
    writeFile("/var/keep", "data");
    writeFile("/var/tuxbox/config/enigma/boot/a.skin", "x");
    // Mounted by the test itself, so the open file below keeps the mount busy and bmboot's unmount
    // must fail.
    mountFlash();
    ASSERT_TRUE(flashMounted()) << "the flash stand-in did not mount";
    int busy = open("/tmp/jffs2/keep", O_RDONLY);
    ASSERT_GE(busy, 0);

    bmboot boot;
    boot.activateMenu("BM");
    // The skin is still found through the busy mount. "/nowhere" adds none, so the count is 1.
    EXPECT_EQ(boot.getSkins("/var/tuxbox/config/enigma/boot", "/nowhere"), 1);

    EXPECT_TRUE(flashMounted());
    EXPECT_EQ(readFile("/var/keep"), "data");
    EXPECT_EQ(readFile("/tmp/jffs2/keep"), "data");
    // The script is rewritten despite the busy mount.
    EXPECT_EQ(readFile(varInit), "#!/bin/sh\n" + kLine);
    EXPECT_TRUE(exists("/var/tuxbox/config/enigma/boot/a.skin"));

    close(busy);
    // Once the file is closed, the unmount succeeds and "/var" keeps its data.
    unmountFlash();
    expectFlashReleased();
    EXPECT_EQ(readFile("/var/keep"), "data");
}

} // namespace

TEST_F(BmbootTest, SkinNamesThatWouldBreakTheConfigurationAreNotListed) {
    // A name with a line feed or a carriage return would split a configuration line, so only
    // "fine.skin" may be listed.
    for (const char *name : {"x\nmountpoint=\n.skin", "cr\r.skin", "fine.skin"})
        writeFile(std::string("/var/mnt/usb/boot/skins/") + name, "x");
    // The medium is read even though the jffs2 mount fails.
    setFlashPresent(false);
    bmboot boot;
    ASSERT_EQ(boot.getSkins("/var/none", "/var/mnt/usb"), 1);
    EXPECT_EQ(boot.skins[0], "/var/mnt/usb/boot/skins/fine.skin");
}

// The list holds at most skinLimit entries. The flash's own skin comes first, leaving skinLimit -
// 1 places for the medium.
TEST_F(BmbootTest, SkinListStopsAtItsLimitWithTheFlashsSkinsFirst) {
    const std::string boot = "/var/tuxbox/config/enigma/boot";
    writeFile(boot + "/own.skin", "x");
    writeFile(boot + "/own.png", "x");
    // More skins on the medium than the list takes, among as many pictures.
    const std::string medium = "/var/mnt/usb/boot/skins/";
    // Ten more skins than fit, each beside a ".png" that must never be taken.
    for (size_t i = 0; i < skinLimit + 10; ++i) {
        writeFile(medium + std::to_string(i) + ".skin", "");
        writeFile(medium + std::to_string(i) + ".png", "");
    }
    bmboot boot_;
    ASSERT_EQ(size_t(boot_.getSkins(boot, "/var/mnt/usb")), skinLimit);
    EXPECT_EQ(boot_.skins[0], boot + "/own.skin");
    for (size_t i = 1; i < skinLimit; ++i) {
        ASSERT_EQ(boot_.skins[i].compare(0, medium.size(), medium), 0) << boot_.skins[i];
        // Every medium entry kept is a ".skin", never one of the pictures.
        ASSERT_EQ(boot_.skins[i].right(5), ".skin") << boot_.skins[i];
    }
    expectFlashReleased();
}
