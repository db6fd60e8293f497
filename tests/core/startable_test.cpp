// Whether an image can start and what it lacks: its start script and what
// "go" needs, each looked up inside the image as the chroot of the boot
// would, never through a link out of it.
#include "startable.h"

#include "sandbox.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using sandbox::makeDirs;
using sandbox::writeFile;

namespace {

// Each case rebuilds the image here, below the medium's "fwpro".
const std::string image = "/var/mnt/usb/fwpro/img";

// The target is stored as written; an absolute one is read later by the lookup, from the image's
// root.
void linkAt(const std::string &target, const std::string &at) {
    ASSERT_EQ(symlink(target.c_str(), (image + "/" + at).c_str()), 0) << at;
}

// Writes a one-line shell script with the given mode, replacing what is there; 0644 makes a script
// that cannot be run.
void script(const std::string &at, int mode = 0755) {
    ASSERT_TRUE(writeFile(image + "/" + at, "#!/bin/sh\n", mode)) << at;
}

void removeAt(const std::string &at) {
    ASSERT_EQ(system(("rm -rf '" + image + "/" + at + "'").c_str()), 0) << at;
}

// n links in a row, "hopN" -> "hopN-1" ... "hop1" -> "etc/init.d/real".
void chain(int n) {
    // rcS plus n hops make n + 1 links to follow before the script: chain(resolveLinkLimit - 1)
    // follows exactly resolveLinkLimit links, chain(resolveLinkLimit) one more. hop1 sits at the
    // image's top, which is why rcS reaches hop n through "../../".
    script("etc/init.d/real");
    linkAt("etc/init.d/real", "hop1");
    for (int i = 2; i <= n; ++i)
        linkAt("hop" + std::to_string(i - 1), "hop" + std::to_string(i));
    linkAt("../../hop" + std::to_string(n), "etc/init.d/rcS");
}

struct LackCase {
    const char *name;
    std::function<void()> change; // of an image that can start
    int lack;
};

class StartableTest : public SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        if (IsSkipped()) return;
        // What a link from the medium would reach outside the image: the
        // flash's init script, a whole start-up of the running system, a
        // shell, "mount" and "/dev" of the running system.
        writeFile("/var/etc/init", "#!/bin/sh\n", 0755);
        writeFile("/etc-outside/init.d/rcS", "#!/bin/sh\n", 0755);
        writeFile("/outside/sh", "#!/bin/sh\n", 0755);
        writeFile("/outside/mount", "#!/bin/sh\n", 0755);
        makeDirs("/outside/dev");
    }

    // Each case changes an image that can start, and the lookup must name
    // what the change took away, or nothing.
    void expectLacks(const std::vector<LackCase> &cases) {
        for (const LackCase &c : cases) {
            SCOPED_TRACE(c.name);
            // Each case starts from a fresh startable image, so no change carries over to the
            // next.
            ASSERT_EQ(system(("rm -rf " + image).c_str()), 0);
            sandbox::makeStartableImage(image);
            c.change();
            // On a mismatch the message gives the text of the lack actually found; imageCanStart
            // must be true only when nothing is lacking.
            EXPECT_EQ(startLack(image), c.lack) << startLackText(startLack(image));
            EXPECT_EQ(imageCanStart(image), c.lack == startLacksNothing);
        }
    }
};

} // namespace

TEST_F(StartableTest, OnlyAnExecutableStartScriptInsideTheImageCounts) {
    expectLacks({
        {"executable script", [] {}, startLacksNothing},
        {"no rcS", [] { removeAt("etc/init.d/rcS"); }, startLacksScript},
        {"no etc at all", [] { removeAt("etc"); }, startLacksScript},
        {"rcS not executable", [] { script("etc/init.d/rcS", 0644); }, startLacksScript},
        {"rcS a folder",
         [] {
             removeAt("etc/init.d/rcS");
             makeDirs(image + "/etc/init.d/rcS");
         },
         startLacksScript},
        {"rcS a named pipe",
         [] {
             removeAt("etc/init.d/rcS");
             mkfifo((image + "/etc/init.d/rcS").c_str(), 0755);
         },
         startLacksScript},
        // Absolute links start at the image's root, whatever lies outside.
        {"rcS to the flash's init script, absent in the image",
         [] {
             removeAt("etc/init.d/rcS");
             // Read from the image's root, /var/etc/init is not in the image, although the outer
             // one exists.
             linkAt("/var/etc/init", "etc/init.d/rcS");
         },
         startLacksScript},
        {"rcS to the flash's init script, the image's own",
         [] {
             removeAt("etc/init.d/rcS");
             script("var/etc/init");
             linkAt("/var/etc/init", "etc/init.d/rcS");
         },
         startLacksNothing},
        {"etc linked to a folder outside",
         [] {
             removeAt("etc");
             linkAt("/etc-outside", "etc");
         },
         startLacksScript},
        {"etc linked inside, the image's own",
         [] {
             removeAt("etc");
             script("etc-real/init.d/rcS");
             linkAt("/etc-real", "etc");
         },
         startLacksNothing},
        // ".." stops at the image's root.
        {"rcS climbing out with ..",
         [] {
             removeAt("etc/init.d/rcS");
             // From etc/init.d the ".." beyond the second stay at the image's root, so this names
             // the image's var/etc/init, which is not there.
             linkAt("../../../../../../var/etc/init", "etc/init.d/rcS");
         },
         startLacksScript},
        {"rcS climbing to the image's root and down again",
         [] {
             removeAt("etc/init.d/rcS");
             script("bin/busybox");
             // The same climb stops at the image's root, and bin/busybox is there.
             linkAt("../../../../../../bin/busybox", "etc/init.d/rcS");
         },
         startLacksNothing},
        {"relative link to a script beside it",
         [] {
             removeAt("etc/init.d/rcS");
             script("etc/init.d/rcS.real");
             linkAt("rcS.real", "etc/init.d/rcS");
         },
         startLacksNothing},
        {"link to itself",
         [] {
             removeAt("etc/init.d/rcS");
             // A link to itself is never resolved, so the script counts as missing.
             linkAt("rcS", "etc/init.d/rcS");
         },
         startLacksScript},
        {"rcS behind a trailing slash",
         [] {
             removeAt("etc/init.d/rcS");
             script("etc/init.d/rcS.real");
             // The trailing slash asks for a folder, and rcS.real is a file.
             linkAt("rcS.real/", "etc/init.d/rcS");
         },
         startLacksScript},
        {"40 links, as many as a lookup follows",
         [] {
             removeAt("etc/init.d/rcS");
             chain(resolveLinkLimit - 1);
         },
         startLacksNothing},
        {"41 links",
         [] {
             removeAt("etc/init.d/rcS");
             chain(resolveLinkLimit);
         },
         startLacksScript},
    });
}

TEST_F(StartableTest, WhatGoNeedsIsLookedUpInsideTheImage) {
    expectLacks({
        // The shell that runs "go": BusyBox's link to itself will do.
        {"shell a link to busybox beside it",
         [] {
             removeAt("bin/sh");
             script("bin/busybox");
             linkAt("busybox", "bin/sh");
         },
         startLacksNothing},
        {"no shell", [] { removeAt("bin/sh"); }, startLacksShell},
        {"no bin at all, mount in sbin",
         [] {
             // Removing bin takes the shell and mount together; the shell is reported, even with a
             // mount in sbin.
             removeAt("bin");
             script("sbin/mount");
         },
         startLacksShell},
        {"shell a dangling link",
         [] {
             removeAt("bin/sh");
             // busybox is not in bin here, so the link leads nowhere.
             linkAt("busybox", "bin/sh");
         },
         startLacksShell},
        {"shell a folder",
         [] {
             removeAt("bin/sh");
             makeDirs(image + "/bin/sh");
         },
         startLacksShell},
        {"shell linked out of the image",
         [] {
             removeAt("bin/sh");
             linkAt("/outside/sh", "bin/sh");
         },
         startLacksShell},
        {"shell not executable", [] { script("bin/sh", 0644); }, startLacksShell},
        // "/dev": a folder, where "go" mounts the devices.
        {"no dev", [] { removeAt("dev"); }, startLacksDev},
        {"dev a file",
         [] {
             removeAt("dev");
             script("dev");
         },
         startLacksDev},
        {"dev linked out of the image",
         [] {
             removeAt("dev");
             linkAt("/outside/dev", "dev");
         },
         startLacksDev},
        {"dev linked to a folder inside",
         [] {
             removeAt("dev");
             makeDirs(image + "/var/dev");
             linkAt("var/dev", "dev");
         },
         startLacksNothing},
        // "mount", wherever the box's PATH finds it.
        {"no mount", [] { removeAt("bin/mount"); }, startLacksMount},
        {"mount only in usr/sbin",
         [] {
             removeAt("bin/mount");
             script("usr/sbin/mount");
         },
         startLacksNothing},
        {"mount a folder, another in sbin",
         [] {
             removeAt("bin/mount");
             // A folder named mount does not count; the search goes on to sbin.
             makeDirs(image + "/bin/mount");
             script("sbin/mount");
         },
         startLacksNothing},
        {"mount a dangling link",
         [] {
             removeAt("bin/mount");
             // An absolute target, looked up as the image's /bin/nothing.
             linkAt("/bin/nothing", "bin/mount");
         },
         startLacksMount},
        {"mount linked out of the image",
         [] {
             removeAt("bin/mount");
             linkAt("/outside/mount", "bin/mount");
         },
         startLacksMount},
        // The first lack in the order the lookup goes: an empty folder, as
        // an installation cut short leaves it, lacks its start script.
        {"empty folder", [] { ASSERT_EQ(system(("rm -rf " + image + "/*").c_str()), 0); },
         startLacksScript},
        {"no shell and no mount",
         [] {
             removeAt("bin/sh");
             // Both lacks exist; the shell is the one reported.
             removeAt("bin/mount");
         },
         startLacksShell},
    });
}

TEST_F(StartableTest, TheFlashStartsAndAMissingImageDoesNot) {
    // An empty location stands for the flash, which can always start.
    EXPECT_TRUE(imageCanStart(""));
    EXPECT_EQ(startLack("/var/mnt/usb/fwpro/gone"), startLacksFolder);
    writeFile("/var/mnt/usb/fwpro/file", "");
    // A missing location and a file in its place are both a lack of the folder itself.
    EXPECT_EQ(startLack("/var/mnt/usb/fwpro/file"), startLacksFolder);
    // The location itself is followed, as chroot follows it.
    sandbox::makeStartableImage(image);
    // The alias leads by an absolute path of the running system, and the location is followed that
    // way.
    ASSERT_EQ(symlink(image.c_str(), "/var/mnt/usb/fwpro/alias"), 0);
    EXPECT_TRUE(imageCanStart("/var/mnt/usb/fwpro/alias"));
}

TEST_F(StartableTest, StatInRootSaysWhyALookupFailed) {
    makeDirs(image + "/etc/init.d");
    script("bin/sh");
    // rcS is a link to itself, so its lookup fails with ELOOP.
    linkAt("rcS", "etc/init.d/rcS");
    linkAt("/nowhere", "etc/init.d/dangling");
    int root = open(image.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(root, 0);
    struct Case {
        const char *path;
        int error; // 0: found
        bool folder;
    } cases[] = {
        {"etc/init.d/rcS", ELOOP, false},
        {"etc/init.d/dangling", ENOENT, false},
        {"bin/sh/x", ENOTDIR, false},
        {"bin/sh", 0, false},
        {"/../bin/../bin/./sh", 0, false},
        {"..", 0, true},
        {"", 0, true},
        {"etc/", 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        struct stat st;
        errno = 0;
        // On failure errno says why: a loop, a missing target or a file used as a folder;
        // "/../bin/../bin/./sh" starts at the root, and its ".." stays there.
        int result = statInRoot(root, c.path, st);
        if (c.error) {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(errno, c.error);
        } else {
            ASSERT_EQ(result, 0) << strerror(errno);
            EXPECT_EQ(S_ISDIR(st.st_mode), c.folder);
        }
    }
    close(root);
}
