// An installation's work folder in "fwpro": the swap of the finished image
// into place, cut before each of its steps, and what the recovery makes of
// whatever a cut (or a hostile medium) left there.
#include "cutstates.h"
#include "installfolders.h"
#include "installwork.h"
#include "sandbox.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using powercut::below;
using powercut::File;
using powercut::Files;
using namespace installfolders;

namespace {

// A small image root as an unpack leaves it.
Files imageTree(const std::string &dir, const std::string &name) {
    return {{dir, {"", 0755, 'd'}},
            {dir + "/bin", {"", 0755, 'd'}},
            {dir + "/bin/busybox", {std::string(3000, name[0]), 0755, 'f'}},
            {dir + "/bin/sh", {"busybox", 0, 'l'}},
            {dir + "/etc", {"", 0755, 'd'}},
            {dir + "/etc/init.d", {"", 0755, 'd'}},
            {dir + "/etc/init.d/rcS", {"#!/bin/sh\necho " + name + "\n", 0755, 'f'}}};
}

Files emptyFolder(const std::string &dir) {
    return {{dir, {"", 0777, 'd'}}};
}

// The work folder as the plug-in hands it over: the two part files.
Files parts() {
    return {{work, {"", 0755, 'd'}},
            {work + "/cramfs.img", {std::string(100, 'c'), 0644, 'f'}},
            {work + "/squashfs.img", {std::string(100, 's'), 0644, 'f'}}};
}

Files merged(std::initializer_list<Files> all) {
    Files files{{fwpro, {"", 0755, 'd'}}};
    for (const Files &f : all)
        files.insert(f.begin(), f.end());
    return files;
}

// `tree` (paths below `from`) moved to `to`.
Files moved(const Files &tree, const std::string &from, const std::string &to) {
    Files out;
    for (const auto &f : below(tree, from))
        out[to + f.first] = f.second;
    return out;
}

class InstallWorkTest : public MediumTest {
  protected:
    static void put(const Files &files) { powercut::restore({medium}, files); }
    static Files now() { return powercut::filesIn({medium}); }
};

int openFwpro() {
    return open(fwpro.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

const std::string workName = work.substr(fwpro.size() + 1);

int openWork() {
    return open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// What imgunpack does once the plug-in has handed over, with a stand-in
// for the unpack: what a cut left of an earlier run is put right, the new
// image is written into the work folder's "root" and flushed with its file
// system, swapped in, and the work folder removed. A work folder already
// gone means the installation ended.
void installRun(const Files &newImage, bool exchange) {
    int dir = openFwpro();
    if (dir < 0) return;
    eString why;
    if (reuseInstallWork(dir, workName) == 0) {
        for (const auto &f : newImage) {
            if (f.second.type == 'd') {
                mkdir(f.first.c_str(), f.second.mode);
            } else if (f.second.type == 'l') {
                symlink(f.second.bytes.c_str(), f.first.c_str());
            } else {
                sandbox::writeFile(f.first, f.second.bytes, int(f.second.mode));
            }
        }
        int held = openWork();
        if (syncfs(dir) == 0 && putImageInPlace(dir, held, "backup", why, exchange) == 0)
            removeInstallWork(dir, workName);
        close(held);
    }
    close(dir);
}

// The image under its name as a state holds it.
std::string whichImage(const Files &state, const Files &oldImage, const Files &newImage) {
    Files image = below(state, target);
    if (image.empty()) return "none";
    if (image == below(oldImage, target)) return "old";
    if (image == below(newImage, target)) return "new";
    return "half";
}

struct SwapCase {
    const char *label;
    Files before; // besides the work folder with its parts
    bool exchange;
    const char *oldAfterRecovery; // "old", or "none" for a placeholder
};

} // namespace

// At every cut of an installation's last part (unpack, swap, removal of
// the work folder), the recovery the plug-in runs at its next start leaves
// the old image or the new one whole under the name and no work folder;
// and an installation run again from that state ends with the new image.
TEST_F(InstallWorkTest, EveryCutOfTheSwapLeavesOldOrNewImageWhole) {
    const Files oldImage = imageTree(target, "old");
    const Files newImage = imageTree(target, "new");
    const Files unpacked = moved(newImage, target, work + "/root");
    const SwapCase cases[] = {
        {"replacing an image, names exchanged", oldImage, true, "old"},
        {"replacing an image, two renames", oldImage, false, "old"},
        {"into the empty folder, names exchanged", emptyFolder(target), true, "none"},
        {"into the empty folder, two renames", emptyFolder(target), false, "none"},
        {"nothing under the name", {}, true, "none"},
    };
    for (const SwapCase &c : cases) {
        SCOPED_TRACE(c.label);
        const Files other = imageTree(fwpro + "/other", "other");
        const Files done = merged({newImage, other});
        powercut::Enumeration e;
        e.watched = {medium};
        e.before = merged({c.before, parts(), other});
        e.operation = [&] { installRun(unpacked, c.exchange); };
        e.checkState = [&](const Files &state) {
            put(state);
            EXPECT_EQ(clearInstallLeftovers(medium), 0);
            Files after = now();
            std::string which = whichImage(after, oldImage, newImage);
            EXPECT_TRUE(which == "new" || which == c.oldAfterRecovery)
                << which << " image after the recovery of\n"
                << powercut::describe(state) << "which left\n"
                << powercut::describe(after);
            EXPECT_EQ(below(after, fwpro + "/other"), below(other, fwpro + "/other"));
            EXPECT_EQ(below(after, work).size(), 0u) << powercut::describe(after);
        };
        e.checkDone = [&](const Files &state) {
            EXPECT_EQ(state, done) << powercut::describe(state);
        };
        int states = powercut::checkEveryCut(e);
        EXPECT_GT(states, 20);
        printf("%s: %d power-cut states, each old or new after the recovery\n", c.label, states);
    }
}

// Whatever a cut or a hostile medium left, the recovery puts an image
// moved aside back only where no whole image stands and only when it is a
// folder, and removes the work folders, the empty folders they waited to
// fill, and the old installer's leftovers at the medium's top; it never
// follows a link.
TEST_F(InstallWorkTest, RecoveryPutsBackOnlyWhatBelongsThere) {
    const Files oldImage = imageTree(target, "old");
    const Files newImage = imageTree(target, "new");
    const Files asideOld = moved(oldImage, target, work + "/old");
    const Files other = imageTree(fwpro + "/other", "other");
    struct Case {
        const char *label;
        Files state;
        Files expected;
    } cases[] = {
        {"cut during the unpack",
         merged({oldImage, parts(), moved(newImage, target, work + "/root")}), merged({oldImage})},
        {"cut between the two renames",
         merged({parts(), asideOld, moved(newImage, target, work + "/root")}), merged({oldImage})},
        {"old aside, the empty folder made again", merged({emptyFolder(target), asideOld}),
         merged({oldImage})},
        {"new in place, old aside", merged({newImage, asideOld}), merged({newImage})},
        {"new in place, old exchanged into root",
         merged({newImage, moved(oldImage, target, work + "/root")}), merged({newImage})},
        {"a fresh installation cut: its empty folder goes", merged({emptyFolder(target), parts()}),
         merged({})},
        {"the empty folder aside, nothing in place",
         merged({moved(emptyFolder(target), target, work + "/old")}), merged({})},
        {"a link as the image aside", merged({parts(), {{work + "/old", {"/var/etc", 0, 'l'}}}}),
         merged({})},
        {"a link as the work folder", merged({oldImage, {{work, {"/var/etc", 0, 'l'}}}}),
         merged({oldImage})},
        {"a file as the work folder", merged({oldImage, {{work, {"x", 0644, 'f'}}}}),
         merged({oldImage})},
        {"a work folder of no image name",
         merged({{{fwpro + "/.installing-image.", {"", 0755, 'd'}}}}), merged({})},
        {"other images untouched", merged({other, oldImage, parts()}), merged({other, oldImage})},
        {"the old installer's work folder and log at the top",
         merged({oldImage,
                 {{medium + "/.instimg.Ab12Cd", {"", 0755, 'd'}},
                  {medium + "/.instimg.Ab12Cd/root", {"", 0755, 'd'}},
                  {medium + "/.instimg.log.x1Y2z3", {"log", 0644, 'f'}},
                  {medium + "/instimg.log", {"kept", 0644, 'f'}}}}),
         merged({oldImage, {{medium + "/instimg.log", {"kept", 0644, 'f'}}}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        put(c.state);
        sandbox::makeDirs("/var/etc");
        sandbox::writeFile("/var/etc/init", "init\n", 0755);
        EXPECT_EQ(clearInstallLeftovers(medium), 0);
        EXPECT_EQ(now(), c.expected) << powercut::describe(now());
        EXPECT_EQ(sandbox::readFile("/var/etc/init"), "init\n");
        // Nothing more to do the next time.
        EXPECT_EQ(clearInstallLeftovers(medium), 0);
        EXPECT_EQ(now(), c.expected);
    }
}

TEST_F(InstallWorkTest, NothingToClearOnAMediumWithoutImages) {
    EXPECT_EQ(clearInstallLeftovers(medium), 0);
    EXPECT_EQ(now(), Files{});
    EXPECT_EQ(clearInstallLeftovers("/var/mnt/cf"), leftoversUnreadable) << "no medium there";
}

// A "fwpro" that leads off the medium is never entered.
TEST_F(InstallWorkTest, RecoveryNeverLeavesTheMedium) {
    sandbox::makeDirs("/var/elsewhere/.installing-image.x");
    sandbox::writeFile("/var/elsewhere/.installing-image.x/kept", "kept");
    ASSERT_EQ(symlink("/var/elsewhere", fwpro.c_str()), 0);
    EXPECT_EQ(clearInstallLeftovers(medium), leftoversUnreadable);
    EXPECT_EQ(sandbox::readFile("/var/elsewhere/.installing-image.x/kept"), "kept");
}

// When imgunpack starts again on a work folder a cut left, it keeps the
// parts it was handed and takes back only the half-made root and the image
// moved aside, which goes back under its name.
TEST_F(InstallWorkTest, ReuseKeepsThePartsAndPutsTheOldImageBack) {
    const Files oldImage = imageTree(target, "old");
    put(merged({parts(), moved(oldImage, target, work + "/old"),
                moved(imageTree(target, "new"), target, work + "/root")}));
    int dir = openFwpro();
    ASSERT_GE(dir, 0);
    EXPECT_EQ(reuseInstallWork(dir, workName), 0);
    EXPECT_EQ(now(), merged({oldImage, parts()})) << powercut::describe(now());
    close(dir);
    // The placeholder the plug-in made stays: it waits for this image.
    put(merged({emptyFolder(target), parts()}));
    dir = openFwpro();
    EXPECT_EQ(reuseInstallWork(dir, workName), 0);
    EXPECT_EQ(now(), merged({emptyFolder(target), parts()}));
    close(dir);
}

// The swap refuses what it must not replace and changes nothing then.
TEST_F(InstallWorkTest, SwapRefusesAndLeavesEverythingAsItWas) {
    const Files unpacked = moved(imageTree(target, "new"), target, work + "/root");
    struct Case {
        const char *label;
        Files state;
    } cases[] = {
        {"a file under the name", merged({{{target, {"x", 0644, 'f'}}}, parts(), unpacked})},
        {"a link under the name", merged({{{target, {"/var/etc", 0, 'l'}}}, parts(), unpacked})},
        {"nothing unpacked", merged({imageTree(target, "old"), parts()})},
        {"no work folder", merged({imageTree(target, "old")})},
    };
    for (const Case &c : cases) {
        for (bool exchange : {true, false}) {
            SCOPED_TRACE(std::string(c.label) + (exchange ? ", exchange" : ", renames"));
            put(c.state);
            int dir = openFwpro(), held = openWork();
            ASSERT_GE(dir, 0);
            eString why;
            EXPECT_EQ(putImageInPlace(dir, held, "backup", why, exchange), -1);
            EXPECT_FALSE(why.empty());
            EXPECT_EQ(now(), c.state) << powercut::describe(now());
            close(dir);
            if (held >= 0) close(held);
        }
    }
}

TEST_F(InstallWorkTest, WorkFolderNamesTellTheirImage) {
    const struct {
        const char *work, *image;
    } cases[] = {
        {".installing-image.backup.k3x9q2ab", "backup"},
        {".installing-image.my.image.v2.00000000", "my.image.v2"},
        {".installing-image.a b$(x).zzzzzzzz", "a b$(x)"},
        // An earlier version's folder carries no token.
        {".installing-image.backup", "backup"},
        {".installing-image.backup.K3X9Q2AB", "backup.K3X9Q2AB"},
        {".installing-image.backup.k3x9q2a", "backup.k3x9q2a"},
        {"backup.k3x9q2ab", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(imageOfWork(c.work), c.image) << c.work;
}

// Each installation gets a folder of its own, locked from its making: a
// clearing leaves every folder in use (and the folder waiting for its
// image) alone, whoever holds the lock, and clears it once the last
// holder is gone: a child holding the handed descriptor stands for the
// installer that outlives the plug-in.
TEST_F(InstallWorkTest, FoldersInUseAreNeverCleared) {
    put(merged({emptyFolder(target)}));
    int dir = openFwpro();
    ASSERT_GE(dir, 0);
    InstallWork first, second;
    ASSERT_EQ(makeInstallWork(dir, "backup", first), 0);
    ASSERT_EQ(makeInstallWork(dir, "backup", second), 0);
    EXPECT_NE(first.name, second.name);
    EXPECT_EQ(imageOfWork(first.name), "backup");
    EXPECT_EQ(imageOfWork(second.name), "backup");
    // Another description of a held lock cannot take it.
    EXPECT_EQ(lockInstallWork(first.dir.get(), -1), -1);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(lockInstallWork(first.dir.get(), first.lock.get()), first.lock.get());

    int release[2];
    ASSERT_EQ(pipe(release), 0);
    pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        close(release[1]);
        char c;
        (void)!read(release[0], &c, 1);
        _exit(0);
    }
    close(release[0]);
    first.lock.reset();
    second.lock.reset();
    first.dir.reset();
    second.dir.reset();
    const Files inUse = now();
    EXPECT_EQ(clearInstallLeftovers(medium), leftoversCleared);
    EXPECT_EQ(now(), inUse) << powercut::describe(now());

    close(release[1]);
    ASSERT_EQ(waitpid(holder, nullptr, 0), holder);
    EXPECT_EQ(clearInstallLeftovers(medium), leftoversCleared);
    EXPECT_EQ(now(), merged({})) << powercut::describe(now());
    close(dir);
}

// A leftover the medium refuses to remove (here a mount inside it, which
// answers as a damaged file system's entries do) is reported and stays
// aside: the other leftovers go, and the next installation of the same
// image gets a folder of its own.
TEST_F(InstallWorkTest, ALeftoverThatCannotBeRemovedStaysAside) {
    const std::string stuck = fwpro + "/.installing-image.backup.stuck000";
    put(merged({imageTree(target, "old"), parts(), {{stuck, {"", 0755, 'd'}}},
                {{stuck + "/root", {"", 0755, 'd'}}}}));
    ASSERT_EQ(mount("stuck", (stuck + "/root").c_str(), "tmpfs", 0, nullptr), 0);
    EXPECT_EQ(clearInstallLeftovers(medium), leftoversKept);
    EXPECT_FALSE(sandbox::exists(work));
    EXPECT_TRUE(sandbox::exists(stuck + "/root"));
    EXPECT_EQ(below(now(), target), below(imageTree(target, "old"), target));

    int dir = openFwpro();
    InstallWork next;
    EXPECT_EQ(makeInstallWork(dir, "backup", next), 0);
    EXPECT_NE(fwpro + "/" + next.name, stuck);
    close(dir);
    umount2((stuck + "/root").c_str(), MNT_DETACH);
}
