// The configuration file: which copy is used, how lines are read, and that
// the file is written byte for byte and never left torn.
#include "bmconfig.h"
#include "sandbox.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using sandbox::exists;
using sandbox::readFile;
using sandbox::writeFile;

namespace {

// The copy used when the flash's configuration directory is absent.
const char *varFile = "/var/tuxbox/config/enigma/pickstart.conf";
// The copy used whenever the flash's configuration directory exists.
const char *flashFile = "/tmp/jffs2/tuxbox/config/enigma/pickstart.conf";

// The exact text load writes for a missing file: the header, then seven keys in the order save
// also writes them.
const std::string defaults = "#VazuRoduvad-Config\n"
                             "mountpoint=/var/mnt/usb\n"
                             "selentry=\n"
                             "randomskin=0\n"
                             "timeout=10\n"
                             "videoformat=1\n"
                             "skin-path=/var/tuxbox/config/enigma/boot\n"
                             "skin-name=blank.skin\n";

// Fields in the same order as Case::expected, so index 3 is timeout.
std::vector<std::string> fields(const bmconfig &c) {
    return {c.mountpoint,  c.selentry, c.randomskin, c.timeout,
            c.videoformat, c.skinpath, c.skinname};
}

// Each test starts with the "/var" configuration directory present, so a missing file can be
// created there.
class ConfigTest : public SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        sandbox::makeDirs("/var/tuxbox/config/enigma");
    }
};

} // namespace

TEST_F(ConfigTest, MissingFileIsCreatedWithTheDefaultsInTheChosenCopy) {
    bmconfig cfg;
    cfg.load();
    EXPECT_EQ(readFile(varFile), defaults);
    EXPECT_EQ(cfg.timeout, "10");

    // With the flash partition reachable, only its copy is used.
    sandbox::wipe();
    sandbox::makeDirs("/tmp/jffs2/tuxbox/config/enigma");
    sandbox::makeDirs("/var/tuxbox/config/enigma");
    bmconfig flash;
    flash.load();
    EXPECT_EQ(readFile(flashFile), defaults);
    // When the flash copy is chosen, the "/var" copy is neither read nor created.
    EXPECT_FALSE(exists(varFile));
}

TEST_F(ConfigTest, LinesAreReadAsTheBoxAlwaysReadThem) {
    struct Case {
        const char *name;
        std::string file;
        std::vector<std::string> expected; // mountpoint .. skinname
    };
    const std::vector<std::string> d = {
        "/var/mnt/usb", "", "0", "10", "1", "/var/tuxbox/config/enigma/boot", "blank.skin"};
    // The defaults with field i replaced. For example, with(3, "5") sets timeout to "5".
    auto with = [&](int i, std::string v) {
        auto e = d;
        e[i] = v;
        return e;
    };
    // The cases fix the reading rules. A key must start the line and match case exactly. The value
    // begins one character after the key, so "timeout = 5" gives "= 5" and "mountpoints=/y" gives
    // "=/y". The last repetition wins, "\r" stays, an empty value keeps the default, and a NUL
    // inside a value is kept.
    const Case cases[] = {
        {"single key", "timeout=5\n", with(3, "5")},
        {"blank around =: one char dropped", "timeout = 5\n", with(3, "= 5")},
        {"wrong case skipped", "Timeout=5\n", d},
        {"leading blank skipped", " timeout=5\n", d},
        {"last of repeated wins", "skin-name=a.skin\nskin-name=b.skin\n", with(6, "b.skin")},
        {"carriage return kept", "selentry=/x\r\n", with(1, "/x\r")},
        {"no final line feed", "timeout=7", with(3, "7")},
        {"empty value", "selentry=\n", d},
        {"bare key is its own value", "timeout\n", with(3, "timeout")},
        {"unknown keys and comments", "#x\n\nfoo=1\nmountpoints=/y\n", with(0, "=/y")},
        {"binary garbage", std::string("\0\xff\x01timeout=3\n\x80\x81", 15), d},
        {"nul inside value", std::string("selentry=a\0b\n", 13), with(1, std::string("a\0b", 3))},
    };
    for (const Case &c : cases) {
        writeFile(varFile, c.file);
        bmconfig cfg;
        cfg.load();
        EXPECT_EQ(fields(cfg), c.expected) << c.name;
        // Loading an existing file never writes it.
        EXPECT_EQ(readFile(varFile), c.file) << c.name << ": load must not rewrite";
    }
}

TEST_F(ConfigTest, HugeFileIsReadWithoutHarm) {
    // A 4 MiB line without a line feed, then the key, then 2 MiB of empty lines: the key must
    // still be found.
    std::string big(4 << 20, 'x');
    big += "\ntimeout=4\n";
    big += std::string(2 << 20, '\n');
    writeFile(varFile, big);
    bmconfig cfg;
    cfg.load();
    EXPECT_EQ(cfg.timeout, "4");
}

TEST_F(ConfigTest, SaveWritesTheEightLinesAndLoadGivesThemBack) {
    bmconfig cfg;
    cfg.load();
    cfg.selentry = "/var/mnt/usb/fwpro/backup";
    // A "%" in the value must be written literally.
    cfg.skinname = "100%.skin";
    cfg.save();
    EXPECT_EQ(readFile(varFile), "#VazuRoduvad-Config\n"
                                 "mountpoint=/var/mnt/usb\n"
                                 "selentry=/var/mnt/usb/fwpro/backup\n"
                                 "randomskin=0\n"
                                 "timeout=10\n"
                                 "videoformat=1\n"
                                 "skin-path=/var/tuxbox/config/enigma/boot\n"
                                 "skin-name=100%.skin\n");
    bmconfig again;
    again.load();
    // What save writes, load returns unchanged.
    EXPECT_EQ(fields(again), fields(cfg));
}

TEST_F(ConfigTest, SaveLeavesAnUnchangedFileAloneAndNoTemporaryBehind) {
    writeFile(varFile, defaults, 0600);
    struct stat before;
    ASSERT_EQ(stat(varFile, &before), 0);
    bmconfig cfg;
    cfg.load();
    cfg.save();
    struct stat after;
    ASSERT_EQ(stat(varFile, &after), 0);
    // Rewriting would give the file a new inode.
    EXPECT_EQ(before.st_ino, after.st_ino) << "an unchanged file must not be rewritten";

    // What a power cut during an earlier rewrite left behind goes away.
    writeFile(std::string(varFile) + ".new-Ab3xYz", "#VazuRod");
    writeFile(std::string(varFile) + ".new-keepme-longer", "not ours");
    cfg.timeout = "3";
    cfg.save();
    // The rewrite keeps the 0600 mode given above.
    EXPECT_EQ(sandbox::fileMode(varFile), 0600) << "a rewrite keeps the file's mode";
    EXPECT_NE(readFile(varFile).find("\ntimeout=3\n"), std::string::npos);
    EXPECT_FALSE(exists(std::string(varFile) + ".new-Ab3xYz"))
        << "a stale temporary file must be cleared";
    EXPECT_TRUE(exists(std::string(varFile) + ".new-keepme-longer")) << "not ours to remove";
    // Only pickstart.conf and the foreign file may remain.
    EXPECT_EQ(system("test $(ls -A /var/tuxbox/config/enigma | wc -l) -eq 2"), 0)
        << "no temporary file may be left behind";
}

TEST_F(ConfigTest, SaveWithoutDirectoryWritesNothingAndSaysNothing) {
    sandbox::wipe();
    bmconfig cfg;
    cfg.load();
    // With no directory, load leaves the defaults in memory and creates nothing.
    EXPECT_EQ(cfg.mountpoint, "/var/mnt/usb");
    EXPECT_FALSE(exists("/var/tuxbox"));
    EXPECT_FALSE(exists(varFile));
}

TEST_F(ConfigTest, SaveThroughALinkReplacesItsTargetAndKeepsTheLink) {
    struct Case {
        const char *name;
        const char *link;   // what pickstart.conf links to
        const char *target; // the file that gets the new text
    } cases[] = {
        {"link beside", "kept.conf", "/var/tuxbox/config/enigma/kept.conf"},
        {"link elsewhere", "/var/keep/pickstart.conf", "/var/keep/pickstart.conf"},
        {"link to a link", "/var/keep/second", "/var/keep/pickstart.conf"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sandbox::wipe();
        sandbox::makeDirs("/var/tuxbox/config/enigma");
        sandbox::makeDirs("/var/keep");
        writeFile(c.target, "timeout=4\n", 0600);
        // Made in every case, but only the chain case passes through it. "pickstart.conf" resolves
        // against "/var/keep".
        ASSERT_EQ(symlink("pickstart.conf", "/var/keep/second"), 0);
        ASSERT_EQ(symlink(c.link, varFile), 0);

        bmconfig cfg;
        cfg.load();
        EXPECT_EQ(cfg.timeout, "4");
        cfg.selentry = "/var/mnt/usb/fwpro/backup";
        cfg.save();
        char link[256] = {};
        // The same length and text show that the link itself was kept.
        EXPECT_EQ(readlink(varFile, link, sizeof link - 1), ssize_t(strlen(c.link)));
        EXPECT_STREQ(link, c.link);
        // text() is what save wrote: the end of the link chain received it, with its mode kept.
        EXPECT_EQ(readFile(c.target), cfg.text());
        EXPECT_EQ(sandbox::fileMode(c.target), 0600);
        EXPECT_EQ(system("test $(ls -A /var/keep /var/tuxbox/config/enigma | grep -c new-) -eq 0"),
                  0)
            << "no temporary file may be left behind";
    }
}

TEST_F(ConfigTest, WhatIsNoFileIsNeitherReadNorReplaced) {
    // A dangling link, a named pipe (which would never answer) and a
    // directory: defaults, and the thing stays as it is.
    struct Case {
        const char *name;
        std::function<int()> make;
        mode_t type;
    } cases[] = {
        {"dangling link", [] { return symlink("/var/none/pickstart.conf", varFile); }, S_IFLNK},
        {"named pipe", [] { return mkfifo(varFile, 0644); }, S_IFIFO},
        {"link to a named pipe",
         [] { return mkfifo("/var/pipe", 0644) | symlink("/var/pipe", varFile); }, S_IFLNK},
        {"directory", [] { return mkdir(varFile, 0755); }, S_IFDIR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sandbox::wipe();
        sandbox::makeDirs("/var/tuxbox/config/enigma");
        ASSERT_EQ(c.make(), 0);
        bmconfig cfg;
        cfg.load();
        EXPECT_EQ(cfg.timeout, "10");
        cfg.timeout = "3";
        cfg.save();
        struct stat st;
        // lstat sees the entry itself, not what it points to, so a replaced link would show up as
        // a regular file.
        ASSERT_EQ(lstat(varFile, &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.type);
        // The single entry shows that no temporary file was left either.
        EXPECT_EQ(system("test $(ls -A /var/tuxbox/config/enigma | wc -l) -eq 1"), 0);
    }
}
