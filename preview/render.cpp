#include "render.h"

#include "bmconfig.h"
#include "bmimages.h"
#include "framebuffer.h"
#include "lcddisplay.h"
#include "menuapp.h"
#include "skincheck.h"

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// The box's screen memory: room for the largest mode the menu asks for.
constexpr uint32_t screenMemory = 720 * 576 * 4;

// The devices' own log lines (what the box prints on its console) would
// only clutter a tool's output.
class QuietStdout {
  public:
    QuietStdout() {
        fflush(stdout);
        kept = dup(STDOUT_FILENO);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            close(null);
        }
    }
    ~QuietStdout() {
        fflush(stdout);
        if (kept < 0) return;
        dup2(kept, STDOUT_FILENO);
        close(kept);
    }
    QuietStdout(const QuietStdout &) = delete;
    QuietStdout &operator=(const QuietStdout &) = delete;

  private:
    int kept;
};

} // namespace

int renderSkin(const eString &skinfile, const std::vector<eString> &names, int select,
               const eString &videoformat, MenuShots &shots, std::string &fault) {
    bmconfig cfg;
    cfg.videoformat = videoformat;
    bmimages entries;
    entries.images.push_back(eImage{"Flash-Image", ""});
    for (const eString &name : names)
        entries.images.push_back(eImage{name, "/var/mnt/usb/image/preview"});

    QuietStdout quiet;
    std::unique_ptr<unsigned char[]> memory(new unsigned char[screenMemory]());
    FrameBuffer fb(memory.get(), screenMemory);
    CLCDDisplay lcd{CLCDDisplay::InMemory()};
    if (!fb.screen || !lcd.available) {
        fault = std::string("cannot load the font ") + FontEngine::fontPath;
        return 1;
    }
    MenuApp menu(&fb, &lcd, &cfg, &entries);
    menu.lastentry = int(entries.images.size()) - 1;
    menu.selected = select;

    CheckedSkin skin;
    if (checkSkin(skinfile, menu.skinValues(), skin, fault) != 0) return 1;
    // What loadSkin and loadBackground do, on what the check read.
    menu.useSkinValues(skin.values);
    menu.showBackground(skin.picture);
    menu.drawTitleAndMenu();

    shots.tv =
        screenshot::tv({fb.screen, fb.screenSize, fb.xRes, fb.yRes, fb.bitsPerPixel, fb.lineLength,
                        fb.colourMap.red, fb.colourMap.green, fb.colourMap.blue});
    shots.lcd = screenshot::lcd(lcd.pages);
    return 0;
}
