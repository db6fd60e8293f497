// An installation that replaces an image, with the power cut before each of
// its steps: the old image is whole or gone, the new image's folder is at
// most the empty folder the installer fills, and the image file stays until
// both its parts are on the medium.
#include "bmimages.h"
#include "cutstates.h"
#include "emainloop.h"
#include "pluginhost.h"

#include <fcntl.h>
#include <unistd.h>

using powercut::File;
using powercut::Files;
using powercut::below;

namespace {

const std::string medium = "/var/mnt/usb";
const std::string target = medium + "/fwpro/backup";
const std::string imagePath = medium + "/backup.IMG";

class InstallCutTest : public PluginTest {};

} // namespace

TEST_F(InstallCutTest, ReplacingAnImageLeavesItWholeOrGoneAndKeepsTheImageFile) {
    image("fwpro/backup", "old");
    sandbox::writeFile(target + "/etc/init.d/rcS", "#!/bin/sh\necho old\n", 0755);
    // The parts as far as a short file holds them: few steps, same path.
    imageFile(imagePath);
    const size_t length = (1152 + 128) * 1024;
    ASSERT_EQ(truncate(imagePath.c_str(), length), 0);
    const Files before = powercut::filesIn({medium});
    const File imageBytes = before.at(imagePath);
    const Files oldImage = below(before, target);
    // Made but not yet filled (its mode as made, or as the installer wants).
    auto emptyFolder = [](const Files &folder) {
        return folder.size() == 1 && folder.begin()->first.empty() &&
               folder.begin()->second.type == 'd';
    };
    const File cramfs{imageBytes.bytes.substr(0, 1152 * 1024), 0644, 'f'};
    const File squashfs{imageBytes.bytes.substr(1152 * 1024), 0644, 'f'};

    // What may be there besides the image folders at any moment.
    auto checkMedium = [&](const Files &state) {
        EXPECT_EQ(below(state, medium + "/fwpro").size(), 1 + below(state, target).size())
            << "only the image's own folder in fwpro\n"
            << powercut::describe(state);
        for (const auto &f : state) {
            const std::string &p = f.first;
            bool known = p == imagePath || p == medium + "/fwpro" ||
                         p.compare(0, target.size(), target) == 0 ||
                         p == medium + "/cramfs.img" || p == medium + "/squashfs.img" ||
                         p.compare(0, medium.size() + 17, medium + "/.discarded-image") == 0;
            EXPECT_TRUE(known) << p;
        }
    };

    powercut::Enumeration e;
    e.watched = {medium};
    e.before = before;
    // The installation's log lines would fill the test's output.
    int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(quiet, 0);
    e.operation = [&] {
        fflush(stdout);
        int out = dup(1);
        dup2(quiet, 1);
        bmimages images;
        images.add(imagePath, "backup", medium);
        fflush(stdout);
        dup2(out, 1);
        close(out);
    };
    e.afterRun = [] { eMainloop::getInstance()->resetQuit(); };
    e.checkState = [&](const Files &state) {
        checkMedium(state);
        // The old image whole, or nothing, or the empty folder that the
        // boot menu does not offer: never half of one.
        Files now = below(state, target);
        EXPECT_TRUE(now.empty() || now == oldImage || emptyFolder(now))
            << powercut::describe(state);
        // Nothing lost: the image file is there until both parts are.
        if (!state.count(imagePath)) {
            EXPECT_EQ(state.at(medium + "/cramfs.img"), cramfs);
            EXPECT_EQ(state.at(medium + "/squashfs.img"), squashfs);
        } else {
            EXPECT_EQ(state.at(imagePath), imageBytes);
        }
    };
    e.checkDone = [&](const Files &state) {
        checkMedium(state);
        EXPECT_EQ(state.at(medium + "/cramfs.img"), cramfs) << powercut::describe(state);
        EXPECT_EQ(state.at(medium + "/squashfs.img"), squashfs);
        Files now = below(state, target);
        EXPECT_TRUE(now.empty() || emptyFolder(now))
            << powercut::describe(state);
    };
    int states = powercut::checkEveryCut(e);
    RecordProperty("states", states);
    printf("installation: %d power-cut states, old image whole or gone, image file kept\n",
           states);

    // Run to its end as it is, the installation leaves no image file and no
    // remains of the old image.
    powercut::restore({medium}, before);
    e.operation();
    eMainloop::getInstance()->resetQuit();
    Files after = powercut::filesIn({medium});
    close(quiet);
    EXPECT_FALSE(after.count(imagePath));
    EXPECT_FALSE(after.count(medium + "/.discarded-image"));
    EXPECT_EQ(below(after, target), (Files{{"", {"", 0777, 'd'}}}));
    sandbox::waitFor([] { return sandbox::exists("/tmp/installer.args"); });
}
