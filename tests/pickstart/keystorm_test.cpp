// A storm of keys on both key devices of the running menu while the timeout
// ends it: the program must end (no deadlock), save one entry and leave the
// boot scripts of exactly that entry, and leave the screens as it hands them
// back, however many keys still arrive.
#include "bootrun.h"

#include "bmimages.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using sandbox::readFile;
using sandbox::writeFile;

namespace {

const char *conf = "/var/tuxbox/config/enigma/pickstart.conf";
const std::string skinDir = "/var/tuxbox/config/enigma/boot";

std::string config(const std::string &timeout) {
    return "#VazuRoduvad-Config\nmountpoint=/var/mnt/usb\nselentry=/var/mnt/usb/fwpro/storm2"
           "\nrandomskin=0\ntimeout=" +
           timeout +
           "\nvideoformat=1\nskin-path=/var/tuxbox/config/enigma/boot\nskin-name=a.skin\n";
}

// Records as the drivers deliver them, in a fixed pseudo-random order: moves,
// skin changes, releases, repeats and keys without a function, never a start
// key, so that the timeout makes the choice.
std::vector<unsigned short> storm(size_t count, const std::vector<unsigned short> &kinds,
                                  unsigned seed) {
    std::vector<unsigned short> records;
    for (size_t i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        records.push_back(kinds[(seed >> 16) % kinds.size()]);
    }
    return records;
}

const std::vector<unsigned short> remoteKinds = {0x21, 0x22, 0x21, 0x22, 0x23,
                                                 0x24, 0x8021, 0x00FF, 0x50};
const std::vector<unsigned short> frontKinds = {5, 3, 5, 3, 7, 4, 9};

void sendAll(void (*send)(unsigned short), const std::vector<unsigned short> &records) {
    for (unsigned short r : records)
        send(r);
}

// Both readers take one record per poll (100 a second), so a thousand on
// each device keep the menu busy for about ten seconds.
void stormBothDevices() {
    sendAll(sendRemote, storm(1000, remoteKinds, 1));
    sendAll(sendFront, storm(1000, frontKinds, 2));
}

class KeyStorm : public SandboxTest {
  protected:
    std::vector<eImage> entries;

    void SetUp() override {
        SandboxTest::SetUp();
        prepareBox();
        // Two pages of entries: the flash and five images.
        for (int i = 1; i <= 5; ++i)
            installImage("/var/mnt/usb/fwpro/storm" + std::to_string(i));
        bmimages list;
        list.load("/var/mnt/usb", true);
        entries = list.images;
        // Two skins, so that skin keys redraw everything.
        for (const char *skin : {"a", "b"}) {
            writeFile(skinDir + "/" + skin + ".skin",
                      readFile("/share/tuxbox/enigma/boot/blank.skin"));
            writeFile(skinDir + "/" + skin + ".png",
                      readFile("/share/tuxbox/enigma/boot/blank.png"));
        }
    }

    // The saved choice is one entry, and the scripts are that entry's.
    void expectConsistentEnd(const BootRun &run) {
        EXPECT_EQ(run.status, 0) << run.output;
        std::string text = readFile(conf);
        auto entryOf = [&](const std::string &key) {
            size_t at = text.find("\n" + key + "=");
            if (at == std::string::npos) return std::string("?");
            at += key.size() + 2;
            return text.substr(at, text.find('\n', at) - at);
        };
        const std::string chosen = entryOf("selentry");
        auto match = std::find_if(entries.begin(), entries.end(),
                                  [&](const eImage &e) { return e.location == chosen; });
        ASSERT_NE(match, entries.end()) << "saved: " << chosen;
        EXPECT_TRUE(entryOf("skin-name") == "a.skin" || entryOf("skin-name") == "b.skin")
            << text;
        EXPECT_EQ(entryOf("skin-path"), skinDir);
        if (chosen.empty()) {
            EXPECT_EQ(readFile("/tmp/bm.sh"), flashScript);
        } else {
            EXPECT_EQ(readFile("/tmp/bm.sh"), imageScript(chosen));
            EXPECT_EQ(readFile(chosen + "/go"), goScript);
        }
        // No other image got a "go": only the choice's scripts are written.
        for (const eImage &e : entries) {
            if (!e.location.empty() && e.location != chosen) {
                EXPECT_FALSE(sandbox::exists(e.location + "/go")) << e.location;
            }
        }
        // The screens as the program hands them back: 8-bit mode, blank LCD.
        EXPECT_EQ(readFile("/dev/.standin/fb.mode"), "720 576 8 720\n");
        std::string lcd = lcdPicture();
        EXPECT_EQ(std::count(lcd.begin() + 121, lcd.end(), '#'), 0) << lcd;
    }
};

} // namespace

// Thousands of keys while the menu shows; the timeout decides after them.
TEST_F(KeyStorm, KeysWhileTheMenuShowsThenTheTimeout) {
    writeFile(conf, config("1"));
    BootRun run = runPickstart(stormBothDevices);
    expectConsistentEnd(run);
}

// Keys queued before the start keep coming while a timeout of 0 ends the
// menu at once and the program hands the screens back.
TEST_F(KeyStorm, KeysWhileTheTimeoutEndsTheMenu) {
    writeFile(conf, config("0"));
    stormBothDevices();
    BootRun run = runPickstart();
    expectConsistentEnd(run);
}
