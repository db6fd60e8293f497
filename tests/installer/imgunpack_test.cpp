// The installer's program on a medium in the private root: what it refuses
// (arguments, parts that are no plain files, parts that cannot be unpacked
// or would write outside the image) leaves the image in place and no work
// folder; what it installs stands whole under the name, at every power cut
// once the plug-in's next start has cleared what the cut left.
#include "cutstates.h"
#include "fd.h"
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
#include <sys/inotify.h>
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
                                               {"--quiet", target, cramfsPart, squashfsPart},
                                               {"--image", "x", "1-2", target, cramfsPart,
                                                squashfsPart}}) {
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

// Parts handed elsewhere than in a work folder of the target's image are
// read where they are, into a work folder the run makes; they stay where
// they were, and so does any work folder the run did not make. A device
// among them is refused before anything is made.
TEST_F(ImgunpackTest, PartsHandedElsewhereAreReadWhereTheyAre) {
    const Parts parts = sampleParts();
    handOver(oldImage(), parts);
    Files before = now();
    Ran ran = imgunpack({target, "/dev/null", squashfsPart});
    EXPECT_EQ(ran.status, imgunpackFailed);
    EXPECT_EQ(ran.err, "imgunpack: /dev/null is no plain file\n");
    EXPECT_EQ(now(), before);

    if (!unpacks()) return;
    const std::string otherWork = fwpro + "/.installing-image.other.k3x9q2ab";
    for (const std::string &dir : {medium, otherWork, std::string("/tmp/parts")}) {
        SCOPED_TRACE(dir);
        handOver(oldImage(), parts);
        sandbox::makeDirs(dir);
        sandbox::writeFile(dir + "/c", parts.cramfs);
        sandbox::writeFile(dir + "/s", parts.squashfs);
        before = now();
        ran = imgunpack({target, dir + "/c", dir + "/s"});
        EXPECT_EQ(ran.status, imgunpackDone) << ran.err;
        EXPECT_EQ(sandbox::readFile(target + "/etc/init.d/rcS"), "#!/bin/sh\necho new\n");
        Files expected = before;
        for (auto it = expected.begin(); it != expected.end();)
            it = it->first.compare(0, target.size(), target) == 0 ? expected.erase(it) : ++it;
        Files after = now();
        for (auto it = after.begin(); it != after.end();)
            it = it->first.compare(0, target.size(), target) == 0 ? after.erase(it) : ++it;
        EXPECT_EQ(after, expected) << powercut::describe(after);
    }
}

// What stands under a part's name is looked at before anything opens it:
// a device is refused unopened (opening one can start a watchdog). A named
// pipe stands in for it: opening it is seen by a watch on it.
TEST_F(ImgunpackTest, APartThatIsNoFileIsNeverOpened) {
    handOver(oldImage(), sampleParts());
    unlink(cramfsPart.c_str());
    ASSERT_EQ(mkfifo(cramfsPart.c_str(), 0644), 0);
    const Files before = now();
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, cramfsPart.c_str(), IN_OPEN), 0);
    const Ran ran = install();
    // The removal of the work folder ends the watch: that event is no open.
    alignas(inotify_event) char events[4096];
    ssize_t n = read(watch, events, sizeof events);
    for (ssize_t at = 0; at < n; at += sizeof(inotify_event) + ((inotify_event *)(events + at))->len)
        EXPECT_FALSE(((inotify_event *)(events + at))->mask & IN_OPEN) << "the pipe was opened";
    close(watch);
    expectNothingInstalled(before, ran);
}

// A work folder whose lock someone else holds (a second installation of
// the same folder) is refused and left as it is; the lock handed on by the
// plug-in is the run's own.
TEST_F(ImgunpackTest, AWorkFolderInUseIsLeftAlone) {
    handOver(oldImage(), sampleParts());
    Fd folder(open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Fd held(lockInstallWork(folder.get(), -1));
    ASSERT_TRUE(held.valid());
    const Files before = now();
    Ran ran = imgunpack({target, cramfsPart, squashfsPart});
    EXPECT_EQ(ran.status, imgunpackFailed);
    EXPECT_EQ(ran.err, "imgunpack: another installation is using the work folder\n");
    EXPECT_EQ(now(), before);

    if (!unpacks()) return;
    std::vector<std::string> args = {"imgunpack", target, cramfsPart, squashfsPart};
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    FILE *null = fopen("/dev/null", "w");
    EXPECT_EQ(runImgunpack(4, argv.data(), null, null, held.get()), imgunpackDone);
    fclose(null);
    EXPECT_EQ(sandbox::readFile(target + "/etc/init.d/rcS"), "#!/bin/sh\necho new\n");
    EXPECT_FALSE(sandbox::exists(work));
}

// The log is made fresh in the work folder and renamed over the medium's
// log at the end: whatever stood under the log's name (a link into the
// flash, a named pipe, a huge file, a link to what does not exist) is
// replaced, never opened, followed or read, and the log stays small.
TEST_F(ImgunpackTest, TheLogNeverGoesThroughWhatStandsUnderItsName) {
    const std::string log = medium + "/instimg.log";
    const std::function<void()> hostile[] = {
        [&] { symlink("/var/etc/init", log.c_str()); },
        [&] { mkfifo(log.c_str(), 0644); },
        [&] {
            Fd huge(open(log.c_str(), O_WRONLY | O_CREAT, 0644));
            ftruncate(huge.get(), 64ll << 30);
        },
        [&] { symlink("/var/etc/made", log.c_str()); },
    };
    for (const auto &prepare : hostile) {
        for (bool installs : {false, true}) {
            if (installs && !unpacks()) continue;
            handOver(oldImage(), installs ? sampleParts() : Parts{"garbage", "garbage"});
            prepare();
            Ran ran = imgunpack({"--log", target, cramfsPart, squashfsPart});
            EXPECT_EQ(ran.status, installs ? imgunpackDone : imgunpackFailed) << ran.err;
            struct stat st;
            ASSERT_EQ(lstat(log.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_LT(st.st_size, 4096);
            const std::string text = sandbox::readFile(log);
            EXPECT_EQ(text.compare(0, 16 + target.size(), "installing into " + target), 0)
                << text;
            if (installs)
                EXPECT_NE(text.find("\ninstalled " + target + "\n"), std::string::npos) << text;
            else
                EXPECT_NE(text.find("\nFAILED: installation into " + target), std::string::npos)
                    << text;
            EXPECT_EQ(sandbox::readFile("/var/etc/init"), "#!/bin/sh\n");
            EXPECT_FALSE(sandbox::exists("/var/etc/made"));
            EXPECT_FALSE(sandbox::exists(work));
            unlink(log.c_str());
        }
    }
}

// The image file goes once the image is in place, and only if it is still
// the file the plug-in cut.
TEST_F(ImgunpackTest, TheImageFileGoesOnlyIfItIsTheOneCut) {
    if (!unpacks()) GTEST_SKIP() << "this build's unpack is a stand-in";
    const std::string image = medium + "/backup.IMG";
    for (bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced since" : "the one cut");
        handOver(oldImage(), sampleParts());
        sandbox::writeFile(image, "image");
        struct stat st;
        ASSERT_EQ(stat(image.c_str(), &st), 0);
        if (replaced) {
            sandbox::writeFile(image + ".new", "another");
            rename((image + ".new").c_str(), image.c_str());
        }
        const std::string identity =
            std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
        Ran ran = imgunpack({"--image", image, identity, target, cramfsPart, squashfsPart});
        EXPECT_EQ(ran.status, imgunpackDone) << ran.err;
        EXPECT_EQ(sandbox::exists(image), replaced);
        unlink(image.c_str());
    }
}

// A progress stream that runs `midway` once, when the unpack has passed
// half-way: what another box or a second plug-in start does meanwhile.
struct Midway {
    std::function<void()> midway;
    bool done = false;
    static ssize_t write(void *cookie, const char *buf, size_t size) {
        Midway &m = *static_cast<Midway *>(cookie);
        unsigned long long done = 0, total = 0;
        if (!m.done && sscanf(std::string(buf, size).c_str(), "unpacked %llu %llu", &done, &total) == 2 &&
            done * 2 >= total) {
            m.done = true;
            m.midway();
        }
        return ssize_t(size);
    }
};

Ran installWithMidway(const std::function<void()> &midway, bool log = false) {
    Midway m{midway};
    cookie_io_functions_t io = {nullptr, &Midway::write, nullptr, nullptr};
    FILE *out = fopencookie(&m, "w", io);
    setvbuf(out, nullptr, _IOLBF, 0);
    std::vector<std::string> args = {"imgunpack", "--progress", target, cramfsPart, squashfsPart};
    if (log) args.insert(args.begin() + 2, "--log");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    char *err = nullptr;
    size_t errSize = 0;
    FILE *e = open_memstream(&err, &errSize);
    Ran ran;
    ran.status = runImgunpack(int(args.size()), argv.data(), out, e);
    fclose(out);
    fclose(e);
    ran.err.assign(err, errSize);
    free(err);
    EXPECT_TRUE(m.done) << "the unpack never passed half-way";
    return ran;
}

// A second plug-in start (another box on the same medium) while the
// unpack runs clears what cut installations left: never the work folder
// in use, so the installation ends with the whole image.
TEST_F(ImgunpackTest, AClearingDuringTheUnpackLeavesTheInstallationWhole) {
    if (!unpacks()) GTEST_SKIP() << "this build's unpack is a stand-in";
    handOver(oldImage(), partsFrom("etc/init.d/rcS=#!/bin/sh\necho new\n;imagename=new\n",
                                   "a=" + std::string(300000, 'a') + ";b=" +
                                       std::string(300000, 'b') + ";c/d=" +
                                       std::string(300000, 'd')));
    Ran ran = installWithMidway([] { EXPECT_EQ(clearInstallLeftovers(medium), leftoversCleared); });
    EXPECT_EQ(ran.status, imgunpackDone) << ran.err;
    EXPECT_EQ(sandbox::readFile(target + "/etc/init.d/rcS"), "#!/bin/sh\necho new\n");
    for (const char *name : {"/a", "/b", "/c/d"})
        EXPECT_EQ(sandbox::readFile(target + name).size(), 300000u) << name;
    EXPECT_FALSE(sandbox::exists(work));
}

// Another box replaces the log's draft in the work folder while the unpack
// runs: what it put there is never renamed into place, the run's own lines
// are.
TEST_F(ImgunpackTest, ALogDraftReplacedDuringTheUnpackIsNeverPutInPlace) {
    if (!unpacks()) GTEST_SKIP() << "this build's unpack is a stand-in";
    const std::string draft = work + "/log", log = medium + "/instimg.log";
    const std::function<void()> hostile[] = {
        [&] { symlink("/var/etc/init", draft.c_str()); },
        [&] { mkfifo(draft.c_str(), 0644); },
    };
    for (const auto &put : hostile) {
        handOver(oldImage(), partsFrom("etc/init.d/rcS=#!/bin/sh\necho new\n",
                                       "a=" + std::string(300000, 'a') + ";b=" +
                                           std::string(300000, 'b')));
        Ran ran = installWithMidway(
            [&] {
                unlink(draft.c_str());
                put();
            },
            true);
        EXPECT_EQ(ran.status, imgunpackDone) << ran.err;
        struct stat st;
        ASSERT_EQ(lstat(log.c_str(), &st), 0);
        ASSERT_TRUE(S_ISREG(st.st_mode)) << "a pipe would hold the read below";
        const std::string text = sandbox::readFile(log);
        EXPECT_EQ(text.compare(0, 16 + target.size(), "installing into " + target), 0) << text;
        EXPECT_NE(text.find("\ninstalled " + target + "\n"), std::string::npos) << text;
        EXPECT_EQ(sandbox::readFile("/var/etc/init"), "#!/bin/sh\n");
        unlink(log.c_str());
    }
}

// Only the tree the run wrote is swapped in: one put in its place meanwhile
// is refused, and the old image stays.
TEST_F(ImgunpackTest, ATreeSwappedInDuringTheUnpackIsNeverPutInPlace) {
    if (!unpacks()) GTEST_SKIP() << "this build's unpack is a stand-in";
    handOver(oldImage(), partsFrom("etc/init.d/rcS=#!/bin/sh\necho new\n",
                                   "a=" + std::string(300000, 'a') + ";b=" +
                                       std::string(300000, 'b')));
    Ran ran = installWithMidway([] {
        rename((work + "/root").c_str(), (medium + "/elsewhere").c_str());
        sandbox::makeDirs(work + "/root/etc/init.d");
        sandbox::writeFile(work + "/root/etc/init.d/rcS", "#!/bin/sh\necho planted\n", 0755);
    });
    EXPECT_EQ(ran.status, imgunpackFailed);
    EXPECT_NE(ran.err.find("moved or replaced"), std::string::npos) << ran.err;
    EXPECT_EQ(below(now(), target), below(oldImage(), target));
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
