// An installation that replaces an image, with the power cut before each of
// its steps: the old image is whole or gone, the new image's folder is at
// most the empty folder the installer fills, and the image file is never
// touched, so that the image can be installed again whatever happened.
#include "bmimages.h"
#include "cutstates.h"
#include "emainloop.h"
#include "imagefile.h"
#include "pluginhost.h"

#include <fcntl.h>
#include <unistd.h>

using powercut::below;
using powercut::File;
using powercut::Files;

namespace {

const std::string medium = "/var/mnt/usb";
const std::string target = medium + "/fwpro/backup";
const std::string imagePath = medium + "/backup.IMG";
const char templatePath[] = "/share/tuxbox/enigma/templates/instimg.tmp";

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

    // What may be there besides the image folders at any moment: the old
    // image whole, or nothing, or the empty folder that the boot menu does
    // not offer, never half of one; and the image file as it was.
    void checkMedium(const Files &state) const {
        EXPECT_EQ(below(state, medium + "/fwpro").size(), 1 + below(state, target).size())
            << "only the image's own folder in fwpro\n"
            << powercut::describe(state);
        for (const auto &f : state) {
            const std::string &p = f.first;
            bool known = p == imagePath || p == medium + "/fwpro" ||
                         p.compare(0, target.size(), target) == 0 || p == medium + "/cramfs.img" ||
                         p == medium + "/squashfs.img" ||
                         p.compare(0, medium.size() + 17, medium + "/.discarded-image") == 0;
            EXPECT_TRUE(known) << p;
        }
        Files now = below(state, target);
        EXPECT_TRUE(now.empty() || now == oldImage || emptyFolder(now))
            << powercut::describe(state);
        ASSERT_TRUE(state.count(imagePath)) << powercut::describe(state);
        EXPECT_EQ(state.at(imagePath), imageBytes);
    }

    static bool emptyFolder(const Files &folder) {
        return folder.size() == 1 && folder.begin()->first.empty() &&
               folder.begin()->second.type == 'd';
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

TEST_F(InstallCutTest, ReplacingAnImageLeavesItWholeOrGoneAndKeepsTheImageFile) {
    prepare();
    const File cramfs{imageBytes.bytes.substr(0, 1152 * 1024), 0644, 'f'};
    const File squashfs{imageBytes.bytes.substr(1152 * 1024), 0644, 'f'};

    powercut::Enumeration e;
    e.watched = {medium};
    e.before = before;
    e.operation = [&] { install(); };
    e.afterRun = [] { eMainloop::getInstance()->resetQuit(); };
    e.checkState = [&](const Files &state) { checkMedium(state); };
    e.checkDone = [&](const Files &state) {
        checkMedium(state);
        EXPECT_EQ(state.at(medium + "/cramfs.img"), cramfs) << powercut::describe(state);
        EXPECT_EQ(state.at(medium + "/squashfs.img"), squashfs);
        EXPECT_TRUE(emptyFolder(below(state, target))) << powercut::describe(state);
    };
    int states = powercut::checkEveryCut(e);
    RecordProperty("states", states);
    printf("installation: %d power-cut states, old image whole or gone, image file kept\n", states);

    // Run to its end as it is, the installation leaves the image file for
    // the installer, and no remains of the old image.
    powercut::restore({medium}, before);
    EXPECT_EQ(install(), 0);
    eMainloop::getInstance()->resetQuit();
    Files after = powercut::filesIn({medium});
    EXPECT_EQ(after.at(imagePath), imageBytes);
    EXPECT_FALSE(after.count(medium + "/.discarded-image"));
    EXPECT_EQ(below(after, target), (Files{{"", {"", 0777, 'd'}}}));
    sandbox::waitFor([] { return sandbox::exists("/tmp/installer.args"); });
}

TEST_F(InstallCutTest, AFailedInstallationLeavesTheImageInstallableAtEveryStep) {
    // The installer template cannot be copied: the last step before the
    // hand-over fails, after the old image is gone and both parts are cut.
    prepare();
    ASSERT_EQ(unlink(templatePath), 0);
    sandbox::makeDirs(templatePath);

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
        // Nothing half-made that the lists would offer: no parts (their
        // names hold ".IMG"), no empty image folder.
        for (const char *gone : {"/cramfs.img", "/squashfs.img", "/fwpro/backup"})
            EXPECT_FALSE(state.count(medium + gone)) << gone << "\n" << powercut::describe(state);
    };
    int states = powercut::checkEveryCut(e);
    printf("failed installation: %d power-cut states, the image file whole in each\n", states);
    EXPECT_FALSE(eMainloop::getInstance()->isQuitting());
    EXPECT_FALSE(sandbox::exists("/var/etc/.dont_restart_enigma"));
}
