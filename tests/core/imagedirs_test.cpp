// Renaming and removing image directories: what the plug-in does when the
// user renames or deletes an image, with the power cut before each step.
// Every state must show each image whole under one name, or not at all.
#include "cutstates.h"
#include "imagedirs.h"
#include "sandbox.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using powercut::File;
using powercut::Files;
using powercut::below;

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

class ImageDirsTest : public SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        if (IsSkipped()) return;
        sandbox::makeDirs(medium);
        ASSERT_EQ(mount("usb", medium.c_str(), "tmpfs", 0, nullptr), 0);
    }
    void TearDown() override {
        umount2(medium.c_str(), MNT_DETACH);
        SandboxTest::TearDown();
    }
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
    e.operation = [&] { renameImage(from, to); };
    e.checkState = [&](const Files &state) {
        EXPECT_TRUE(state == before || state == after) << powercut::describe(state);
    };
    e.checkDone = [&](const Files &state) {
        EXPECT_EQ(state, after) << powercut::describe(state);
    };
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
    EXPECT_EQ(renameImage(medium + "/fwpro/a", medium + "/fwpro/b"), -1);
    EXPECT_EQ(renameImage(medium + "/fwpro/missing", medium + "/fwpro/c"), -1);
    EXPECT_EQ(renameImage("", medium + "/fwpro/c"), -1);
    EXPECT_EQ(sandbox::readFile(medium + "/fwpro/a/imagename"), "A\n");
    EXPECT_FALSE(sandbox::exists(medium + "/fwpro/b/a"));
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

TEST_F(ImageDirsTest, DeleteStopsAtAMountInsideAndPutsTheRestBack) {
    put(imageTree(medium + "/fwpro/x", "X"));
    sandbox::makeDirs(medium + "/fwpro/x/media");
    sandbox::writeFile("/tmp/disk/precious", "data");
    ASSERT_EQ(mount("/tmp/disk", (medium + "/fwpro/x/media").c_str(), nullptr, MS_BIND, nullptr),
              0);
    EXPECT_EQ(discardImage(medium + "/fwpro/x", medium), -1);
    EXPECT_EQ(sandbox::readFile(medium + "/fwpro/x/media/precious"), "data");
    EXPECT_FALSE(sandbox::exists(medium + "/.discarded-image"));
    umount2((medium + "/fwpro/x/media").c_str(), MNT_DETACH);
}
