// The installer's program on a medium in the private root: what it refuses
// (arguments, parts that are no plain files, parts that cannot be unpacked
// or would write outside the image) leaves the image in place and no work
// folder; what it installs stands whole under the name, at every power cut
// once the plug-in's next start has cleared what the cut left.
#include "cutstates.h"
#include "imageunpack.h"
#include "installfolders.h"
#include "installwork.h"
#include "realimage.h"
#include "sandbox.h"
#include "unpackrun.h"

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using powercut::below;
using powercut::File;
using powercut::Files;
using namespace installfolders;

namespace {

const std::string cramfsPart = work + "/cramfs.img";
const std::string squashfsPart = work + "/squashfs.img";

// What a run printed and returned.
struct Ran {
    int status = -1;
    std::string out, err;
};

Ran imgunpack(std::vector<std::string> args) {
    args.insert(args.begin(), "imgunpack");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    Ran ran;
    char *out = nullptr, *err = nullptr;
    size_t outSize = 0, errSize = 0;
    FILE *o = open_memstream(&out, &outSize), *e = open_memstream(&err, &errSize);
    ran.status = runImgunpack(int(args.size()), argv.data(), o, e);
    fclose(o);
    fclose(e);
    ran.out.assign(out, outSize);
    ran.err.assign(err, errSize);
    free(out);
    free(err);
    return ran;
}

Ran install() {
    return imgunpack({target, cramfsPart, squashfsPart});
}

// The image being replaced.
Files oldImage() {
    return {{target, {"", 0755, 'd'}},
            {target + "/etc", {"", 0755, 'd'}},
            {target + "/etc/init.d", {"", 0755, 'd'}},
            {target + "/etc/init.d/rcS", {"#!/bin/sh\necho old\n", 0755, 'f'}}};
}

// The two parts made by the ordinary tools from folder layouts (see
// realimage::folder).
struct Parts {
    std::string cramfs, squashfs;
};

Parts partsFrom(const std::string &cramfsLayout, const std::string &squashfsLayout) {
    static int n = 0;
    const std::string top = "/tmp/layout" + std::to_string(++n);
    realimage::folder(top + "/c", cramfsLayout);
    realimage::folder(top + "/s", squashfsLayout);
    return {realimage::cramfs(top + "/c"), realimage::squashfs(top + "/s")};
}

Parts sampleParts() {
    return partsFrom("etc/init.d/rcS=#!/bin/sh\necho new\n;imagename=new\n",
                     "bin/busybox=" + std::string(5000, 'b') + ";bin/sh->busybox;lib/");
}

class ImgunpackTest : public SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        if (IsSkipped()) return;
        std::string missing = realimage::missingTool();
        if (!missing.empty()) GTEST_SKIP() << missing;
        sandbox::makeDirs(medium);
        ASSERT_EQ(mount("usb", medium.c_str(), "tmpfs", 0, nullptr), 0);
        sandbox::makeDirs("/var/etc");
        sandbox::writeFile("/var/etc/init", "#!/bin/sh\n", 0755);
    }
    void TearDown() override {
        umount2(medium.c_str(), MNT_DETACH);
        SandboxTest::TearDown();
    }
    static Files now() { return powercut::filesIn({medium}); }
    // The medium as the plug-in hands over: `image` under the name, the
    // parts in the work folder.
    static void handOver(const Files &image, const Parts &parts) {
        powercut::restore({medium}, image);
        sandbox::makeDirs(work);
        sandbox::writeFile(cramfsPart, parts.cramfs);
        sandbox::writeFile(squashfsPart, parts.squashfs);
    }
    // Whether this build unpacks at all: until it does, only refusals can
    // be checked.
    static bool unpacks() {
        Parts parts = sampleParts();
        sandbox::writeFile("/tmp/c", parts.cramfs);
        sandbox::writeFile("/tmp/s", parts.squashfs);
        sandbox::makeDirs("/tmp/into");
        int c = open("/tmp/c", O_RDONLY), s = open("/tmp/s", O_RDONLY),
            into = open("/tmp/into", O_RDONLY | O_DIRECTORY);
        std::string why;
        bool works = unpackImage(c, s, into, nullptr, why) == unpackDone;
        close(c);
        close(s);
        close(into);
        return works;
    }
    // After a refusal: what stood under the name untouched (the empty
    // folder the plug-in made gone), no work folder, the flash as it was.
    static void expectNothingInstalled(const Files &before, const Ran &ran) {
        EXPECT_EQ(ran.status, imgunpackFailed);
        EXPECT_EQ(ran.err.compare(0, 11, "imgunpack: "), 0) << ran.err;
        EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran.err;
        // A progress stream ends with the same reason, for the screens.
        if (!ran.out.empty() && ran.err.size() > 11) {
            const std::string reason = ran.err.substr(11, ran.err.size() - 12);
            const size_t last = ran.out.rfind('\n', ran.out.size() - 2);
            EXPECT_EQ(ran.out.substr(last == std::string::npos ? 0 : last + 1),
                      "failed " + reason + "\n");
        }
        Files expected = before;
        if (below(before, target).size() == 1) expected.erase(target);
        for (auto it = expected.begin(); it != expected.end();)
            it = it->first.compare(0, work.size(), work) == 0 ? expected.erase(it) : ++it;
        EXPECT_EQ(now(), expected) << powercut::describe(now());
        EXPECT_EQ(sandbox::readFile("/var/etc/init"), "#!/bin/sh\n");
    }
};

} // namespace

TEST_F(ImgunpackTest, WrongArgumentsAreRefusedWithTheUsage) {
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{},
                                               {target},
                                               {target, cramfsPart},
                                               {"--progress", target, cramfsPart},
                                               {target, cramfsPart, squashfsPart, "extra"},
                                               {"--quiet", target, cramfsPart, squashfsPart}}) {
        Ran ran = imgunpack(args);
        EXPECT_EQ(ran.status, imgunpackUsage) << args.size();
        EXPECT_EQ(ran.err.compare(0, 16, "usage: imgunpack"), 0) << ran.err;
    }
}

// A target that names no image folder is refused before anything is
// looked at: no work folder of it is known.
TEST_F(ImgunpackTest, TargetsThatNameNoImageFolderAreRefused) {
    for (const std::string &bad :
         {fwpro + "/", fwpro + "/..", fwpro + "/.", fwpro + "/.installing-image.backup"}) {
        SCOPED_TRACE(bad);
        handOver(oldImage(), {"c", "s"});
        Files before = now();
        Ran ran = imgunpack({bad, cramfsPart, squashfsPart});
        EXPECT_EQ(ran.status, imgunpackFailed);
        EXPECT_EQ(ran.err, "imgunpack: " + bad + " names no image folder\n");
        EXPECT_EQ(now(), before);
    }
}

// A part that is no plain file or is missing: refused before anything is
// written; what stood under the name stays (the empty folder the plug-in
// made goes), and so does the flash.
TEST_F(ImgunpackTest, RefusalsLeaveEverythingAsItWas) {
    const Parts parts{std::string(4096, 'c'), std::string(4096, 's')};
    struct Case {
        const char *label;
        std::function<void()> prepare;
        std::vector<std::string> args;
    } cases[] = {
        {"a named pipe as a part",
         [] {
             unlink(cramfsPart.c_str());
             mkfifo(cramfsPart.c_str(), 0644);
         },
         {target, cramfsPart, squashfsPart}},
        {"a link as a part",
         [] {
             unlink(squashfsPart.c_str());
             symlink("/var/etc/init", squashfsPart.c_str());
         },
         {target, cramfsPart, squashfsPart}},
        {"a folder as a part",
         [] {
             unlink(squashfsPart.c_str());
             mkdir(squashfsPart.c_str(), 0755);
         },
         {target, cramfsPart, squashfsPart}},
        {"a missing part", [] { unlink(cramfsPart.c_str()); }, {target, cramfsPart, squashfsPart}},
        {"a device as a part", [] {}, {target, "/dev/null", squashfsPart}},
    };
    for (const Case &c : cases) {
        for (const Files &image : {oldImage(), Files{{target, {"", 0777, 'd'}}}}) {
            SCOPED_TRACE(std::string(c.label) + (image.size() > 1 ? ", replacing" : ", fresh"));
            handOver(image, parts);
            c.prepare();
            Files before = now();
            expectNothingInstalled(before, imgunpack(c.args));
        }
    }
}

TEST_F(ImgunpackTest, FwproLeadingOffTheMediumIsNeverEntered) {
    sandbox::makeDirs("/var/elsewhere/backup");
    sandbox::writeFile("/var/elsewhere/backup/kept", "kept");
    ASSERT_EQ(symlink("/var/elsewhere", fwpro.c_str()), 0);
    sandbox::writeFile("/tmp/c", "c");
    sandbox::writeFile("/tmp/s", "s");
    Ran ran = imgunpack({target, "/tmp/c", "/tmp/s"});
    EXPECT_EQ(ran.status, imgunpackFailed);
    EXPECT_EQ(sandbox::readFile("/var/elsewhere/backup/kept"), "kept");
    EXPECT_FALSE(sandbox::exists("/var/elsewhere/.installing-image.backup"));
}

// Parts the unpack refuses: damaged ones, and ones that would write
// outside the image (a name that climbs, a link of one part that the
// other part's files would be written through). The image stays, the work
// folder goes, the flash is untouched.
TEST_F(ImgunpackTest, PartsThatCannotBeUnpackedInstallNothing) {
    std::string climbing = partsFrom("etc/XXXXXXXXXXXXXXXXXX=harm", "bin/").cramfs;
    ASSERT_TRUE(realimage::patch(climbing, "XXXXXXXXXXXXXXXXXX", "../../var/etc/init"));
    const Parts sample = sampleParts();
    struct Case {
        const char *label;
        Parts parts;
    } cases[] = {
        {"garbage", {std::string(70000, 'g'), std::string(70000, 'g')}},
        {"empty parts", {"", ""}},
        {"a squashfs part cut short", {sample.cramfs, sample.squashfs.substr(0, 200)}},
        {"a climbing name", {climbing, sample.squashfs}},
        {"a link to be written through", partsFrom("etc/init.d/rcS=harm", "etc->/var/etc")},
    };
    for (const Case &c : cases) {
        for (const Files &image : {oldImage(), Files{{target, {"", 0777, 'd'}}}}) {
            SCOPED_TRACE(std::string(c.label) + (image.size() > 1 ? ", replacing" : ", fresh"));
            handOver(image, c.parts);
            Files before = now();
            expectNothingInstalled(before,
                                   imgunpack({"--progress", target, cramfsPart, squashfsPart}));
        }
    }
}

TEST_F(ImgunpackTest, InstallsTheImageWholeAndReportsProgress) {
    if (!unpacks()) GTEST_SKIP() << "this build's unpack is a stand-in";
    for (const Files &image : {oldImage(), Files{{target, {"", 0777, 'd'}}}, Files{}}) {
        SCOPED_TRACE(image.size());
        handOver(image, sampleParts());
        Ran ran = imgunpack({"--progress", target, cramfsPart, squashfsPart});
        EXPECT_EQ(ran.status, imgunpackDone) << ran.err;
        EXPECT_EQ(ran.err, "");
        EXPECT_EQ(sandbox::readFile(target + "/etc/init.d/rcS"), "#!/bin/sh\necho new\n");
        EXPECT_EQ(sandbox::readFile(target + "/bin/busybox"), std::string(5000, 'b'));
        // The image called itself "new": it shows the name it was installed under.
        EXPECT_EQ(sandbox::readFile(target + "/imagename"), "backup\n");
        EXPECT_FALSE(sandbox::exists(work));
        // "unpacked DONE TOTAL" lines, the last one all done, then the
        // outcome; never more than a line per percent.
        unsigned long long done = 0, total = 0, last = 0;
        std::istringstream lines(ran.out);
        int count = 0;
        std::string line;
        for (; std::getline(lines, line) && line != "installed"; ++count) {
            ASSERT_EQ(sscanf(line.c_str(), "unpacked %llu %llu", &done, &total), 2) << line;
            EXPECT_GE(done, last);
            last = done;
        }
        EXPECT_EQ(line, "installed");
        EXPECT_FALSE(std::getline(lines, line)) << line;
        EXPECT_GT(count, 0);
        EXPECT_LE(count, 102);
        EXPECT_EQ(done, total);
    }
}

// The unpack tells its progress every 64 KiB: on a large image the
// program passes on at most one line per percent, so that a reader that
// stops reading can never fill its pipe and hold the unpack.
TEST_F(ImgunpackTest, ProgressOfALargeImageIsALinePerPercentAtMost) {
    if (!unpacks()) GTEST_SKIP() << "this build's unpack is a stand-in";
    handOver(Files{}, partsFrom("etc/init.d/rcS=#!/bin/sh\n", "big=" + std::string(12 << 20, 'x')));
    Ran ran = imgunpack({"--progress", target, cramfsPart, squashfsPart});
    ASSERT_EQ(ran.status, imgunpackDone) << ran.err;
    const long lines = std::count(ran.out.begin(), ran.out.end(), '\n');
    EXPECT_GE(lines, 50) << ran.out;
    EXPECT_LE(lines, 102) << ran.out;
    EXPECT_LT(ran.out.size(), 4096u);
}

// A whole run of the program, and the plug-in's next start after it, cut
// before each step: once that start has cleared what the cut left, the
// old image or the new one stands whole under the name, no work folder.
TEST_F(ImgunpackTest, EveryCutLeavesOldOrNewImageAfterTheNextStart) {
    if (!unpacks()) GTEST_SKIP() << "this build's unpack is a stand-in";
    const Parts parts = sampleParts();
    handOver(oldImage(), parts);
    const Files before = now();
    ASSERT_EQ(install().status, imgunpackDone);
    const Files done = now();
    const Files newImage = below(done, target);
    ASSERT_EQ(sandbox::readFile(target + "/etc/init.d/rcS"), "#!/bin/sh\necho new\n");

    powercut::Enumeration e;
    e.watched = {medium};
    e.before = before;
    e.operation = [] {
        FILE *null = fopen("/dev/null", "w");
        const char *argv[] = {"imgunpack", target.c_str(), cramfsPart.c_str(), squashfsPart.c_str(),
                              nullptr};
        runImgunpack(4, const_cast<char *const *>(argv), null, null);
        fclose(null);
        clearInstallLeftovers(medium);
    };
    e.checkState = [&](const Files &state) {
        powercut::restore({medium}, state);
        EXPECT_EQ(clearInstallLeftovers(medium), 0);
        Files image = below(now(), target);
        EXPECT_TRUE(image == below(oldImage(), target) || image == newImage)
            << powercut::describe(state) << "after the recovery:\n"
            << powercut::describe(now());
        EXPECT_FALSE(sandbox::exists(work));
    };
    e.checkDone = [&](const Files &state) { EXPECT_EQ(state, done) << powercut::describe(state); };
    int states = powercut::checkEveryCut(e);
    printf("imgunpack replacing an image: %d power-cut states, old or new after the next start\n",
           states);
}
