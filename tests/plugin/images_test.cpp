// Installing, renaming and deleting images through the image window: the
// confirmation and its cancel, the result codes and their messages, and
// names that must never reach the file system.
#include "bmimages.h"
#include "faults.h"
#include "pluginhost.h"
#include "realimage.h"

#include <algorithm>
#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using sandbox::exists;
using sandbox::readFile;

namespace {

// The work folder the plug-in made for `image` ("" for none): each
// installation names its own.
std::string workHandedOver(const std::string &image) {
    // Keeps the last matching folder readdir returns, and stays empty when the fwpro folder cannot
    // be opened or nothing matches.
    std::string found;
    if (DIR *d = opendir("/var/mnt/usb/fwpro")) {
        // The trailing dot limits the match to this image: ".installing-image.backup." does not
        // match a folder of "backup2" such as ".installing-image.backup2.x".
        const std::string prefix = ".installing-image." + image + ".";
        while (dirent *e = readdir(d))
            if (std::string(e->d_name).compare(0, prefix.size(), prefix) == 0)
                found = std::string("/var/mnt/usb/fwpro/") + e->d_name;
        closedir(d);
    }
    return found;
}

// The image file's identity as the installer is handed it.
std::string identity(const std::string &path) {
    // Gives "device:inode", the same form as the last line of /tmp/installer.args, or "" when stat
    // fails.
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return "";
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// Drives the plug-in host by key presses and reads the active window's widgets. Each test leaves
// the host with leave() and, in loops, resets it so the next open() starts a fresh host.
class ImageWindowTest : public PluginTest {
  protected:
    // Opens the image window in the mode's row of the function list.
    void open(int mode) {
        // mode is the row counted from the first function. The tests use 0 to install, 1 to rename
        // and 2 to delete.
        start();
        for (int i = 0; i < mode; ++i)
            keys({"down"});
        keys({"ok"});
    }
    // From the list, down to the OK button and press it.
    void pressOk(int mode) {
        // In mode 2 the OK button is one step below the list. The other modes take two steps.
        if (mode == 2)
            keys({"down", "ok"});
        else
            keys({"down", "down", "ok"});
    }
    // Moves the file list to the entry with this text.
    void choose(const std::string &text) {
        // Left is pressed before searching forward, so the search starts from the same place
        // whatever entry was current.
        for (int i = 0; i < 20; ++i)
            host->press("left");
        // The list must have settled before the right presses and currentIs read it.
        ASSERT_TRUE(host->waitIdle());
        // Stops on the first match. An entry more than 20 steps away fails the assertion below,
        // which prints the window.
        for (int i = 0; i < 20 && !currentIs(text); ++i)
            keys({"right"});
        ASSERT_TRUE(currentIs(text)) << window();
    }
    bool currentIs(const std::string &text) {
        // Without a current entry the answer is false.
        eListBoxEntryText *entry = liste()->getCurrent();
        return entry && std::string(entry->getText()) == text;
    }
    eListBox<eListBoxEntryText> *liste() {
        // Takes the active window's first child of class eListBox and treats its entries as text
        // entries. The helpers below read the first eTextInputField ("" without one) and the first
        // eButton (false without one) the same way.
        for (eWidget *w : host->active()->getChildren())
            if (std::string(w->className()) == "eListBox")
                return static_cast<eListBox<eListBoxEntryText> *>(w);
        return nullptr;
    }
    std::string nameField() {
        for (eWidget *w : host->active()->getChildren())
            if (std::string(w->className()) == "eTextInputField") return w->getText();
        return "";
    }
    bool okShown() {
        for (eWidget *w : host->active()->getChildren())
            if (std::string(w->className()) == "eButton") return w->isShownFlag();
        return false;
    }
    std::vector<std::string> entries(const std::string &dir) {
        std::vector<std::string> names;
        if (DIR *d = opendir(dir.c_str())) {
            while (dirent *e = readdir(d))
                if (e->d_name[0] != '.' || (e->d_name[1] && e->d_name[1] != '.'))
                    names.push_back(e->d_name);
            closedir(d);
        }
        // Sorting makes the comparisons independent of readdir's order.
        std::sort(names.begin(), names.end());
        return names;
    }
    bool installerStarted() {
        // The installer runs on its own after the host quits. The test waits until its argument
        // file appears.
        return sandbox::waitFor([] { return exists("/tmp/installer.args"); });
    }
};

} // namespace

TEST_F(ImageWindowTest, AddOffersImageFilesAndProposesTheirNames) {
    imageFile("/var/mnt/usb/a.IMG");
    imageFile("/var/mnt/usb/b.img");
    imageFile("/var/mnt/usb/B.img");
    sandbox::writeFile("/var/mnt/usb/x.img.bak", "");
    sandbox::writeFile("/var/mnt/usb/notes.txt", "");
    sandbox::writeFile("/var/mnt/usb/.IMG", "");
    // Row 0 lists the medium's files. notes.txt is not offered; every file whose name holds ".img"
    // in any case is.
    open(0);
    std::vector<std::string> offered;
    for (eListBoxEntry *e : liste()->getEntries())
        offered.push_back(e->getText());
    // Sorted as an owner looks for a name, capitals or not.
    EXPECT_EQ(offered, (std::vector<std::string>{".IMG", "a.IMG", "B.img", "b.img", "x.img.bak"}));
    struct Case {
        const char *file, *proposed;
    } cases[] = {{"b.img", "b"}, {"x.img.bak", "x.img"}, {".IMG", ""}, {"a.IMG", "a"}};
    for (const Case &c : cases) {
        choose(c.file);
        EXPECT_EQ(nameField(), c.proposed) << c.file;
    }
    EXPECT_EQ(leave(), 0);
}

TEST_F(ImageWindowTest, InstallHandsOverToTheInstallerAndQuitsTheHost) {
    image("fwpro/backup", "old");
    sandbox::writeFile("/var/mnt/usb/fwpro/backup/old-file", "old");
    imageFile("/var/mnt/usb/backup.IMG");
    // 20000 KiB are left free. The refusal case below leaves 19996.
    leaveFree(20000);
    std::string bytes = readFile("/var/mnt/usb/backup.IMG");
    open(0);
    pressOk(0);
    EXPECT_EQ(activeTitle(), "Install Image?");
    expectGolden("install-confirm");
    // YES sits left of the default NO.
    keys({"left", "ok"});
    EXPECT_EQ(host->wait(), 0);
    // The host is asked to quit with code 2, which hands over to the installer.
    EXPECT_EQ(host->quitCode(), 2);

    ASSERT_TRUE(installerStarted());
    const std::string work = workHandedOver("backup");
    // The installer gets these lines: the target folder, both parts in the work folder, the image
    // name, the image file and its identity.
    EXPECT_EQ(readFile("/tmp/installer.args"),
              "/var/mnt/usb/fwpro/backup\n" + work + "/cramfs.img\n" + work +
                  "/squashfs.img\nbackup\n/var/mnt/usb/backup.IMG\n" +
                  identity("/var/mnt/usb/backup.IMG") + "\n");
    // The image splits at 1152 KiB, which is 1179648 bytes. Of a 6291456-byte file, the squashfs
    // part gets the remaining 5111808 bytes.
    EXPECT_EQ(readFile(work + "/cramfs.img"), bytes.substr(0, 1152 * 1024));
    EXPECT_EQ(readFile(work + "/squashfs.img"), bytes.substr(1152 * 1024));
    // Kept for the installer, which removes it once the image is whole, and
    // the old image with it: until then it stays as it was.
    EXPECT_EQ(readFile("/var/mnt/usb/backup.IMG"), bytes);
    // The old image is still whole here, because replacing it is left to the installer.
    EXPECT_EQ(entries("/var/mnt/usb/fwpro/backup"),
              (std::vector<std::string>{"bin", "dev", "etc", "imagename", "old-file"}));
    // No part is written into the medium's root.
    EXPECT_EQ(entries("/var/mnt/usb"), (std::vector<std::string>{"backup.IMG", "fwpro"}));
    EXPECT_TRUE(exists("/var/etc/.dont_restart_enigma"));
    EXPECT_EQ(sandbox::fileMode("/tmp/instimg.sh"), 0755);
}

TEST_F(ImageWindowTest, NoOrExitInTheConfirmationChangesNothing) {
    // NO is the default, so "ok" answers NO here.
    for (const char *answer : {"ok", "exit"}) {
        image("fwpro/backup", "old");
        imageFile("/var/mnt/usb/backup.IMG");
        open(0);
        pressOk(0);
        keys({answer});
        EXPECT_EQ(activeTitle(), "Functions") << answer;
        EXPECT_TRUE(exists("/var/mnt/usb/backup.IMG"));
        EXPECT_EQ(readFile("/var/mnt/usb/fwpro/backup/imagename"), "old\n");
        EXPECT_FALSE(exists("/var/mnt/usb/squashfs.img"));
        EXPECT_EQ(leave(), 0);
        // Ends this host so the next round's open() starts a new one.
        host.reset();
    }
}

// An image without its start script would install and then never show in
// the menu: the owner hears so while nothing has changed, and may still
// install it.
TEST_F(ImageWindowTest, AnImageThatCannotStartIsSaidSoBeforeTheHostQuits) {
    image("fwpro/backup", "old");
    // The cramfs layout has an empty etc/ and no etc/init.d/rcS, which is what makes the image
    // unable to start.
    const std::string bytes = realimage::fromLayouts("imagename=new;etc/", "bin/sh=x");
    // A wrong size means the packing tools are missing, and the message names the missing one.
    ASSERT_EQ(bytes.size(), 6291456u) << realimage::missingTool();
    sandbox::writeFile("/var/mnt/usb/backup.IMG", bytes);
    leaveFree(20000);
    open(0);
    pressOk(0);
    EXPECT_EQ(activeTitle(), "Image cannot start");
    keys({"ok"}); // NO, the default
    EXPECT_EQ(activeTitle(), "Functions");
    EXPECT_EQ(readFile("/var/mnt/usb/backup.IMG"), bytes);
    EXPECT_EQ(readFile("/var/mnt/usb/fwpro/backup/imagename"), "old\n");
    EXPECT_EQ(entries("/var/mnt/usb"), (std::vector<std::string>{"backup.IMG", "fwpro"}));

    // The Functions list keeps "add" current, so "ok" reopens the same window.
    keys({"ok"});
    pressOk(0);
    // YES to the warning leads on to the usual confirmation.
    keys({"left", "ok"}); // YES
    EXPECT_EQ(activeTitle(), "Install Image?");
    keys({"left", "ok"});
    EXPECT_EQ(host->wait(), 0);
    EXPECT_EQ(host->quitCode(), 2);
    EXPECT_TRUE(installerStarted());
}

// Parts that do not merge are the maker's mistake: the refusal names the
// path, not a danger averted.
TEST_F(ImageWindowTest, PartsThatDoNotFitTogetherAreNamedWhereTheyDoNot) {
    struct Case {
        const char *what, *cramfs, *squashfs, *shown;
    } cases[] = {
        {"a link where the other part has a folder", "etc/init.d/rcS=#!/bin/sh", "etc->/var/etc",
         "The image's two parts do not fit together at etc: one part holds a folder, file or "
         "link there that the other holds as something else."},
        {"a file where the other part has a folder", "lib/libc.so=x;etc/init.d/rcS=#!/bin/sh",
         "lib=x", "do not fit together at lib: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        image("fwpro/backup", "old");
        const std::string bytes = realimage::fromLayouts(c.cramfs, c.squashfs);
        ASSERT_EQ(bytes.size(), 6291456u) << realimage::missingTool();
        sandbox::writeFile("/var/mnt/usb/backup.IMG", bytes);
        open(0);
        pressOk(0);
        keys({"left", "ok"});
        EXPECT_EQ(activeTitle(), "Error");
        // Parts that do not fit together report code -9.
        EXPECT_TRUE(activeShows("Error: -9")) << window();
        EXPECT_TRUE(activeShows(c.shown)) << window();
        // The message for an image that writes outside its folder must not appear here.
        EXPECT_FALSE(activeShows("outside its folder")) << window();
        keys({"ok"});
        EXPECT_EQ(readFile("/var/mnt/usb/backup.IMG"), bytes);
        EXPECT_EQ(readFile("/var/mnt/usb/fwpro/backup/imagename"), "old\n");
        EXPECT_EQ(leave(), 0);
        host.reset();
    }
}

TEST_F(ImageWindowTest, RefusedInstallationsShowTheirCode) {
    struct Case {
        const char *what;
        const char *medium; // tmpfs options
        int code;
    } cases[] = {
        {"19996 KiB free", "size=64m", -1},
        {"read-only medium", "size=64m", -2},
        {"fwpro is a file", "size=64m", -3},
        {"squashfs part cannot be written", "size=64m", -4},
        {"cramfs part cannot be written", "size=64m", -5},
        {"not an image", "size=64m", -6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        mountMedium(c.medium);
        // A file named fwpro leaves no place for the image folder.
        if (c.code == -3)
            sandbox::writeFile("/var/mnt/usb/fwpro", "a file");
        else
            image("fwpro/backup", "old");
        if (c.code == -6)
            sandbox::writeFile("/var/mnt/usb/backup.IMG", "just text\n");
        else
            imageFile("/var/mnt/usb/backup.IMG");
        // 19996 KiB is expected to be too little for this image.
        if (c.code == -1) leaveFree(19996);
        // Read-only, with what it holds.
        if (c.code == -2) {
            // Remounted read-only after the files are written, so the image is there but nothing
            // more can be written.
            ASSERT_EQ(mount(nullptr, "/var/mnt/usb", nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
        }
        // The medium refuses to flush that part's copy.
        const std::string failing = c.code == -4 ? "/squashfs.img" : "/cramfs.img";
        if (c.code == -4 || c.code == -5)
            faults::failFsync([failing](int fd) {
                std::string name = faults::nameOf(fd);
                return name.size() > failing.size() &&
                       name.compare(name.size() - failing.size(), failing.size(), failing) == 0;
            });
        open(0);
        choose("backup.IMG");
        pressOk(0);
        keys({"left", "ok"});
        EXPECT_EQ(activeTitle(), "Error");
        // Error boxes carry flags 129 and the error icon.
        EXPECT_TRUE(activeShows("flags=129 icon=error")) << window();
        EXPECT_TRUE(activeShows("Error: " + std::to_string(c.code))) << window();
        keys({"ok"});
        EXPECT_EQ(activeTitle(), "Functions");
        // -1 means no quit was requested.
        EXPECT_EQ(host->quitCode(), -1);
        EXPECT_TRUE(exists("/var/mnt/usb/backup.IMG"));
        // For -3 there is no old image. Its name file is checked for codes -6, -1 and -2.
        if (c.code == -6 || c.code == -1 || c.code == -2) {
            EXPECT_EQ(readFile("/var/mnt/usb/fwpro/backup/imagename"), "old\n");
        }
        EXPECT_FALSE(exists("/tmp/installer.args"));
        // A refusal leaves no work folder behind.
        EXPECT_EQ(workHandedOver("backup"), "");
        EXPECT_EQ(leave(), 0);
        host.reset();
        // Cleared so the next case's copies flush normally.
        faults::clear();
    }
}

TEST_F(ImageWindowTest, HostileFileNamesNeverReachTheFileSystem) {
    // Proposed names come from the medium's file names.
    image("fwpro/victim", "victim");
    image("image/other", "other");
    sandbox::writeFile("/tmp/keep/file", "kept");
    // By the up-to-the-last-dot rule these propose "", ".", ".." and a name with a line break.
    // Each must be refused as an invalid name.
    const char *refused[] = {".IMG", "..IMG", "...IMG", "a\nb.IMG"};
    for (const char *file : refused) {
        SCOPED_TRACE(file);
        imageFile(std::string("/var/mnt/usb/") + file);
        open(0);
        choose(file);
        pressOk(0);
        EXPECT_EQ(activeTitle(), "Error");
        EXPECT_TRUE(activeShows("Invalid name!")) << window();
        keys({"ok"});
        EXPECT_EQ(leave(), 0);
        host.reset();
        // Removed so the next round's list does not offer it.
        unlink((std::string("/var/mnt/usb/") + file).c_str());
        EXPECT_EQ(entries("/var/mnt/usb/fwpro"), std::vector<std::string>{"victim"});
        EXPECT_FALSE(exists("/var/mnt/usb/squashfs.img"));
    }
    // Shell text in a name is a name like any other.
    const std::string shelly = "a b$(touch x);`y`\"\\";
    imageFile("/var/mnt/usb/" + shelly + ".IMG");
    open(0);
    choose(shelly + ".IMG");
    // The proposed name carries the text unchanged.
    EXPECT_EQ(nameField(), shelly);
    pressOk(0);
    keys({"left", "ok"});
    EXPECT_EQ(host->wait(), 0);
    ASSERT_TRUE(installerStarted());
    const std::string work = workHandedOver(shelly);
    EXPECT_EQ(readFile("/tmp/installer.args"),
              "/var/mnt/usb/fwpro/" + shelly + "\n" + work + "/cramfs.img\n" + work +
                  "/squashfs.img\n" + shelly + "\n/var/mnt/usb/" + shelly + ".IMG\n" +
                  identity("/var/mnt/usb/" + shelly + ".IMG") + "\n");
    EXPECT_EQ(entries("/var/mnt/usb/fwpro"),
              (std::vector<std::string>{work.substr(19), shelly, "victim"}));
    // A run command would have made x in the working folder or at the root.
    EXPECT_FALSE(exists("x"));
    EXPECT_FALSE(exists("/x"));
    EXPECT_EQ(readFile("/tmp/keep/file"), "kept");
}

TEST_F(ImageWindowTest, RenameMovesIntoFwproAndRefusesTakenNames) {
    image("image/classic", "Classic");
    image("fwpro/backup", "backup");
    open(1);
    expectGolden("rename-open");
    // "Classic" is proposed from the image's name; the target is under fwpro.
    choose("Classic");
    EXPECT_EQ(nameField(), "Classic");
    pressOk(1);
    EXPECT_EQ(activeTitle(), "Information");
    // An information box with flags 1 and no icon.
    EXPECT_TRUE(activeShows("flags=1 icon=none")) << window();
    EXPECT_TRUE(activeShows("Done.")) << window();
    keys({"ok"});
    EXPECT_TRUE(exists("/var/mnt/usb/fwpro/Classic/imagename"));
    EXPECT_FALSE(exists("/var/mnt/usb/image/classic"));
    EXPECT_EQ(leave(), 0);
}

TEST_F(ImageWindowTest, RenameShowsTheNewNameAlsoWhereTheImageNamedItself) {
    // Its "imagename" would otherwise go on showing the old name.
    image("fwpro/backup", "Old name");
    image("fwpro/plain");
    open(1);
    choose("Old name");
    // Sets the name field directly instead of typing into it.
    for (eWidget *w : host->active()->getChildren())
        if (std::string(w->className()) == "eTextInputField") w->setText("New");
    ASSERT_EQ(nameField(), "New");
    pressOk(1);
    EXPECT_TRUE(activeShows("Done.")) << window();
    keys({"ok"});
    // The folder's imagename is rewritten, so the catalogue reads the new name.
    EXPECT_EQ(sandbox::readFile("/var/mnt/usb/fwpro/New/imagename"), "New\n");
    bmimages catalogue;
    catalogue.load("/var/mnt/usb", true);
    std::vector<std::string> names;
    for (const eImage &i : catalogue.images)
        names.push_back(i.name);
    EXPECT_NE(std::find(names.begin(), names.end(), "New"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "Old name"), names.end());
    EXPECT_EQ(leave(), 0);
}

TEST_F(ImageWindowTest, RenameAndDeleteTakeShellTextAsNames) {
    const std::string shelly = "q $(touch x);`y`\"\\";
    image("fwpro/a", shelly);
    image("fwpro/" + shelly + "2");
    image("image/keep", "keep");
    open(1);
    choose(shelly);
    ASSERT_EQ(nameField(), shelly);
    pressOk(1);
    EXPECT_TRUE(activeShows("Done.")) << window();
    // Dismisses "Done.", moves from the rename row to the delete row and opens it.
    keys({"ok", "down", "ok"});
    choose(shelly + "2");
    pressOk(2);
    keys({"left", "ok"});
    EXPECT_TRUE(activeShows("Done.")) << window();
    keys({"ok"});
    // The rename moved fwpro/a to a folder named by the shell text.
    EXPECT_EQ(entries("/var/mnt/usb/fwpro"), std::vector<std::string>{shelly});
    EXPECT_EQ(entries("/var/mnt/usb/image"), std::vector<std::string>{"keep"});
    EXPECT_FALSE(exists("x"));
    EXPECT_FALSE(exists("/x"));
    EXPECT_EQ(leave(), 0);
}

TEST_F(ImageWindowTest, RenameOntoAnExistingImageIsARenameError) {
    image("fwpro/aaa", "bbb");
    image("fwpro/bbb", "other");
    open(1);
    // "bbb" is the shown name of the folder aaa, taken from its imagename.
    choose("bbb");
    ASSERT_EQ(nameField(), "bbb");
    // The current entry is fwpro/aaa, its proposed new name "bbb" is taken.
    pressOk(1);
    EXPECT_EQ(activeTitle(), "Error");
    EXPECT_TRUE(activeShows(
        "text=\"Rename Error!\\nAn image of this name is there already. Choose another name.\""))
        << window();
    keys({"ok"});
    // Nothing moved, and bbb keeps exactly its entries.
    EXPECT_EQ(entries("/var/mnt/usb/fwpro"), (std::vector<std::string>{"aaa", "bbb"}));
    EXPECT_EQ(entries("/var/mnt/usb/fwpro/bbb"),
              (std::vector<std::string>{"bin", "dev", "etc", "imagename"}));
    EXPECT_EQ(leave(), 0);
}

TEST_F(ImageWindowTest, FlashEntryIsNotOfferedForRenameOrDelete) {
    image("fwpro/backup");
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        open(mode);
        EXPECT_FALSE(activeShows("Flash-Image")) << window();
        // Only the one image on the medium is listed.
        EXPECT_EQ(liste()->getCount(), 1);
        EXPECT_TRUE(currentIs("backup")) << window();
        EXPECT_EQ(leave(), 0);
        host.reset();
        EXPECT_EQ(entries("/var/mnt/usb/fwpro"), std::vector<std::string>{"backup"});
        // The flash image's file stays in place.
        EXPECT_TRUE(exists("/var/etc/init"));
    }
}

TEST_F(ImageWindowTest, DeleteRemovesTheImageButNoMountInsideIt) {
    image("fwpro/old");
    image("fwpro/mounted");
    sandbox::makeDirs("/var/mnt/usb/fwpro/mounted/media");
    sandbox::writeFile("/tmp/disk/precious", "data");
    // A bind mount inside the image's folder.
    ASSERT_EQ(mount("/tmp/disk", "/var/mnt/usb/fwpro/mounted/media", nullptr, MS_BIND, nullptr), 0);

    open(2);
    expectGolden("delete-open");
    choose("old");
    pressOk(2);
    keys({"left", "ok"});
    EXPECT_TRUE(activeShows("Done.")) << window();
    keys({"ok"});
    EXPECT_FALSE(exists("/var/mnt/usb/fwpro/old"));

    // The main window keeps "Delete Image" current.
    keys({"ok"});
    choose("mounted");
    pressOk(2);
    keys({"left", "ok"});
    EXPECT_TRUE(activeShows("Delete Error!\\nThe image or a part of it could not be removed"))
        << window();
    keys({"ok"});
    // The data behind the mount survives the failed delete.
    EXPECT_EQ(readFile("/tmp/disk/precious"), "data");
    // Detached lazily so the sandbox can be emptied.
    umount2("/var/mnt/usb/fwpro/mounted/media", MNT_DETACH);
    EXPECT_EQ(leave(), 0);
}

TEST_F(ImageWindowTest, OnlyTheFlashEntryHidesOk) {
    for (int mode : {1, 2}) {
        open(mode);
        EXPECT_FALSE(activeShows("Flash-Image"));
        // With no image listed, OK stays hidden in rename and delete.
        EXPECT_FALSE(okShown()) << mode;
        EXPECT_EQ(leave(), 0);
        host.reset();
    }
    open(0);
    // With no image file, OK stays hidden in the add window too.
    EXPECT_FALSE(okShown()) << "no image file";
    EXPECT_EQ(leave(), 0);
}

TEST_F(ImageWindowTest, FreeSpaceHelpText) {
    struct Case {
        const char *medium;
        const char *help;
    } cases[] = {
        {"size=500k", "Free memory is 500 KB"},
        {"size=3t", "Free memory is 3221225472 KB"},
    };
    for (const Case &c : cases) {
        mountMedium(c.medium);
        sandbox::writeFile("/var/mnt/usb/a.IMG", "");
        open(0);
        // Two steps reach the OK button, whose help text shows the free space.
        keys({"down", "down"});
        EXPECT_TRUE(activeShows(c.help)) << window();
        EXPECT_EQ(leave(), 0);
        host.reset();
    }
}

TEST_F(ImageWindowTest, AnImageThatCannotStartIsListedWithTheReason) {
    // The boot menu leaves it out; Delete must still reach it, and the owner
    // must see why it is missing from the menu.
    image("fwpro/good");
    // The broken image is only an etc folder, with no start script.
    sandbox::makeDirs("/var/mnt/usb/fwpro/broken/etc");
    // What "go" needs is named as the start script is.
    image("fwpro/noshell");
    // noshell has its start script but lacks /bin/sh.
    ASSERT_EQ(unlink("/var/mnt/usb/fwpro/noshell/bin/sh"), 0);
    open(2);
    EXPECT_TRUE(activeShows("\"broken (cannot start: no executable etc/init.d/rcS)\"")) << window();
    EXPECT_TRUE(activeShows("\"noshell (cannot start: no executable /bin/sh)\"")) << window();
    EXPECT_TRUE(activeShows("\"good\"")) << window();
    // The entry is chosen by its whole text, note included.
    choose("broken (cannot start: no executable etc/init.d/rcS)");
    pressOk(2);
    // The question names the image, not the note beside it.
    EXPECT_TRUE(activeShows("text=\"The image \\\"broken\\\" and everything")) << window();
    keys({"left", "ok"});
    EXPECT_TRUE(activeShows("Done.")) << window();
    keys({"ok"});
    EXPECT_FALSE(exists("/var/mnt/usb/fwpro/broken"));
    EXPECT_EQ(leave(), 0);
}

TEST_F(ImageWindowTest, DeleteAsksFirstNamingTheImage) {
    image("fwpro/folder", "Shown name");
    image("fwpro/other");
    // NO (the default) and exit keep it; YES deletes it.
    for (const char *answer : {"ok", "exit"}) {
        SCOPED_TRACE(answer);
        open(2);
        choose("Shown name");
        pressOk(2);
        EXPECT_EQ(activeTitle(), "Delete Image?");
        EXPECT_TRUE(activeShows("text=\"The image \\\"Shown name\\\" and everything in it will be "
                                "deleted.\\nPress YES to delete it, NO to keep it.\""))
            << window();
        // The question offers a No button, which is its default.
        EXPECT_TRUE(activeShows("eButton name=\"No\"")) << window();
        keys({answer});
        EXPECT_EQ(activeTitle(), "Functions");
        EXPECT_TRUE(exists("/var/mnt/usb/fwpro/folder/imagename"));
        EXPECT_EQ(leave(), 0);
        host.reset();
    }
    open(2);
    choose("Shown name");
    pressOk(2);
    keys({"left", "ok"});
    EXPECT_TRUE(activeShows("Done.")) << window();
    keys({"ok"});
    // Only the image named other remains.
    EXPECT_EQ(entries("/var/mnt/usb/fwpro"), std::vector<std::string>{"other"});
    EXPECT_EQ(leave(), 0);
}
