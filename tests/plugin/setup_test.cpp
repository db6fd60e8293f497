// The setup window: the media that are really there, the skins with the
// configured one current, and what Save leaves in the configuration and in
// the flash's init script.
#include "pluginhost.h"

#include <filesystem>
#include <sys/mount.h>
#include <unistd.h>

using sandbox::readFile;

namespace {

// The plug-in's configuration on the flash. configure writes it, and the tests read it back after
// Save.
const char *confPath = "/var/tuxbox/config/enigma/pickstart.conf";

class SetupTest : public PluginTest {
  protected:
    // Writes a complete configuration with a fixed selentry and videoformat 3. Random skin is off
    // unless asked for.
    void configure(const std::string &mountpoint, const std::string &timeout,
                   const std::string &skinname, const std::string &randomskin = "0") {
        sandbox::writeFile(confPath, "#VazuRoduvad-Config\nmountpoint=" + mountpoint +
                                         "\nselentry=/var/mnt/usb/fwpro/x\nrandomskin=" +
                                         randomskin + "\ntimeout=" + timeout +
                                         "\nvideoformat=3\nskin-path=/var/tuxbox/config/"
                                         "enigma/boot\nskin-name=" +
                                         skinname + "\n");
    }
    void openSetup() {
        start();
        // Three downs from the first function reach Setup in the main window's function list.
        keys({"down", "down", "down", "ok"});
        ASSERT_EQ(activeTitle(), "Setup");
    }
    // From the medium list down to Save.
    void save() { keys({"down", "down", "down", "down", "down", "ok"}); }
    // Gives the dump from the first occurrence of what onward, or an empty string when what does
    // not occur.
    std::string listShown(const char *what) {
        std::string dump = window();
        size_t at = dump.find(what);
        return at == std::string::npos ? "" : dump.substr(at);
    }
    // The whole text Save should write, with keys in the same order as configure. Whole-file
    // comparisons therefore catch changes in order as well as in values.
    std::string expectedConf(const std::string &mountpoint, const std::string &randomskin,
                             const std::string &timeout, const std::string &video,
                             const std::string &skin) {
        return "#VazuRoduvad-Config\nmountpoint=" + mountpoint +
               "\nselentry=/var/mnt/usb/fwpro/x\nrandomskin=" + randomskin +
               "\ntimeout=" + timeout + "\nvideoformat=" + video +
               "\nskin-path=/var/tuxbox/config/enigma/boot\nskin-name=" + skin + "\n";
    }
};

} // namespace

TEST_F(SetupTest, MediaInTableOrderAndLinkedMountPoints) {
    // The harddisk is a tmpfs mounted under /tmp. /hdd is only a link to it, not a mount point
    // itself.
    sandbox::makeDirs("/tmp/media/hdd");
    ASSERT_EQ(mount("hdd", "/tmp/media/hdd", "tmpfs", 0, nullptr), 0);
    // A /hdd left over from an earlier run would make symlink fail.
    unlink("/hdd");
    ASSERT_EQ(symlink("tmp/media/hdd", "/hdd"), 0);
    configure("/hdd", "10", "blank.skin");
    openSetup();
    std::string shown = window();
    size_t usb = shown.find("USB Stick"), hdd = shown.find("Harddisk");
    ASSERT_NE(usb, std::string::npos) << shown;
    ASSERT_NE(hdd, std::string::npos) << shown;
    // Even with /hdd configured, the USB stick comes first in the list.
    EXPECT_LT(usb, hdd);
    // Nothing is mounted for the compact flash, so it must not be offered.
    EXPECT_EQ(shown.find("Compact Flash"), std::string::npos);
    // Saving without touching the list takes its first entry.
    save();
    // The configured /hdd gives way to the first listed medium. videoformat 3 is saved as 1
    // because the host's settings name no colour format, as in the first case of the next test.
    EXPECT_EQ(readFile(confPath), expectedConf("/var/mnt/usb", "0", "10", "1", "blank.skin"));
    EXPECT_EQ(leave(), 0);
    // Removes the link so that later tests can create it again.
    unlink("/hdd");
}

TEST_F(SetupTest, SaveSwitchesTheBootMenuOnAndWritesTheSettings) {
    // The host's colour format decides the saved videoformat: none gives 1, 2 gives 0, 3 gives 2,
    // and 7 leaves the configured 3.
    struct Case {
        const char *hostConfig;
        const char *videoformat;
    } cases[] = {
        {"", "1"},
        {"i:/elitedvb/video/colorformat=2\n", "0"},
        {"i:/elitedvb/video/colorformat=3\n", "2"},
        {"i:/elitedvb/video/colorformat=7\n", "3"}, // kept as configured
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hostConfig);
        // Rewritten in each round because the previous round's Save changed it. Save should
        // comment out the start line with ':' and append the boot menu line.
        sandbox::writeFile("/var/etc/init", "#!/bin/sh\n/bin/fwpro-start\n", 0755);
        configure("/var/mnt/usb", "10", "blue.skin");
        hostSettings(0, c.hostConfig);
        openSetup();
        save();
        EXPECT_EQ(activeTitle(), "Functions");
        EXPECT_EQ(readFile(confPath),
                  expectedConf("/var/mnt/usb", "0", "10", c.videoformat, "blue.skin"));
        EXPECT_EQ(readFile("/var/etc/init"),
                  "#!/bin/sh\n: /bin/fwpro-start\n/bin/pickstart && /tmp/bm.sh");
        EXPECT_FALSE(sandbox::exists("/tmp/jffs2"));
        EXPECT_EQ(leave(), 0);
        // Dropping the host lets the next round's start build a new one with that round's
        // settings.
        host.reset();
    }
}

TEST_F(SetupTest, EditedValuesAreSaved) {
    configure("/var/mnt/usb", "10", "blank.skin");
    openSetup();
    // Timeout 5, random skin on, the other skin.
    keys({"down", "5", "down", "ok", "down", "down"});
    // After these keys the skin list has the focus. Its current entry decides which way to step.
    eListBoxBase *skins = static_cast<eListBoxBase *>(host->active()->getFocus());
    ASSERT_EQ(skins->getCount(), 2);
    // Right from the first entry, or left from the second, lands on the other skin. Down then
    // moves to Save.
    keys({skins->current == 0 ? "right" : "left", "down", "ok"});
    std::string conf = readFile(confPath);
    EXPECT_NE(conf.find("\ntimeout=5\n"), std::string::npos) << conf;
    EXPECT_NE(conf.find("\nrandomskin=1\n"), std::string::npos) << conf;
    EXPECT_NE(conf.find("\nskin-name="), std::string::npos) << conf;
    // A skin is saved, and it is not the original blank.skin.
    EXPECT_EQ(conf.find("\nskin-name=blank.skin\n"), std::string::npos) << conf;
    EXPECT_EQ(leave(), 0);
}

TEST_F(SetupTest, ConfiguredSkinIsCurrent) {
    configure("/var/mnt/usb", "10", "blue.skin");
    openSetup();
    eWidget *skins = nullptr;
    // Takes the last child whose class name is eListBox.
    for (eWidget *w : host->active()->getChildren())
        if (std::string(w->className()) == "eListBox") skins = w;
    ASSERT_NE(skins, nullptr);
    auto *list = static_cast<eListBox<eListBoxEntryText> *>(skins);
    ASSERT_EQ(list->getCount(), 2);
    // The entry shows the skin's name without .skin, and the configured blue.skin is the current
    // one.
    EXPECT_EQ(std::string(list->getCurrent()->getText()), "blue");
    EXPECT_EQ(leave(), 0);
}

TEST_F(SetupTest, WithoutAMediumNothingCanBeSaved) {
    // Nothing is mounted at the USB mount point, so the setup has no medium to offer.
    umount2("/var/mnt/usb", MNT_DETACH);
    configure("/var/mnt/usb", "10", "blank.skin");
    std::string before = readFile(confPath);
    openSetup();
    expectGolden("setup-nomedium");
    // Moves to where Save sits and presses OK. Neither the configuration nor the init script may
    // change.
    keys({"down", "down", "down", "down", "down", "ok"});
    EXPECT_EQ(leave(), 0);
    EXPECT_EQ(readFile(confPath), before);
    EXPECT_EQ(readFile("/var/etc/init"), "#!/bin/sh\necho flash\n");
}

TEST_F(SetupTest, LeavingWithoutSaveChangesNothing) {
    configure("/var/mnt/usb", "10", "blank.skin");
    std::string conf = readFile(confPath), init = readFile("/var/etc/init");
    openSetup();
    // Edits the timeout and the random skin, then exit closes the window without saving them.
    keys({"down", "5", "down", "ok", "exit"});
    EXPECT_EQ(activeTitle(), "Functions");
    EXPECT_EQ(leave(), 0);
    EXPECT_EQ(readFile(confPath), conf);
    EXPECT_EQ(readFile("/var/etc/init"), init);
}

TEST_F(SetupTest, SaveWithoutSkinsOrWithoutAWritableConfiguration) {
    struct Case {
        const char *what;
        const char *removed; // before the window opens
        bool configWritable; // the configuration's folder is there at Save
    } cases[] = {
        {"no skin found", "/var/tuxbox/config/enigma/boot", true},
        {"configuration folder gone", nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sandbox::writeFile("/var/etc/init", "#!/bin/sh\n", 0755);
        configure("/var/mnt/usb", "10", "blue.skin");
        // Removing the flash's boot folder leaves no skin to list, so skin-name is saved empty.
        if (c.removed) std::filesystem::remove_all(c.removed);
        hostSettings(0);
        openSetup();
        // The folder is removed after the window has opened, so the window read the configuration
        // but Save finds no folder to write into.
        if (!c.configWritable) std::filesystem::remove_all("/var/tuxbox/config/enigma");
        save();
        EXPECT_EQ(activeTitle(), "Functions") << "Save closes the window";
        // In both cases Save still adds the boot menu line to the init script.
        EXPECT_EQ(readFile("/var/etc/init"), "#!/bin/sh\n/bin/pickstart && /tmp/bm.sh");
        if (c.configWritable)
            EXPECT_EQ(readFile(confPath), expectedConf("/var/mnt/usb", "0", "10", "1", ""));
        else
            EXPECT_FALSE(sandbox::exists(confPath));
        EXPECT_EQ(leave(), 0);
        host.reset();
    }
}

TEST_F(SetupTest, ASkinFromTheMediumIsSavedWithItsOwnFolder) {
    // The medium's skins are listed after the flash's; saved with the
    // flash's folder, the next power-up would find no such skin there.
    sandbox::writeFile("/var/mnt/usb/boot/skins/stick.skin", "first-line=1,1,20,255,255,255\n");
    configure("/var/mnt/usb", "10", "blank.skin");
    openSetup();
    // Four downs reach the skin list.
    keys({"down", "down", "down", "down"});
    eListBoxBase *skins = static_cast<eListBoxBase *>(host->active()->getFocus());
    ASSERT_EQ(skins->getCount(), 3);
    // Steps right until the medium's skin, at index 2, is current.
    while (skins->current != 2)
        keys({"right"});
    // Down moves to Save, and OK saves.
    keys({"down", "ok"});
    std::string conf = readFile(confPath);
    EXPECT_NE(conf.find("\nskin-path=/var/mnt/usb/boot/skins\nskin-name=stick.skin\n"),
              std::string::npos)
        << conf;
    EXPECT_EQ(leave(), 0);
}
