// Whether an image can start: its start script looked up inside the image as
// the chroot of the boot would, never through a link out of it.
#include "startable.h"

#include "sandbox.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using sandbox::makeDirs;
using sandbox::writeFile;

namespace {

const std::string image = "/var/mnt/usb/fwpro/img";

void linkAt(const std::string &target, const std::string &at) {
    ASSERT_EQ(symlink(target.c_str(), (image + "/" + at).c_str()), 0) << at;
}

void script(const std::string &at, int mode = 0755) {
    ASSERT_TRUE(writeFile(image + "/" + at, "#!/bin/sh\n", mode)) << at;
}

// n links in a row, "hopN" -> "hopN-1" ... "hop1" -> "etc/init.d/real".
void chain(int n) {
    makeDirs(image + "/etc/init.d");
    script("etc/init.d/real");
    linkAt("etc/init.d/real", "hop1");
    for (int i = 2; i <= n; ++i)
        linkAt("hop" + std::to_string(i - 1), "hop" + std::to_string(i));
    linkAt("../../hop" + std::to_string(n), "etc/init.d/rcS");
}

class StartableTest : public SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        if (IsSkipped()) return;
        // What a link from the medium would reach outside the image: the
        // flash's init script and a whole start-up of the running system.
        writeFile("/var/etc/init", "#!/bin/sh\n", 0755);
        writeFile("/etc-outside/init.d/rcS", "#!/bin/sh\n", 0755);
        makeDirs(image);
    }
};

} // namespace

TEST_F(StartableTest, OnlyAnExecutableStartScriptInsideTheImageCounts) {
    struct Case {
        const char *name;
        std::function<void()> make;
        bool starts;
    } cases[] = {
        {"executable script", [] { script("etc/init.d/rcS"); }, true},
        {"empty folder", [] {}, false},
        {"no rcS", [] { makeDirs(image + "/etc/init.d"); }, false},
        {"rcS not executable", [] { script("etc/init.d/rcS", 0644); }, false},
        {"rcS a folder", [] { makeDirs(image + "/etc/init.d/rcS"); }, false},
        {"rcS a named pipe",
         [] {
             makeDirs(image + "/etc/init.d");
             mkfifo((image + "/etc/init.d/rcS").c_str(), 0755);
         },
         false},
        // Absolute links start at the image's root, whatever lies outside.
        {"rcS to the flash's init script, absent in the image",
         [] {
             makeDirs(image + "/etc/init.d");
             linkAt("/var/etc/init", "etc/init.d/rcS");
         },
         false},
        {"rcS to the flash's init script, the image's own",
         [] {
             makeDirs(image + "/etc/init.d");
             script("var/etc/init");
             linkAt("/var/etc/init", "etc/init.d/rcS");
         },
         true},
        {"etc linked to a folder outside", [] { linkAt("/etc-outside", "etc"); }, false},
        {"etc linked inside, the image's own",
         [] {
             script("etc-real/init.d/rcS");
             linkAt("/etc-real", "etc");
         },
         true},
        // ".." stops at the image's root.
        {"rcS climbing out with ..",
         [] {
             makeDirs(image + "/etc/init.d");
             linkAt("../../../../../../var/etc/init", "etc/init.d/rcS");
         },
         false},
        {"rcS climbing to the image's root and down again",
         [] {
             makeDirs(image + "/etc/init.d");
             script("bin/busybox");
             linkAt("../../../../../../bin/busybox", "etc/init.d/rcS");
         },
         true},
        {"relative link to a script beside it",
         [] {
             script("etc/init.d/rcS.real");
             linkAt("rcS.real", "etc/init.d/rcS");
         },
         true},
        {"link to itself",
         [] {
             makeDirs(image + "/etc/init.d");
             linkAt("rcS", "etc/init.d/rcS");
         },
         false},
        {"rcS behind a trailing slash",
         [] {
             script("etc/init.d/rcS.real");
             linkAt("rcS.real/", "etc/init.d/rcS");
         },
         false},
        {"40 links, as many as a lookup follows", [] { chain(resolveLinkLimit - 1); }, true},
        {"41 links", [] { chain(resolveLinkLimit); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(system(("rm -rf " + image + " && mkdir -p " + image).c_str()), 0);
        c.make();
        EXPECT_EQ(imageCanStart(image), c.starts);
    }
}

TEST_F(StartableTest, TheFlashStartsAndAMissingImageDoesNot) {
    EXPECT_TRUE(imageCanStart(""));
    EXPECT_FALSE(imageCanStart("/var/mnt/usb/fwpro/gone"));
    writeFile("/var/mnt/usb/fwpro/file", "");
    EXPECT_FALSE(imageCanStart("/var/mnt/usb/fwpro/file"));
    // The location itself is followed, as chroot follows it.
    script("etc/init.d/rcS");
    ASSERT_EQ(symlink(image.c_str(), "/var/mnt/usb/fwpro/alias"), 0);
    EXPECT_TRUE(imageCanStart("/var/mnt/usb/fwpro/alias"));
}

TEST_F(StartableTest, StatInRootSaysWhyALookupFailed) {
    makeDirs(image + "/etc/init.d");
    script("bin/sh");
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
