// The plug-in's windows as the user meets them: each window's tree at two
// font sizes, the function list, the information and setup windows.
#include "pluginhost.h"

#include "eplugin.h"

#include <sys/stat.h>
#include <unistd.h>

using sandbox::exists;
using sandbox::readFile;

namespace {

class WindowTest : public PluginTest {};

// Both font sizes of the golden files.
const int fontSizes[] = {20, 26};

} // namespace

TEST_F(WindowTest, EveryWindowAtTwoFontSizes) {
    // Two images and an image file on the medium, so the windows have entries to show.
    image("image/classic", "Classic 2.1");
    image("fwpro/backup");
    imageFile("/var/mnt/usb/backup.IMG");
    for (int size : fontSizes) {
        SCOPED_TRACE(size);
        // Size 20 is tested as a skin without a font size, which the host then fills with its
        // default.
        hostSettings(size == 20 ? 0 : size);
        start();
        std::string suffix = "-" + std::to_string(size);
        expectGolden("main" + suffix);
        // OK on the first function opens Add. Each following exit, down, OK goes back to the
        // function list and opens the next function.
        keys({"ok"});
        expectGolden("add" + suffix);
        keys({"exit", "down", "ok"});
        expectGolden("rename" + suffix);
        keys({"exit", "down", "ok"});
        expectGolden("delete" + suffix);
        keys({"exit", "down", "ok"});
        expectGolden("setup" + suffix);
        keys({"exit", "down", "ok"});
        expectGolden("information" + suffix);
        EXPECT_EQ(leave(), 0);
        // The next round's start builds a new host that reads the new skin file.
        host.reset();
    }
}

TEST_F(WindowTest, SkinWithoutFontSizeGivesTwentyAfterALargerOne) {
    // A host started with size 26 first must not leave that size to the next host, whose skin sets
    // none.
    hostSettings(26);
    start();
    EXPECT_EQ(leave(), 0);
    host.reset();
    hostSettings(0);
    start();
    expectGolden("main-20");
    // Two ups from the first function wrap round to Setup.
    keys({"up", "up", "ok"});
    expectGolden("setup-20");
    EXPECT_EQ(leave(), 0);
}

TEST_F(WindowTest, LogoComesAndGoesWithThePlugin) {
    start();
    EXPECT_NE(host->find("logo"), nullptr);
    // A 141 x 74 palette picture (colour type 3) with a transparency chunk.
    std::string png = readFile("/tmp/flash.png");
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    // Reads a big-endian 32-bit number. IHDR's data starts at byte 16, after the 8-byte signature
    // and the chunk's length and type, and begins with the width and then the height.
    auto be32 = [&](size_t at) {
        return (unsigned char)png[at] << 24 | (unsigned char)png[at + 1] << 16 |
               (unsigned char)png[at + 2] << 8 | (unsigned char)png[at + 3];
    };
    EXPECT_EQ(be32(16), 141);
    EXPECT_EQ(be32(20), 74);
    // Byte 24 is the bit depth, 25 the colour type, and 28 the interlace method.
    EXPECT_EQ(png[24], 8);
    EXPECT_EQ(png[25], 3);
    EXPECT_EQ(png[28], 0) << "not interlaced";
    EXPECT_NE(png.find("PLTE"), std::string::npos);
    EXPECT_NE(png.find("tRNS"), std::string::npos);
    EXPECT_EQ(leave(), 0);
    // The logo file is removed when the plug-in ends.
    EXPECT_FALSE(exists("/tmp/flash.png"));
    // The flash was mounted for the configuration and is gone again.
    EXPECT_FALSE(exists("/tmp/jffs2"));
    EXPECT_EQ(readFile("/var/tuxbox/config/enigma/pickstart.conf").substr(0, 20),
              "#VazuRoduvad-Config\n");
}

TEST_F(WindowTest, WithoutItsLogoTheMainWindowIsSmall) {
    // A directory where the logo goes: the picture cannot be written.
    sandbox::makeDirs("/tmp/flash.png");
    start();
    // When the picture cannot be written, the window has no logo widget.
    EXPECT_EQ(host->find("logo"), nullptr);
    expectGolden("main-nologo");
    EXPECT_EQ(leave(), 0);
}

TEST_F(WindowTest, WhatStandsUnderTheLogoNameIsReplacedNeverWrittenThrough) {
    // A link into the flash (and, the same way, a named pipe that would hold
    // the host) is replaced by the logo file.
    const std::string init = readFile("/var/etc/init");
    ASSERT_EQ(symlink("/var/etc/init", "/tmp/flash.png"), 0);
    start();
    EXPECT_NE(host->find("logo"), nullptr);
    EXPECT_EQ(leave(), 0);
    // The init script keeps its content, so nothing was written through the link, and the link
    // itself is gone with the logo.
    EXPECT_EQ(readFile("/var/etc/init"), init);
    EXPECT_FALSE(exists("/tmp/flash.png"));
}

TEST_F(WindowTest, FunctionListSkipsItsSeparatorAndKeepsTheChoice) {
    start();
    // Three downs reach Setup, with the separator skipped.
    keys({"down", "down", "down"});
    keys({"ok"});
    EXPECT_EQ(activeTitle(), "Setup");
    // Exit goes back to the function list with Setup still chosen, so one more down reaches
    // Information.
    keys({"exit"});
    EXPECT_EQ(activeTitle(), "Functions");
    keys({"down", "ok"});
    EXPECT_EQ(activeTitle(), "Information");
    // Three ups from Information pass back over the separator to Rename Image.
    keys({"exit", "up", "up", "up", "ok"});
    EXPECT_EQ(activeTitle(), "Rename Image");
    keys({"exit"});
    EXPECT_EQ(activeTitle(), "Functions");
    EXPECT_NE(window().find("Rename Image"), std::string::npos);
    EXPECT_EQ(leave(), 0);
}

TEST_F(WindowTest, InformationNamesTheConfiguredMedium) {
    struct Case {
        const char *mountpoint;
        // Only the three known mount points are named. A trailing slash or an unknown path gives
        // no mount point. The dump escapes quotes, so the expected lines carry a backslash before
        // each one.
        const char *line;
    } cases[] = {
        {"/var/mnt/usb", "USB Stick on \\\"/var/mnt/usb\\\""},
        {"/var/mnt/cf", "Compact Flash on \\\"/var/mnt/cf\\\""},
        {"/hdd", "Harddisk on \\\"/hdd\\\""},
        {"/var/mnt/usb/", "No mount point available."},
        {"/media", "No mount point available."},
    };
    image("fwpro/one", "First");
    image("fwpro/two");
    for (const Case &c : cases) {
        // A configuration that holds only a mountpoint line.
        sandbox::writeFile("/var/tuxbox/config/enigma/pickstart.conf",
                           std::string("mountpoint=") + c.mountpoint + "\n");
        start();
        keys({"up", "ok"});
        std::string shown = window();
        EXPECT_NE(shown.find(c.line), std::string::npos) << c.mountpoint << "\n" << shown;
        // The image named First lies on the USB medium. Its name shows whenever the configured
        // path starts with /var/mnt/usb, even for the trailing-slash case, which names no mount
        // point.
        bool onUsb = std::string(c.mountpoint).compare(0, 12, "/var/mnt/usb") == 0;
        EXPECT_EQ(shown.find("First") != std::string::npos, onUsb) << c.mountpoint;
        // The flash's own image shows in every case.
        EXPECT_NE(shown.find("Flash-Image"), std::string::npos);
        EXPECT_EQ(leave(), 0);
        host.reset();
    }
}

TEST_F(WindowTest, HostListsThePluginByItsNameNotItsFile) {
    eString path = sandbox::binaryDir() + "/lib/kestrix.so";
    // The host lists the plug-in under the name it reports, not under the file name kestrix.so.
    EXPECT_EQ("Kestrix", std::string(ePlugins::displayName(path.c_str())));
}
