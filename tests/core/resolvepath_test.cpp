// One walk for paths below a root, under the medium's rule (absolute names
// must name the mount point, ".." never above it; the medium's own finder
// walks by it) and the chroot's (absolute names start at the root, ".."
// stays there; the start script's look-up and the setup window's mount
// point walk by it): links, "..", budgets and a folder moved while the walk
// stands in it.
#include "mediumpath.h"
#include "resolvepath.h"
#include "stickfixture.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

ResolveRules mediumRules(bool followLast = true) {
    ResolveRules rules;
    rules.absoluteFromRoot = false;
    rules.rootPath = usb;
    rules.parentOfRootIsRoot = false;
    rules.followLast = followLast;
    return rules;
}

ResolveRules chrootRules(bool followLast = true) {
    ResolveRules rules;
    rules.followLast = followLast;
    return rules;
}

void makeLink(const std::string &target, const std::string &at) {
    ASSERT_EQ(symlink(target.c_str(), (usb + "/" + at).c_str()), 0) << at;
}

// What a resolution must give: the entry found, by its path below the root
// ("." for the root; null for a last name that is not there), or an error.
struct Outcome {
    const char *is;
    int error;
};
const Outcome missing{nullptr, 0};
Outcome is(const char *path) {
    return Outcome{path, 0};
}
Outcome fails(int error) {
    return Outcome{nullptr, error};
}

class ResolvePathTest : public StickTest {
  protected:
    void SetUp() override {
        StickTest::SetUp();
        if (IsSkipped()) return;
        sandbox::makeDirs(usb + "/tuxbox");
        root = open(usb.c_str(), O_PATH | O_DIRECTORY);
        ASSERT_GE(root, 0);
    }
    void TearDown() override {
        if (root >= 0) close(root);
    }

    void expect(const char *path, const ResolveRules &rules, const Outcome &want) {
        PathEntry entry;
        errno = 0;
        check(resolvePath(root, path, rules, entry), entry, want);
    }

    // The medium's finder, opened on the mount point as the configuration
    // names it (a trailing slash does not matter), walks by the medium rule.
    void expectOnMedium(const char *path, bool followLast, const Outcome &want) {
        Medium medium(usb + "/");
        ASSERT_TRUE(medium.opened());
        MediumEntry entry;
        errno = 0;
        check(medium.find(path, followLast, entry), entry, want);
    }

    void check(int result, const PathEntry &entry, const Outcome &want) {
        if (want.error) {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(errno, want.error) << strerror(errno);
            return;
        }
        ASSERT_EQ(result, 0) << strerror(errno);
        struct stat got, wanted;
        int found = fstatat(entry.dir.get(), entry.name.c_str(), &got, AT_SYMLINK_NOFOLLOW);
        if (!want.is) {
            EXPECT_NE(found, 0) << "something is there: " << entry.name;
            return;
        }
        ASSERT_EQ(found, 0) << entry.name;
        ASSERT_EQ(lstat((usb + "/" + want.is).c_str(), &wanted), 0) << want.is;
        EXPECT_EQ(got.st_ino, wanted.st_ino) << "found " << entry.name;
        EXPECT_EQ(got.st_dev, wanted.st_dev);
    }

    int root = -1;
};

} // namespace

TEST_F(ResolvePathTest, LinksUnderTheMediumRuleAndTheChrootRule) {
    makeLink("fwpro/a", "rel");
    makeLink("../image/real", "fwpro/up-in");
    makeLink(usb + "/fwpro/a", "abs-mount");
    makeLink(usb + "//fwpro/./a/", "abs-mount-slash");
    makeLink(usb, "abs-mount-itself");
    makeLink("/fwpro/a", "abs-root");
    makeLink("/var/tuxbox", "abs-out");
    makeLink("../tuxbox", "up-out");
    makeLink("fwpro/../..", "up-twice");
    makeLink(usb + "/../usb/fwpro", "around");
    makeLink("/var/mnt/usb2/x", "prefix");
    makeLink("loop", "loop");
    makeLink("none", "dangling");
    makeLink("image/real/imagename/", "file-slash");
    makeLink("image/real/imagename", "file");
    makeLink("/var/tuxbox/file", "abs-out-file");
    makeLink(".", "self");
    // 40 links in a row, hop1 the last of them; hop41 one more.
    makeLink("fwpro/a", "hop1");
    for (int i = 2; i <= 41; ++i)
        makeLink("hop" + std::to_string(i - 1), "hop" + std::to_string(i));
    // The longest target a link can be made with: a path of PATH_MAX bytes
    // with its end.
    std::string longest;
    while (longest.size() + 2 + strlen("fwpro/a") < PATH_MAX)
        longest += "./";
    makeLink(longest + "fwpro/a", "long");
    const std::string tooLong = longest + longest;

    struct Case {
        const char *path;
        bool followLast;
        Outcome medium, chroot;
    } cases[] = {
        {"", true, is("."), is(".")},
        {"fwpro/a", true, is("fwpro/a"), is("fwpro/a")},
        {"rel", true, is("fwpro/a"), is("fwpro/a")},
        {"fwpro/up-in/imagename", true, is("image/real/imagename"), is("image/real/imagename")},
        // Absolute names: the mount point's path, or the root's.
        {"/var/mnt/usb/fwpro/a", true, is("fwpro/a"), fails(ENOENT)},
        {"/fwpro/a", true, fails(EXDEV), is("fwpro/a")},
        {"abs-mount", true, is("fwpro/a"), fails(ENOENT)},
        {"abs-mount-slash", true, is("fwpro/a"), fails(ENOENT)},
        {"abs-mount-itself/fwpro/a", true, is("fwpro/a"), fails(ENOENT)},
        {"abs-root", true, fails(EXDEV), is("fwpro/a")},
        {"abs-out", true, fails(EXDEV), fails(ENOENT)},
        {"abs-out/file", true, fails(EXDEV), fails(ENOENT)},
        {"abs-out/file", false, fails(EXDEV), fails(ENOENT)},
        {"abs-out-file", true, fails(EXDEV), fails(ENOENT)},
        {"/var/mnt/usb/", true, is("."), fails(ENOENT)},
        {"/var/mnt/usb/../usb/fwpro", true, fails(EXDEV), fails(ENOENT)},
        {"/var/mnt/usb2/x", true, fails(EXDEV), fails(ENOENT)},
        {"/var/tuxbox", true, fails(EXDEV), fails(ENOENT)},
        {"prefix", true, fails(EXDEV), fails(ENOENT)},
        {"around", true, fails(EXDEV), fails(ENOENT)},
        // "..": never above the root; in a chroot it stays there.
        {"..", true, fails(EXDEV), is(".")},
        {"fwpro/a/..", true, is("fwpro"), is("fwpro")},
        {"fwpro/a/../..", true, is("."), is(".")},
        {"self/fwpro/a", true, is("fwpro/a"), is("fwpro/a")},
        {"fwpro/a/../../../tuxbox", true, fails(EXDEV), is("tuxbox")},
        {"up-out", true, fails(EXDEV), is("tuxbox")},
        {"up-twice", true, fails(EXDEV), is(".")},
        {"up-twice/tuxbox", true, fails(EXDEV), is("tuxbox")},
        // The last name: the link itself unless followed; a trailing "/"
        // asks for a folder and follows.
        {"abs-out", false, is("abs-out"), is("abs-out")},
        {"rel/", false, is("fwpro/a"), is("fwpro/a")},
        {"file", true, is("image/real/imagename"), is("image/real/imagename")},
        {"file/", true, fails(ENOTDIR), fails(ENOTDIR)},
        {"file/.", true, fails(ENOTDIR), fails(ENOTDIR)},
        {"file-slash", true, fails(ENOTDIR), fails(ENOTDIR)},
        {"fwpro/none", true, missing, missing},
        {"dangling", true, missing, missing},
        {"dangling/x", true, fails(ENOENT), fails(ENOENT)},
        {"fwpro/none/x", true, fails(ENOENT), fails(ENOENT)},
        {"image/real/imagename/x", true, fails(ENOTDIR), fails(ENOTDIR)},
        // Budgets.
        {"loop", true, fails(ELOOP), fails(ELOOP)},
        {"hop40", true, is("fwpro/a"), is("fwpro/a")},
        {"hop41", true, fails(ELOOP), fails(ELOOP)},
        {"long", true, is("fwpro/a"), is("fwpro/a")},
        {tooLong.c_str(), true, fails(ENAMETOOLONG), fails(ENAMETOOLONG)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path).substr(0, 60) + (c.followLast ? "" : " (link itself)"));
        {
            SCOPED_TRACE("medium rule");
            expect(c.path, mediumRules(c.followLast), c.medium);
            expectOnMedium(c.path, c.followLast, c.medium);
        }
        {
            SCOPED_TRACE("chroot rule");
            expect(c.path, chrootRules(c.followLast), c.chroot);
        }
    }
}

TEST_F(ResolvePathTest, AFolderMovedUpDuringTheWalkIsNotClimbedOutOf) {
    // "a/b/../../tuxbox" would, once "a/b" has become "b", climb from it to
    // the root and then above it, where a count of depth still says "in
    // the root"; the identity of the folder ".." reaches shows the move.
    sandbox::makeDirs(usb + "/a/b");
    sandbox::makeDirs("/var/mnt/tuxbox");
    for (const ResolveRules &rules : {mediumRules(), chrootRules()}) {
        SCOPED_TRACE(rules.absoluteFromRoot ? "chroot rule" : "medium rule");
        PathEntry entry;
        PathResolver walk(root, "a/b/../../tuxbox", rules);
        // Begun, "a" taken, "b" taken: the walk stands in "b".
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(walk.step(entry), 1);
        ASSERT_EQ(rename((usb + "/a/b").c_str(), (usb + "/b").c_str()), 0);
        int result;
        while ((result = walk.step(entry)) == 1) {
        }
        EXPECT_EQ(result, -1);
        EXPECT_EQ(errno, EXDEV);
        ASSERT_EQ(rename((usb + "/b").c_str(), (usb + "/a/b").c_str()), 0);
    }
}

TEST_F(ResolvePathTest, LinkTargetsAreReadWholeUpToTheirLimit) {
    const std::string target(3000, 'x');
    makeLink(target, "long");
    int fd = openat(root, "long", O_PATH | O_NOFOLLOW);
    ASSERT_GE(fd, 0);
    struct Case {
        size_t limit;
        bool whole;
    } cases[] = {{PATH_MAX, true}, {3001, true}, {3000, false}, {100, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.limit);
        eString got;
        errno = 0;
        EXPECT_EQ(readLinkTarget(fd, got, c.limit), c.whole ? 0 : -1);
        if (c.whole)
            EXPECT_EQ(got, target);
        else
            EXPECT_EQ(errno, ENAMETOOLONG);
    }
    close(fd);
}
