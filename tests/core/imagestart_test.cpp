// What a start needs of an image, judged on an image file's parts before
// anything is unpacked: the start script looked up as the boot's chroot
// looks it up.
#include "imagestart.h"
#include "realimage.h"
#include "sandbox.h"
#include "startable.h"

namespace {

// The fixture is used only by the test that writes image files under /tmp; the two table tests
// build their trees in memory and need no files.
class ImageStartTest : public SandboxTest {};

// Each entry carries a kind letter, a full st_mode value and a link target: 040755 is a folder
// with mode rwxr-xr-x, 0100755 an executable regular file, and 0120777 a symbolic link.
MergedEntry folder() {
    return {'d', 040755, ""};
}
// The mode defaults to executable; 0100644 gives the same file without any execute bit, which the
// lookups count as no start.
MergedEntry file(unsigned mode = 0100755) {
    return {'f', mode, ""};
}
MergedEntry link(const char *target) {
    return {'l', 0120777, target};
}

} // namespace

TEST(ImageStart, TheStartScriptIsFoundAsTheChrootFindsIt) {
    // Only the root (keyed by the empty path), etc and etc/init.d exist here, so each case adds
    // just the entries it is about.
    const MergedTree base = {{"", folder()}, {"etc", folder()}, {"etc/init.d", folder()}};
    // Copies the base and lays `more` over it, so an entry of `more` replaces a base entry of the
    // same path, as "a file on the way" does with etc/init.d.
    auto with = [&](MergedTree more) {
        MergedTree t = base;
        for (auto &m : more)
            t[m.first] = m.second;
        return t;
    };
    // Each row holds the label printed on failure, the tree, and whether hasStartScript must find
    // etc/init.d/rcS.
    struct Case {
        const char *what;
        MergedTree tree;
        bool starts;
    } cases[] = {
        {"an executable script", with({{"etc/init.d/rcS", file()}}), true},
        {"none", base, false},
        {"not executable", with({{"etc/init.d/rcS", file(0100644)}}), false},
        {"a folder", with({{"etc/init.d/rcS", folder()}}), false},
        {"a relative link", with({{"etc/init.d/rcS", link("../rc")}, {"etc/rc", file()}}), true},
        {"an absolute link inside",
         with({{"etc/init.d/rcS", link("/sbin/rc")}, {"sbin", folder()}, {"sbin/rc", file()}}),
         true},
        {"a link climbing out stays inside",
         with({{"etc/init.d/rcS", link("../../../../sbin/rc")},
               {"sbin", folder()},
               {"sbin/rc", file()}}),
         true},
        {"a linked folder on the way",
         with({{"etc/init.d", link("/boot/init")},
               {"boot", folder()},
               {"boot/init", folder()},
               {"boot/init/rcS", file()}}),
         true},
        {"a link to nothing", with({{"etc/init.d/rcS", link("/nowhere")}}), false},
        {"links in a loop",
         with({{"etc/init.d/rcS", link("/etc/a")}, {"etc/a", link("/etc/init.d/rcS")}}), false},
        {"a file on the way", with({{"etc/init.d", file()}}), false},
    };
    // A link climbing out counts as found because ../../../../sbin/rc, taken from etc/init.d,
    // stops at the root as a chroot does and lands on sbin/rc.
    for (const Case &c : cases)
        EXPECT_EQ(hasStartScript(c.tree), c.starts) << c.what;
}

// The image file's tree is asked what the menu asks of an unpacked image:
// the same table, so a mount in any of the box's PATH folders, reached
// through links inside the image, will do, and "dev" must be a folder.
TEST(ImageStart, EachStartNeedIsLookedUpAsTheMenuLooksItUp) {
    // Busybox is present in every case, so a link to it counts as found; bin, sbin, usr/bin and
    // usr/sbin are the PATH folders a mount may sit in, and opt is not one of them.
    const MergedTree base = {{"", folder()},         {"bin", folder()},     {"sbin", folder()},
                             {"usr", folder()},      {"usr/bin", folder()}, {"usr/sbin", folder()},
                             {"bin/busybox", file()}};
    // `lack` picks the need from startNeedFor's table; `more` is laid over the base, replacing
    // entries of the same path.
    struct Case {
        const char *what;
        int lack;
        MergedTree more;
        bool found;
    } cases[] = {
        {"a shell linked to busybox", startLacksShell, {{"bin/sh", link("busybox")}}, true},
        {"a shell not executable", startLacksShell, {{"bin/sh", file(0100644)}}, false},
        {"mount in the last PATH folder", startLacksMount, {{"usr/sbin/mount", file()}}, true},
        {"mount linked from sbin", startLacksMount, {{"sbin/mount", link("/bin/busybox")}}, true},
        {"mount elsewhere", startLacksMount, {{"opt/mount", file()}, {"opt", folder()}}, false},
        {"a dev folder", startLacksDev, {{"dev", folder()}}, true},
        {"a dev linked to a folder", startLacksDev, {{"dev", link("usr")}}, true},
        {"a dev file", startLacksDev, {{"dev", file()}}, false},
    };
    for (const Case &c : cases) {
        MergedTree tree = base;
        for (const auto &m : c.more)
            tree[m.first] = m.second;
        // The dev cases show that links are followed: "dev" linking to the folder usr counts, but
        // a regular file named dev does not.
        EXPECT_EQ(treeHasStartNeed(tree, *startNeedFor(c.lack)), c.found) << c.what;
    }
}

TEST_F(ImageStartTest, AnImageFilesPartsAreMergedBeforeTheLookUp) {
    // Building real image files needs outside tools; the skip message names the one that is
    // missing.
    if (!realimage::missingTool().empty()) GTEST_SKIP() << realimage::missingTool();
    struct Case {
        // `expected` is one of the three answers imageFileHasStartScript gives: found, missing, or
        // unknown when the file cannot be judged.
        const char *what, *cramfs, *squashfs;
        int expected;
    } cases[] = {
        {"in the cramfs part", "etc/init.d/rcS=#!/bin/sh", "bin/sh=x", startFound},
        {"in the squashfs part", "imagename=x", "etc/init.d/rcS=#!/bin/sh", startFound},
        {"a cramfs link to a squashfs script", "etc/init.d/rcS->/sbin/rc", "sbin/rc=#!/bin/sh",
         startFound},
        {"missing", "imagename=x;etc/", "bin/sh=x", startMissing},
        {"not executable", "etc/init.d/rcS=echo", "bin/sh=x", startMissing},
        // Refused by the installation with its own reason, never asked about.
        {"parts that do not merge", "etc/init.d/rcS=#!/bin/sh", "etc->/var/etc", startUnknown},
    };
    for (const Case &c : cases) {
        // The script can sit in either part or be a cramfs link reaching a squashfs file, so the
        // answer must come from the two parts merged; a merge the installation refuses gives
        // startUnknown rather than missing.
        sandbox::writeFile("/tmp/x.IMG", realimage::fromLayouts(c.cramfs, c.squashfs));
        EXPECT_EQ(imageFileHasStartScript("/tmp/x.IMG"), c.expected) << c.what;
        // Clearing the sandbox keeps one case's image from being read by the next.
        sandbox::wipe();
    }
    // Bytes that are no image at all cannot be judged either, so they too give startUnknown.
    sandbox::writeFile("/tmp/x.IMG", "no image");
    EXPECT_EQ(imageFileHasStartScript("/tmp/x.IMG"), startUnknown);
}
