// A skin and its picture from the medium, which anyone may have written: the
// menu reads them only while they stay on the medium as regular files of a
// skin's size, and shows its fallback otherwise, without waiting.
#include "../core/withoutwaiting.h"
#include "menuapp.h"
#include "menulayout.h"
#include "pngfile.h"
#include "sandbox.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using sandbox::readFile;
using sandbox::writeFile;

namespace {

const std::string skins = "/var/mnt/usb/boot/skins";
const std::string flashSkins = "/var/tuxbox/config/enigma/boot";

// Which file a reading came from, told apart by the skin's title x.
enum Source { Stick, Fallback, None };
const int titleX[] = {160, 120};

std::vector<unsigned char> decoded(const std::string &path) {
    std::vector<unsigned char> rgb(720 * 576 * 3);
    if (loadPng(path.c_str(), rgb.data(), 720, 576) != 0) rgb.clear();
    return rgb;
}

class SkinSourceTest : public SandboxTest {
  protected:
    bool device = false;

    void SetUp() override {
        SandboxTest::SetUp();
        const std::string src = sandbox::sourceDir() + "/box/skins/";
        auto copy = [](const std::string &from, const std::string &to) {
            ASSERT_TRUE(writeFile(to, readFile(from)));
        };
        sandbox::makeDirs("/share/tuxbox/enigma/boot");
        copy(src + "fallback/blank.skin", "/share/tuxbox/enigma/boot/blank.skin");
        copy(src + "fallback/blank.png", "/share/tuxbox/enigma/boot/blank.png");
        // The flash's own skin, which a link on the stick may name.
        sandbox::makeDirs(flashSkins);
        copy(src + "flash/ember.skin", flashSkins + "/ember.skin");
        copy(src + "flash/ember.png", flashSkins + "/ember.png");
        sandbox::makeDirs(skins);
        sandbox::makeDirs("/var/mnt/usb/other");
        copy(src + "medium/stick.skin", "/var/mnt/usb/other/stick.skin");
        copy(src + "medium/stick.png", "/var/mnt/usb/other/stick.png");
        ASSERT_EQ(mkfifo("/var/mnt/usb/pipe", 0644), 0);
        device = mknod("/var/mnt/usb/zero", S_IFCHR | 0666, makedev(1, 5)) == 0;
    }

    // Puts what the case names at skins/x.skin and skins/x.png.
    void place(const std::string &kind) {
        for (const char *ext : {".skin", ".png"}) {
            const std::string at = skins + "/x" + ext;
            unlink(at.c_str());
            const std::string stick = "/var/mnt/usb/other/stick" + std::string(ext);
            if (kind == "file") {
                ASSERT_TRUE(writeFile(at, readFile(stick)));
            } else if (kind == "link on the stick") {
                ASSERT_EQ(symlink(stick.c_str(), at.c_str()), 0);
            } else if (kind == "link into the flash") {
                ASSERT_EQ(symlink((flashSkins + "/ember" + ext).c_str(), at.c_str()), 0);
            } else if (kind == "link climbing out") {
                ASSERT_EQ(
                    symlink(("../../../../.." + flashSkins + "/ember" + ext).c_str(), at.c_str()),
                    0);
            } else if (kind == "named pipe") {
                ASSERT_EQ(symlink("../../pipe", at.c_str()), 0);
            } else if (kind == "device") {
                ASSERT_EQ(mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 5)), 0);
            } else if (kind == "oversize") {
                // A whole skin or picture, padded past its budget.
                std::string bytes = readFile(stick);
                const size_t limit = ext == std::string(".skin") ? skinFileLimit : pngFileLimit;
                bytes.resize(limit + 1, ext == std::string(".skin") ? '\n' : '\0');
                ASSERT_TRUE(writeFile(at, bytes));
            }
        }
    }
};

TEST_F(SkinSourceTest, ASkinFromTheMediumIsReadOnlyWhereItStaysOnTheMedium) {
    const struct Case {
        const char *kind;
        std::string path; // of the skin; its picture beside it
        Source skin, picture;
    } cases[] = {
        {"file", skins + "/x.skin", Stick, Stick},
        {"link on the stick", skins + "/x.skin", Stick, Stick},
        {"link into the flash", skins + "/x.skin", Fallback, Fallback},
        // Written as a configuration may hold it: still the stick's path.
        {"link into the flash", "/var/mnt//usb/./boot/skins/x.skin", Fallback, Fallback},
        {"link climbing out", skins + "/x.skin", Fallback, Fallback},
        {"named pipe", skins + "/x.skin", Fallback, Fallback},
        {"device", skins + "/x.skin", Fallback, Fallback},
        // Too large to be a skin: the fallback skin; too large to be a
        // picture the box shows: no picture, as for any it cannot decode.
        {"oversize", skins + "/x.skin", Fallback, None},
    };
    const std::vector<unsigned char> pictures[] = {decoded("/var/mnt/usb/other/stick.png"),
                                                   decoded("/share/tuxbox/enigma/boot/blank.png")};
    ASSERT_FALSE(pictures[Stick].empty());
    ASSERT_NE(pictures[Stick], pictures[Fallback]);

    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " at " + c.path);
        if (!device && c.kind == std::string("device")) continue;
        place(c.kind);

        SkinValues values = {};
        withoutWaiting<int>("/var/mnt/usb/pipe", [&] {
            MenuApp::readSkin(c.path, values);
            return 0;
        });
        EXPECT_EQ(values.firstline[0], titleX[c.skin]);

        SkinPicture picture = withoutWaiting<SkinPicture>(
            "/var/mnt/usb/pipe", [&] { return MenuApp::readBackground(pictureFor(c.path)); });
        if (c.picture == None) {
            EXPECT_FALSE(picture.rgb);
            continue;
        }
        ASSERT_TRUE(picture.rgb);
        ASSERT_EQ(picture.width * picture.height, 720 * 576);
        EXPECT_TRUE(
            std::equal(pictures[c.picture].begin(), pictures[c.picture].end(), picture.rgb.get()));
    }
    if (!device) GTEST_SKIP() << "no device node could be made on the stick";
}

// The flash's own skins are the box's: a link there is followed wherever it
// leads, as before.
TEST_F(SkinSourceTest, TheFlashsSkinsAreReadThroughTheirLinks) {
    ASSERT_EQ(symlink("/var/mnt/usb/other/stick.skin", (flashSkins + "/s.skin").c_str()), 0);
    SkinValues values = {};
    MenuApp::readSkin(flashSkins + "/s.skin", values);
    EXPECT_EQ(values.firstline[0], titleX[Stick]);
}

} // namespace
