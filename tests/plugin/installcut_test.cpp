// An installation that replaces an image, with the power cut before each of
// its steps: the old image is always whole (the installer replaces it
// later), nothing appears at the medium's top, what is half made stays in
// the work folder that the next installation clears, and the image file is
// never touched, so that the image can be installed again whatever happened.
#include "bmimages.h"
#include "cutstates.h"
#include "emainloop.h"
#include "imagefile.h"
#include "installfolders.h"
#include "pluginhost.h"

#include <fcntl.h>
#include <set>
#include <unistd.h>

using powercut::below;
using powercut::File;
using powercut::Files;
using namespace installfolders;

namespace {

const std::string imagePath = medium + "/backup.IMG";

// The work folders a state holds.
std::set<std::string> worksIn(const Files &state) {
    std::set<std::string> works;
    for (const auto &f : state)
        if (!workFolderOf(f.first).empty()) works.insert(workFolderOf(f.first));
    return works;
}

class InstallCutTest : public PluginTest {
  protected:
    // The old image, and the image file cut short: few steps, same path.
    void prepare() {
        image("fwpro/backup", "old");
        sandbox::writeFile(target + "/etc/init.d/rcS", "#!/bin/sh\necho old\n", 0755);
        imageFile(imagePath);
        const size_t length = (1152 + 128) * 1024;
        ASSERT_EQ(truncate(imagePath.c_str(), length), 0);
        before = powercut::filesIn({medium});
        imageBytes = before.at(imagePath);
        oldImage = below(before, target);
    }

    // What may be there at any moment: at the medium's top only the image
    // file and "fwpro", which holds the old image, whole, and at most the
    // work folder (with its lock) with the parts as far as they were copied,
    // or with a probe of what the medium holds, which the next run clears
    // with the folder.
    void checkMedium(const Files &state) const {
        for (const auto &f : state) {
            const std::string &p = f.first;
            const std::string w = workFolderOf(p);
            bool known = p == imagePath || p == medium + "/fwpro" ||
                         p.compare(0, target.size() + 1, target + "/") == 0 || p == target ||
                         p == w || p == w + "/cramfs.img" || p == w + "/squashfs.img" ||
                         p == w + "/lock" || p.compare(0, w.size() + 7, w + "/probe-") == 0;
            EXPECT_TRUE(known) << p << "\n" << powercut::describe(state);
        }
        EXPECT_EQ(below(state, target), oldImage) << powercut::describe(state);
        ASSERT_TRUE(state.count(imagePath)) << powercut::describe(state);
        EXPECT_EQ(state.at(imagePath), imageBytes);
    }

    // bmimages::add with the installation's log lines kept out of the
    // test's output.
    int install() {
        fflush(stdout);
        int out = dup(1);
        dup2(quiet, 1);
        bmimages images;
        int result = images.add(imagePath, "backup", medium);
        fflush(stdout);
        dup2(out, 1);
        close(out);
        return result;
    }

    void TearDown() override {
        if (quiet >= 0) close(quiet);
        PluginTest::TearDown();
    }

    Files before, oldImage;
    File imageBytes;
    int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
};

} // namespace

TEST_F(InstallCutTest, ReplacingAnImageLeavesItWholeAndKeepsTheImageFile) {
    prepare();
    const File cramfs{imageBytes.bytes.substr(0, 1152 * 1024), 0644, 'f'};
    const File squashfs{imageBytes.bytes.substr(1152 * 1024), 0644, 'f'};

    powercut::Enumeration e;
    e.watched = {medium};
    e.before = before;
    e.operation = [&] { install(); };
    e.afterRun = [] { eMainloop::getInstance()->resetQuit(); };
    e.checkState = [&](const Files &state) { checkMedium(state); };
    // Run again after any cut, the installation ends as from the start:
    // whatever the cut left in the work folder gave way to whole parts.
    e.checkDone = [&](const Files &state) {
        checkMedium(state);
        EXPECT_EQ(worksIn(state).size(), 1u) << powercut::describe(state);
        for (const std::string &w : worksIn(state)) {
            EXPECT_EQ(state.at(w + "/cramfs.img"), cramfs) << powercut::describe(state);
            EXPECT_EQ(state.at(w + "/squashfs.img"), squashfs);
        }
    };
    int states = powercut::checkEveryCut(e);
    RecordProperty("states", states);
    printf("installation: %d power-cut states, old image whole, image file kept\n", states);

    // Run to its end as it is, the installation leaves the image file, the
    // old image and the parts for the installer.
    powercut::restore({medium}, before);
    EXPECT_EQ(install(), 0);
    eMainloop::getInstance()->resetQuit();
    Files after = powercut::filesIn({medium});
    EXPECT_EQ(after.at(imagePath), imageBytes);
    EXPECT_EQ(below(after, target), oldImage);
    sandbox::waitFor([] { return sandbox::exists("/tmp/installer.args"); });
}

TEST_F(InstallCutTest, AFailedInstallationLeavesTheImageInstallableAtEveryStep) {
    // The installer cannot be copied (a folder stands in the way): the last
    // step before the hand-over fails, after both parts are cut.
    prepare();
    sandbox::makeDirs("/tmp/instimg.sh/in-the-way");

    powercut::Enumeration e;
    e.watched = {medium};
    e.before = before;
    e.operation = [&] { EXPECT_EQ(install(), bmimages::addNoInstaller); };
    e.checkState = [&](const Files &state) {
        checkMedium(state);
        EXPECT_TRUE(isImageFile(imagePath));
    };
    e.checkDone = [&](const Files &state) {
        checkMedium(state);
        // Nothing half-made that the lists would offer or that would pile
        // up: no work folder, no parts.
        EXPECT_TRUE(worksIn(state).empty()) << powercut::describe(state);
    };
    int states = powercut::checkEveryCut(e);
    printf("failed installation: %d power-cut states, the image file whole in each\n", states);
    EXPECT_FALSE(eMainloop::getInstance()->isQuitting());
    EXPECT_FALSE(sandbox::exists("/var/etc/.dont_restart_enigma"));
}
