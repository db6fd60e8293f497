// Failures that the code cannot prevent are reported as failures: a folder
// flush the medium refuses, a listing that cannot be had (without losing its
// descriptor), and the installer started with none of the host's
// descriptors.
#include "atomicfile.h"
#include "bmimages.h"
#include "detached.h"
#include "faults.h"
#include "imagedirs.h"
#include "mediumpath.h"
#include "removetree.h"
#include "sandbox.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The medium's mount path, shared by every test here. TearDown also unmounts its "image" folder,
// in case a test mounted a tmpfs there.
const std::string medium = "/var/mnt/usb";

class FailureTest : public MediumTest {
  protected:
    // Faults are cleared before anything else, so that the unmount and the base teardown do not
    // meet an injected failure. The lazy unmount returns an error when nothing is mounted at
    // medium/image, and that result is ignored.
    void TearDown() override {
        faults::clear();
        umount2((medium + "/image").c_str(), MNT_DETACH);
        MediumTest::TearDown();
    }
};

} // namespace

// With fsync made to fail on every folder descriptor, each listed operation must return -1 and not
// report success. The fault is set again before each case and cleared after it, so each case runs
// alone against it.
TEST_F(FailureTest, AFolderFlushThatFailsIsAFailure) {
    // Folder "a" is for the rename case, "b" for the delete case, and /var/etc/conf for the file
    // replacement.
    sandbox::makeDirs(medium + "/fwpro/a/etc");
    sandbox::makeDirs(medium + "/fwpro/b/etc");
    sandbox::writeFile("/var/etc/conf", "old");
    struct Case {
        const char *what;
        std::function<int()> operation;
    } cases[] = {
        {"renaming an image",
         [] { return renameImage(medium + "/fwpro/a", medium + "/fwpro/c", medium); }},
        {"deleting an image", [] { return discardImage(medium + "/fwpro/b", medium); }},
        {"making an image folder", [] { return makeImageDir(medium, "d"); }},
        {"replacing a file", [] { return replaceFile("/var/etc/conf", "new", 0644); }},
        {"flushing a folder", [] { return flushDirectory(medium); }},
    };
    for (const Case &c : cases) {
        faults::failFsync(faults::isFolder);
        EXPECT_EQ(c.operation(), -1) << c.what;
        faults::clear();
    }
}

TEST_F(FailureTest, ARenameAcrossFileSystemsWhoseCopyCannotBeNamedForGoodLeavesOneImage) {
    sandbox::makeDirs(medium + "/image");
    // A tmpfs on "image" puts the source on a different file system from "fwpro". A plain
    // rename(2) between them fails with EXDEV, so renameImage has to copy the tree.
    ASSERT_EQ(mount("other", (medium + "/image").c_str(), "tmpfs", 0, nullptr), 0);
    sandbox::writeFile(medium + "/image/x/etc/init.d/rcS", "#!/bin/sh\n", 0755);
    sandbox::makeDirs(medium + "/fwpro");
    // The flush that names the copy in "fwpro" for good fails: the source
    // must stay, and the copy go, or the image is listed twice.
    faults::failFsync([](int fd) { return faults::nameOf(fd) == medium + "/fwpro"; });
    // Only the flush of "fwpro" fails, and it comes after the copy has been made. After that the
    // call must report -1 and take the copy back out.
    EXPECT_EQ(renameImage(medium + "/image/x", medium + "/fwpro/x", medium), -1);
    faults::clear();
    EXPECT_TRUE(sandbox::exists(medium + "/image/x/etc/init.d/rcS"));
    EXPECT_FALSE(sandbox::exists(medium + "/fwpro/x"));
    EXPECT_FALSE(sandbox::exists(medium + "/.moving-image"));
    bmimages images;
    EXPECT_EQ(images.load(medium, true), 2);
}

// fdopendir is made to fail, and each operation must then close the descriptor it opened for the
// listing. The count is taken before the fault is set and compared after it is cleared, so only
// what the operation itself left open is counted.
TEST_F(FailureTest, AListingThatCannotBeHadLeaksNoDescriptor) {
    sandbox::makeDirs(medium + "/fwpro/a");
    sandbox::makeDirs(medium + "/image/b");
    sandbox::makeDirs(medium + "/.discarded-image");
    sandbox::writeFile("/var/etc/conf", "old");
    struct Case {
        const char *what;
        std::function<void()> operation;
    } cases[] = {
        {"the catalogue", [] { bmimages().load(medium, true); }},
        {"clearing what a removal left",
         [] { renameImage(medium + "/fwpro/a", medium + "/fwpro/c", medium); }},
        {"clearing what a replacement left",
         [] {
             // An O_PATH descriptor of the folder, held by Fd. It is closed when the lambda
             // returns, so it adds nothing to the count taken afterwards.
             Fd dir(open("/var/etc", O_PATH | O_DIRECTORY));
             replaceFileAt(dir.get(), "conf", "new", 0644);
         }},
        {"removing a tree", [] { removeTree(medium + "/image/b"); }},
    };
    for (const Case &c : cases) {
        const int before = faults::openDescriptors();
        faults::failFdopendir();
        c.operation();
        faults::clear();
        EXPECT_EQ(faults::openDescriptors(), before) << c.what;
    }
}

TEST_F(FailureTest, TheInstallerStartsWithNoneOfTheHostsDescriptors) {
    // A descriptor far above the usual 1024, as a host with many files may
    // hold.
    struct rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // dup2 onto 2000 needs a limit above 2000, so the test is skipped when the hard limit is below
    // 2048.
    if (limit.rlim_max < 2048) GTEST_SKIP() << "no descriptor 2000 here";
    struct rlimit raised = limit;
    // Only the soft limit is raised, up to the hard limit. The old limits are restored at the end.
    raised.rlim_cur = limit.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
    Fd opened(open("/tmp", O_RDONLY | O_DIRECTORY));
    // dup2 puts a copy of the /tmp descriptor at exactly 2000, and Fd closes it at scope end. The
    // next line checks the number.
    Fd high(dup2(opened.get(), 2000));
    ASSERT_EQ(high.get(), 2000);

    // The script lists its own /proc/$$/fd into a temporary file and then renames it. waitFor
    // therefore never sees a half-written list.
    sandbox::writeFile("/tmp/fds",
                       "#!/bin/sh\nls /proc/$$/fd > /tmp/fds.tmp\nmv /tmp/fds.tmp /tmp/fds.txt\n",
                       0755);
    ASSERT_EQ(startDetached({"/tmp/fds"}), 0);
    ASSERT_TRUE(sandbox::waitFor([] { return sandbox::exists("/tmp/fds.txt"); }));
    std::string fds = sandbox::readFile("/tmp/fds.txt");
    // The listing holds only low descriptor numbers, so "2000" can appear in it only as the
    // inherited descriptor itself.
    EXPECT_EQ(fds.find("2000"), std::string::npos) << fds;
    setrlimit(RLIMIT_NOFILE, &limit);
}
