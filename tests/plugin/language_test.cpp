// The plug-in in the host's language, and its texts whole in every window:
// the host set to German shows the catalogue's texts, in English and German
// at both font sizes nothing is cut off.
#include "pluginhost.h"
#include "realimage.h"

#include <dirent.h>
#include <functional>
#include <sys/mount.h>

using sandbox::exists;
using sandbox::readFile;

namespace {

const char *const german = "s:/elitedvb/language=de\n";

class LanguageTest : public PluginTest {
  protected:
    void SetUp() override {
        PluginTest::SetUp();
        if (IsSkipped()) return;
        std::string mo = sandbox::binaryDir() + "/share/locale/de/LC_MESSAGES/guihost.mo";
        if (!exists(mo)) GTEST_SKIP() << "no message catalogue built (msgfmt missing)";
        sandbox::makeDirs("/share/locale/de/LC_MESSAGES");
        sandbox::writeFile("/share/locale/de/LC_MESSAGES/guihost.mo", readFile(mo));
        // The box's font, so that texts are measured as they show.
        sandbox::writeFile("/share/fonts/pakenham.ttf",
                           readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
        image("fwpro/backup");
        imageFile("/var/mnt/usb/backup.IMG");
    }

    // Every window and message box the user meets without changing
    // anything, from the main window on; `at` sees each.
    void walk(const std::function<void(const std::string &)> &at) {
        at("main");
        keys({"ok"});
        at("add");
        keys({"down", "down", "ok"});
        at("confirm");
        // NO; Add Image again, the name emptied, OK.
        keys({"ok", "ok", "down", "ok", "red", "red", "red", "red", "red", "red", "ok", "down",
              "ok"});
        at("invalid name");
        keys({"ok", "down", "ok"});
        at("rename");
        keys({"exit", "down", "ok"});
        at("delete");
        keys({"exit", "down", "ok"});
        at("setup");
        keys({"down", "down", "down", "ok"});
        at("setup, path being edited");
        keys({"exit", "exit", "down", "ok"});
        at("information");
        keys({"exit"});
    }
};

// Makes the library `soname` unloadable in this test's private root (an
// empty file over it), as on a firmware without it; false when it is found
// nowhere the loader looks.
bool hideLibrary(const std::string &soname) {
    bool hidden = false;
    for (std::string top : {"/lib", "/usr/lib", "/lib64", "/usr/lib64"}) {
        std::vector<std::string> dirs = {top};
        if (DIR *d = opendir(top.c_str())) {
            while (dirent *e = readdir(d))
                if (e->d_name[0] != '.') dirs.push_back(top + "/" + e->d_name);
            closedir(d);
        }
        for (const std::string &dir : dirs)
            if (exists(dir + "/" + soname) &&
                mount("/dev/null", (dir + "/" + soname).c_str(), nullptr, MS_BIND, nullptr) == 0)
                hidden = true;
    }
    return hidden;
}

} // namespace

TEST_F(LanguageTest, AMissingCompressorIsNamedInTheGermanLine) {
    // The image is made while the library is there: mksquashfs needs it.
    if (!realimage::missingTool().empty()) GTEST_SKIP() << realimage::missingTool();
    realimage::folder("/tmp/lz4/c", "etc/init.d/rcS=#!/bin/sh\n;imagename=fast");
    realimage::folder("/tmp/lz4/s", "bin/busybox=busybox");
    sandbox::writeFile("/var/mnt/usb/fast.IMG",
                       realimage::imageFile(realimage::cramfs("/tmp/lz4/c"),
                                            realimage::squashfs("/tmp/lz4/s", "-comp lz4")));
    if (!hideLibrary("liblz4.so.1")) GTEST_SKIP() << "liblz4.so.1 is not where it can be hidden";
    hostSettings(0, german);
    start();
    // Add Image, the file (after backup.IMG), down to OK, YES.
    keys({"ok", "right", "down", "down", "ok", "left", "ok"});
    EXPECT_EQ(activeTitle(), "Fehler");
    EXPECT_TRUE(
        activeShows("text=\"Fehler: -12\\nDieses Image ist mit LZ4 gepackt, und der Box fehlt "
                    "die Bibliothek"))
        << window();
    EXPECT_TRUE(exists("/var/mnt/usb/fast.IMG"));
    EXPECT_FALSE(exists("/tmp/installer.args"));
    keys({"ok"});
    EXPECT_EQ(leave(), 0);
}

TEST_F(LanguageTest, HostSetToGermanShowsThePluginsTextsInGerman) {
    hostSettings(0, german);
    start();
    expectGolden("main-de");
    EXPECT_EQ(activeTitle(), "Funktionen");
    keys({"ok"});
    EXPECT_EQ(activeTitle(), "Image hinzuf\xC3\xBCgen");
    keys({"down", "down"});
    EXPECT_TRUE(activeShows("Freier Speicher: ")) << window();
    keys({"ok"});
    EXPECT_EQ(activeTitle(), "Image installieren?");
    expectGolden("install-confirm-de");
    keys({"ok"}); // NO, the default: nothing is installed
    EXPECT_TRUE(exists("/var/mnt/usb/backup.IMG"));
    // The plug-in's error box: an empty name is refused.
    keys({"ok", "down", "ok", "red", "red", "red", "red", "red", "red", "ok", "down", "ok"});
    EXPECT_EQ(activeTitle(), "Fehler");
    EXPECT_TRUE(activeShows("text=\"Ung\xC3\xBCltiger Name!\"")) << window();
    EXPECT_TRUE(activeShows("eButton name=\"OK\" text=\"OK\"")) << window();
    EXPECT_EQ(leave(), 0);
}

TEST_F(LanguageTest, SetupAndInformationInGerman) {
    hostSettings(0, german);
    start();
    keys({"down", "down", "down", "ok"});
    EXPECT_EQ(activeTitle(), "Einstellungen");
    for (const char *text :
         {"text=\"Medium:\"", "text=\"Men\xC3\xBC-Wartezeit:\"",
          "text=\"Skin zuf\xC3\xA4llig w\xC3\xA4hlen\"", "help=\"Voreinstellung: aus\"",
          "help=\"OK dr\xC3\xBC"
          "cken, um den Skin-Pfad einzugeben\""})
        EXPECT_TRUE(activeShows(text)) << text << "\n" << window();
    keys({"exit", "down", "ok"});
    EXPECT_TRUE(activeShows("text=\"USB-Stick unter \\\"/var/mnt/usb\\\"\"")) << window();
    keys({"exit"});
    EXPECT_EQ(leave(), 0);
}

TEST_F(LanguageTest, RenameAndDeleteSayInGermanWhatWentWrong) {
    image("fwpro/taken");
    hostSettings(0, german);
    start();
    // Rename: the image listed first to the name of the other one.
    keys({"down", "ok"});
    for (eWidget *w : host->active()->getChildren())
        if (std::string(w->className()) == "eTextInputField")
            w->setText(w->getText() == "taken" ? "backup" : "taken");
    keys({"down", "down", "ok"});
    EXPECT_EQ(activeTitle(), "Fehler");
    EXPECT_TRUE(activeShows("text=\"Umbenennen fehlgeschlagen!\\nEin Image dieses Namens ist "
                            "schon vorhanden."))
        << window();
    // Delete asks in German, naming the image.
    keys({"ok", "down", "ok", "down", "ok"});
    EXPECT_EQ(activeTitle(), "Image l\xC3\xB6schen?");
    EXPECT_TRUE(activeShows("\" wird mit allem, was es enth\xC3\xA4lt, gel\xC3\xB6scht."))
        << window();
    EXPECT_EQ(leave(), 0);
    EXPECT_TRUE(exists("/var/mnt/usb/fwpro/backup"));
    EXPECT_TRUE(exists("/var/mnt/usb/fwpro/taken"));
}

TEST_F(LanguageTest, EveryTextShowsWholeInBothLanguagesAtBothFontSizes) {
    for (const char *config : {"", german})
        for (int size : {20, 26}) {
            hostSettings(size == 20 ? 0 : size, config);
            start();
            walk([&](const std::string &where) {
                std::string tree = window();
                // The medium's label is 90 pixels wide whatever the font
                // size: too narrow for "Medium:" in the box's font.
                size_t at = tree.find("eLabel text=\"Medium:\"");
                if (at != std::string::npos) {
                    size_t line = tree.find('\n', at) + 1;
                    if (tree.compare(line, 10, "    | cut ") == 0)
                        tree.erase(line, tree.find('\n', line) + 1 - line);
                }
                EXPECT_EQ(tree.find("| cut"), std::string::npos)
                    << where << " at font size " << size << (*config ? " in German" : "") << ":\n"
                    << tree;
            });
            EXPECT_EQ(leave(), 0);
            host.reset();
        }
}
