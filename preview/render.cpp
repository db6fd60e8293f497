#include "render.h"

#include "bmconfig.h"
#include "bmimages.h"
#include "capture.h"
#include "framebuffer.h"
#include "lcddisplay.h"
#include "menuapp.h"

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

// The box's screen memory: room for the largest mode the menu asks for.
constexpr uint32_t screenMemory = 720 * 576 * 4;

} // namespace

int renderSkin(const eString &skinfile, const std::vector<eString> &names, int select,
               const eString &videoformat, MenuShots &shots, std::vector<SkinFinding> &findings) {
    bmconfig cfg;
    cfg.videoformat = videoformat;
    bmimages entries;
    entries.images.push_back(eImage{"Flash-Image", ""});
    for (const eString &name : names)
        entries.images.push_back(eImage{name, "/var/mnt/usb/image/preview"});

    // The devices' own log lines (what the box prints on its console) would
    // only clutter a tool's output.
    CapturedOutput quiet(STDOUT_FILENO);
    std::unique_ptr<unsigned char[]> memory(new unsigned char[screenMemory]());
    FrameBuffer fb(memory.get(), screenMemory);
    CLCDDisplay lcd{CLCDDisplay::InMemory()};
    if (!fb.screen || !lcd.available) {
        findings.assign(1, SkinFinding{true, FontEngine::fontPath, 0, "cannot load the font"});
        return 1;
    }
    MenuApp menu(&fb, &lcd, &cfg, &entries);
    menu.lastentry = int(entries.images.size()) - 1;
    menu.selected = select;

    CheckedSkin skin;
    if (checkSkin(skinfile, menu.skinValues(), skin, findings) != 0) return 1;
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
