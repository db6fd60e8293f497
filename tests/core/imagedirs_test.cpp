// Renaming and removing image directories: what the plug-in does when the
// user renames or deletes an image, with the power cut before each step.
// Every state must show each image whole under one name, or not at all.
#include "cutstates.h"
#include "imagedirs.h"
#include "sandbox.h"
#include "treecopy.h"

#include "bmimages.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using powercut::below;
using powercut::File;
using powercut::Files;

namespace {

const std::string medium = "/var/mnt/usb";

// An installed image as the installer leaves it: a root file system with
// its start script, a link and a name.
Files imageTree(const std::string &dir, const std::string &name) {
    return {{dir, {"", 0755, 'd'}},
            {dir + "/bin", {"", 0755, 'd'}},
            {dir + "/bin/busybox", {std::string(20000, 'b'), 0755, 'f'}},
            {dir + "/bin/sh", {"busybox", 0, 'l'}},
            {dir + "/etc", {"", 0755, 'd'}},
            {dir + "/etc/init.d", {"", 0755, 'd'}},
            {dir + "/etc/init.d/rcS", {"#!/bin/sh\necho " + name + "\n", 0755, 'f'}},
            {dir + "/imagename", {name + "\n", 0644, 'f'}}};
}

// Whole under `dir`, or not there at all.
bool wholeOrAbsent(const Files &state, const std::string &dir, const Files &image) {
    Files part = below(state, dir);
    return part.empty() || part == below(image, dir);
}

class ImageDirsTest : public MediumTest {
  protected:
    static void put(const Files &files) { powercut::restore({medium}, files); }
};

} // namespace

TEST_F(ImageDirsTest, RenameIsOldOrNewNameAtEveryCut) {
    const std::string from = medium + "/fwpro/backup", to = medium + "/fwpro/renamed";
    Files other = imageTree(medium + "/fwpro/other", "Other");
    Files before = imageTree(from, "Backup");
    before.insert(other.begin(), other.end());
    before[medium + "/fwpro"] = {"", 0755, 'd'};
    Files after = imageTree(to, "Backup");
    after.insert(other.begin(), other.end());
    after[medium + "/fwpro"] = {"", 0755, 'd'};

    powercut::Enumeration e;
    e.watched = {medium};
    e.before = before;
    e.operation = [&] { renameImage(from, to, medium); };
    e.checkState = [&](const Files &state) {
        EXPECT_TRUE(state == before || state == after) << powercut::describe(state);
    };
    e.checkDone = [&](const Files &state) { EXPECT_EQ(state, after) << powercut::describe(state); };
    int states = powercut::checkEveryCut(e);
    RecordProperty("states", states);
    printf("image rename: %d power-cut states, all old or new\n", states);
}

TEST_F(ImageDirsTest, DeleteLeavesTheImageWholeOrGoneAtEveryCut) {
    const std::string gone = medium + "/fwpro/backup";
    Files other = imageTree(medium + "/image/other", "Other");
    Files before = imageTree(gone, "Backup");
    before.insert(other.begin(), other.end());
    before[medium + "/fwpro"] = {"", 0755, 'd'};
    before[medium + "/image"] = {"", 0755, 'd'};

    powercut::Enumeration e;
    e.watched = {medium};
    e.before = before;
    e.operation = [&] { discardImage(gone, medium); };
    e.checkState = [&](const Files &state) {
        EXPECT_TRUE(wholeOrAbsent(state, gone, before)) << powercut::describe(state);
        EXPECT_EQ(below(state, medium + "/image"), below(before, medium + "/image"));
        // Whatever else there is lies outside the catalogue's folders.
        const std::string aside = medium + "/.discarded-image";
        for (const auto &f : state) {
            if (!before.count(f.first)) {
                EXPECT_EQ(f.first.compare(0, aside.size(), aside), 0) << f.first;
            }
        }
    };
    e.checkDone = [&](const Files &state) {
        EXPECT_TRUE(below(state, gone).empty()) << powercut::describe(state);
        EXPECT_EQ(below(state, medium + "/image"), below(before, medium + "/image"));
    };
    int states = powercut::checkEveryCut(e);
    RecordProperty("states", states);
    printf("image delete: %d power-cut states, each image whole or gone\n", states);
}

TEST_F(ImageDirsTest, RenameRefusesATakenOrMissingName) {
    put(imageTree(medium + "/fwpro/a", "A"));
    sandbox::makeDirs(medium + "/fwpro/b");
    EXPECT_EQ(renameImage(medium + "/fwpro/a", medium + "/fwpro/b", medium), -1);
    EXPECT_EQ(renameImage(medium + "/fwpro/missing", medium + "/fwpro/c", medium), -1);
    EXPECT_EQ(renameImage("", medium + "/fwpro/c", medium), -1);
    EXPECT_EQ(renameImage(medium + "/fwpro/a", medium + "/fwpro/.moving-image", medium), -1);
    EXPECT_EQ(sandbox::readFile(medium + "/fwpro/a/imagename"), "A\n");
    EXPECT_FALSE(sandbox::exists(medium + "/fwpro/b/a"));
}

TEST_F(ImageDirsTest, RenameMakesFwproWhenTheMediumHasNone) {
    put(imageTree(medium + "/image/a", "A"));
    EXPECT_EQ(renameImage(medium + "/image/a", medium + "/fwpro/b", medium), 0);
    EXPECT_EQ(sandbox::readFile(medium + "/fwpro/b/imagename"), "A\n");
    EXPECT_FALSE(sandbox::exists(medium + "/image/a"));
}

TEST_F(ImageDirsTest, DeleteLeavesNothingBehindAndClearsWhatACutLeft) {
    Files state = imageTree(medium + "/fwpro/a", "A");
    // An earlier removal that the power stopped halfway.
    state[medium + "/.discarded-image"] = {"", 0755, 'd'};
    state[medium + "/.discarded-image/left"] = {"x", 0644, 'f'};
    // A link is removed, not what it points to.
    sandbox::writeFile("/keep/file", "kept");
    put(state);
    ASSERT_EQ(symlink("/keep", (medium + "/fwpro/link").c_str()), 0);

    EXPECT_EQ(discardImage(medium + "/fwpro/link", medium), 0);
    EXPECT_EQ(discardImage(medium + "/fwpro/a", medium), 0);
    EXPECT_EQ(discardImage(medium + "/fwpro/never", medium), 0);
    EXPECT_EQ(powercut::filesIn({medium}), (Files{{medium + "/fwpro", {"", 0755, 'd'}}}))
        << powercut::describe(powercut::filesIn({medium}));
    EXPECT_EQ(sandbox::readFile("/keep/file"), "kept");
    EXPECT_EQ(discardImage("", medium), -1);
}

TEST_F(ImageDirsTest, DeleteOnAFolderMountedOfItsOwnRemovesInPlace) {
    // "image" is another file system: the image cannot be moved aside.
    sandbox::makeDirs(medium + "/image");
    ASSERT_EQ(mount("other", (medium + "/image").c_str(), "tmpfs", 0, nullptr), 0);
    put(imageTree(medium + "/image/x", "X"));
    EXPECT_EQ(discardImage(medium + "/image/x", medium), 0);
    EXPECT_FALSE(sandbox::exists(medium + "/image/x"));
    umount2((medium + "/image").c_str(), MNT_DETACH);
}

TEST_F(ImageDirsTest, DeleteThatStopsAtAMountNeverPutsTheImageBack) {
    Files images = imageTree(medium + "/fwpro/y", "Y");
    Files x = imageTree(medium + "/fwpro/x", "X");
    images.insert(x.begin(), x.end());
    put(images);
    sandbox::makeDirs(medium + "/fwpro/x/media");
    sandbox::writeFile("/tmp/disk/precious", "data");
    ASSERT_EQ(mount("/tmp/disk", (medium + "/fwpro/x/media").c_str(), nullptr, MS_BIND, nullptr),
              0);
    EXPECT_EQ(discardImage(medium + "/fwpro/x", medium), -1);
    // Half emptied, it stays aside: the boot menu would start what is left.
    EXPECT_FALSE(sandbox::exists(medium + "/fwpro/x"));
    EXPECT_EQ(sandbox::readFile(medium + "/.discarded-image/media/precious"), "data");
    EXPECT_EQ(sandbox::readFile("/tmp/disk/precious"), "data");
    bmimages list;
    EXPECT_EQ(list.load(medium, true), 2);
    // What is stuck aside does not stop the next removal.
    EXPECT_EQ(discardImage(medium + "/fwpro/y", medium), 0);
    EXPECT_FALSE(sandbox::exists(medium + "/fwpro/y"));
    umount2((medium + "/.discarded-image/media").c_str(), MNT_DETACH);
}

TEST_F(ImageDirsTest, RenameAndDeleteNeverReachOffTheMedium) {
    // The flash's folders as a stick's links can name them.
    sandbox::writeFile("/var/tuxbox/config/enigma/pickstart.conf", "conf");
    sandbox::writeFile("/var/etc/init", "#!/bin/sh\n");
    put(imageTree(medium + "/image/a", "A"));
    struct Case {
        const char *name;
        std::vector<std::pair<std::string, std::string>> links; // on the medium -> target
        std::string image;                                      // what is renamed, deleted
    } cases[] = {
        {"fwpro is the flash's tuxbox", {{"fwpro", "/var/tuxbox"}}, "fwpro/config"},
        {"image is the flash", {{"image2", "/var"}}, "image2/etc"},
        {"climbing out by ..", {{"fwpro/up", "../../.."}}, "fwpro/up/etc"},
        {"a link to a link out", {{"fwpro/l1", "l2"}, {"fwpro/l2", "/var/etc"}}, "fwpro/l1/init"},
    };
    const Files flash = powercut::filesIn({"/var/tuxbox", "/var/etc"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (auto &l : c.links) {
            if (l.first.find('/') != std::string::npos) sandbox::makeDirs(medium + "/fwpro");
            ASSERT_EQ(symlink(l.second.c_str(), (medium + "/" + l.first).c_str()), 0);
        }
        const std::string image = medium + "/" + c.image;
        EXPECT_EQ(discardImage(image, medium), -1);
        EXPECT_EQ(renameImage(image, medium + "/image/renamed", medium), -1);
        // Nor is anything renamed into the flash.
        EXPECT_EQ(renameImage(medium + "/image/a", image, medium), -1);
        EXPECT_EQ(powercut::filesIn({"/var/tuxbox", "/var/etc"}), flash);
        EXPECT_EQ(sandbox::readFile(medium + "/image/a/imagename"), "A\n");
        for (auto &l : c.links)
            unlink((medium + "/" + l.first).c_str());
        rmdir((medium + "/fwpro").c_str());
    }
    // A link to an image on the medium is the medium: renamed and removed
    // as the link, what it leads to kept.
    put(imageTree(medium + "/image/real", "Real"));
    sandbox::makeDirs(medium + "/fwpro");
    ASSERT_EQ(symlink("../image/real", (medium + "/fwpro/alias").c_str()), 0);
    EXPECT_EQ(renameImage(medium + "/fwpro/alias", medium + "/fwpro/other", medium), 0);
    EXPECT_EQ(sandbox::readFile(medium + "/fwpro/other/imagename"), "Real\n");
    EXPECT_EQ(discardImage(medium + "/fwpro/other", medium), 0);
    EXPECT_FALSE(sandbox::exists(medium + "/fwpro/other"));
    EXPECT_EQ(sandbox::readFile(medium + "/image/real/imagename"), "Real\n");
}

TEST_F(ImageDirsTest, DeleteRemovesATreeOfAnyDepthWithFewDescriptors) {
    const int depth = 5000;
    sandbox::makeDirs(medium + "/fwpro/deep");
    int fd = open((medium + "/fwpro/deep").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(mkdirat(fd, "d", 0755), 0) << i;
        if (i % 1000 == 0) close(openat(fd, "file", O_WRONLY | O_CREAT, 0644));
        int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
        close(fd);
        ASSERT_GE(next, 0) << i;
        fd = next;
    }
    close(fd);
    // A walk that held a folder open per level would run out here.
    struct rlimit before, few = {32, 32};
    getrlimit(RLIMIT_NOFILE, &before);
    setrlimit(RLIMIT_NOFILE, &few);
    int result = discardImage(medium + "/fwpro/deep", medium);
    setrlimit(RLIMIT_NOFILE, &before);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(powercut::filesIn({medium}), (Files{{medium + "/fwpro", {"", 0755, 'd'}}}));
}

// "image" on a file system of its own: renaming to "fwpro" copies.
class AcrossTest : public ImageDirsTest {
  protected:
    void SetUp() override {
        ImageDirsTest::SetUp();
        if (IsSkipped()) return;
        sandbox::makeDirs(medium + "/image");
        ASSERT_EQ(mount("other", (medium + "/image").c_str(), "tmpfs", 0, nullptr), 0);
    }
    void TearDown() override {
        umount2((medium + "/image").c_str(), MNT_DETACH);
        ImageDirsTest::TearDown();
    }
};

TEST_F(AcrossTest, RenameCopiesTheTreeAsItIsOrRefusesCleanly) {
    const std::string from = medium + "/image/x", to = medium + "/fwpro/y";
    Files tree = imageTree(from, "X");
    tree[from + "/bin/busybox"].mode = 04755;
    tree[from + "/etc/secret"] = {"s", 0600, 'f'};
    tree[from + "/tmp"] = {"", 01777, 'd'};
    tree[from + "/abs"] = {"/var/tuxbox", 0, 'l'};
    put(tree);
    ASSERT_EQ(mkfifo((from + "/dev.pipe").c_str(), 0640), 0);
    ASSERT_EQ(mknod((from + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    // A folder deep enough to matter, still within what is copied.
    sandbox::makeDirs(from + "/a/b/c/d/e/f/g/h");
    const Files source = below(powercut::filesIn({medium}), from);

    EXPECT_EQ(renameImage(from, to, medium), 0);
    EXPECT_EQ(below(powercut::filesIn({medium}), to), source);
    EXPECT_FALSE(sandbox::exists(from));
    struct stat st;
    ASSERT_EQ(lstat((to + "/dev.pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(lstat((to + "/null").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, makedev(1, 3));
    EXPECT_TRUE(sandbox::exists(to + "/a/b/c/d/e/f/g/h"));
    EXPECT_FALSE(sandbox::exists(medium + "/.moving-image"));
    // What must not be copied refuses the rename before anything changes:
    // a mount inside the image, a tree deeper than any image.
    ASSERT_EQ(system(("rm -rf " + medium + "/fwpro/y").c_str()), 0);
    put(imageTree(from, "X"));
    sandbox::writeFile("/tmp/disk/precious", "data");
    sandbox::makeDirs(from + "/media");
    sandbox::makeDirs(medium + "/fwpro");
    ASSERT_EQ(mount("/tmp/disk", (from + "/media").c_str(), nullptr, MS_BIND, nullptr), 0);
    const Files before = powercut::filesIn({medium});
    EXPECT_EQ(renameImage(from, medium + "/fwpro/y", medium), -1);
    EXPECT_EQ(powercut::filesIn({medium}), before) << "nothing copied, the image where it was";
    umount2((from + "/media").c_str(), MNT_DETACH);

    // Deeper than any image: refused the same way.
    std::string deep = from;
    for (int i = 0; i <= recursiveWalkDepth; ++i)
        deep += "/d";
    sandbox::makeDirs(deep);
    EXPECT_EQ(renameImage(from, medium + "/fwpro/y", medium), -1);
    EXPECT_TRUE(sandbox::exists(deep));
    EXPECT_FALSE(sandbox::exists(medium + "/fwpro/y"));
    EXPECT_FALSE(sandbox::exists(medium + "/.moving-image"));
}

TEST_F(AcrossTest, RenameIsWholeUnderTheOldNameTheNewOrBothAtEveryCut) {
    const std::string from = medium + "/image/backup", to = medium + "/fwpro/renamed";
    Files before = imageTree(from, "Backup");
    before[medium + "/image"] = {"", 01777, 'd'};
    before[medium + "/fwpro"] = {"", 0755, 'd'};
    Files after = imageTree(to, "Backup");
    after[medium + "/image"] = before[medium + "/image"];
    after[medium + "/fwpro"] = before[medium + "/fwpro"];
    Files both = before;
    both.insert(after.begin(), after.end());

    powercut::Enumeration e;
    e.watched = {medium};
    e.before = before;
    e.operation = [&] { renameImage(from, to, medium); };
    e.checkState = [&](const Files &state) {
        // The copy under way stands in a work folder nothing offers.
        Files offered;
        for (const auto &f : state)
            if (f.first.find("/.moving-image") == std::string::npos &&
                f.first.find("/.discarded-image") == std::string::npos)
                offered.insert(f);
        EXPECT_TRUE(offered == before || offered == after || offered == both)
            << powercut::describe(state);
    };
    e.checkDone = [&](const Files &state) {
        // A cut after the copy was in place leaves both: a second rename
        // then finds the name taken, and the user has two whole images.
        EXPECT_TRUE(state == after || state == both) << powercut::describe(state);
    };
    int states = powercut::checkEveryCut(e);
    RecordProperty("states", states);
    printf("image rename across file systems: %d power-cut states, each image whole\n", states);
}
