// The menu stage: everything the program does with the screen, the LCD,
// the keys and the timer, in the order the constructor calls it.
#include "menuapp.h"

#include "bmboot.h"
#include "framebuffer.h"
#include "lcddisplay.h"
#include "menulayout.h"
#include "menutimer.h"
#include "rcinput.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

void MenuApp::startInputs() {
    RCInput::getInstance()->keyPressed.connect(SigC::slot(*this, &MenuApp::handleKey));
}

void MenuApp::createScreens() {
    fb = new FrameBuffer;
    // One FreeType for both: the display's engine draws with the screen's.
    lcd = new CLCDDisplay(&fb->font);
}

void MenuApp::connectTimeout() {
    MenuTimer::expired().connect(SigC::slot(*this, &MenuApp::handleTimeout));
}

void MenuApp::startTimeout() {
    MenuTimer::start(atoi(cfg->timeout.c_str()));
}

eString MenuApp::listSkins() {
    skinlist = new bmboot;
    skinlist->getSkins(cfg->skinpath, cfg->mountpoint);
    eString skinfile = cfg->skinpath + "/" + cfg->skinname;
    lastskin = int(skinlist->skins.size()) - 1;
    // A configured skin that is not listed leaves the index one past the
    // end; the first skin key brings it back into range.
    for (skinindex = 0; skinindex <= lastskin; ++skinindex)
        if (skinlist->skins[skinindex] == skinfile) break;
    return skinfile;
}

eString MenuApp::pickRandomSkin(const eString &skinfile) {
    // With no skin listed there is nothing to pick: keep the configured one.
    if (cfg->randomskin != "1" || skinlist->skins.empty()) return skinfile;
    srand(time(nullptr));
    eString picked = skinlist->skins[unsigned(rand()) % skinlist->skins.size()];
    splitSkinPath(picked, cfg->skinpath, cfg->skinname);
    return picked;
}

void MenuApp::showSkin(const eString &skinfile) {
    loadSkin(skinfile);
    loadBackground(pictureFor(skinfile));
    drawTitleAndMenu();
}

void MenuApp::showFirstMenu(const eString &skinfile) {
    std::lock_guard<std::mutex> hold(menuLock);
    showSkin(skinfile);
    menuShown = true;
}

void MenuApp::showBehindMessage(const eString &skinfile) {
    std::lock_guard<std::mutex> hold(menuLock);
    showSkin(skinfile);
}

void MenuApp::waitForChoice() {
    while (!menuDone)
        usleep(50000);
    // A key event that began before the choice finishes its drawing first;
    // later ones see the choice and leave the screens alone.
    std::lock_guard<std::mutex> barrier(menuLock);
    menuShown = false;
}

void MenuApp::handBackScreens() {
    lcd->fillBox(-1, -1, lcdWidth, lcdHeight, 0);
    lcd->update();
    fb->SetMode(720, 576, 8);
}

void MenuApp::releaseScreens() {
    // The display draws with the screen's FreeType: it goes first.
    delete lcd;
    lcd = nullptr;
    delete fb;
    fb = nullptr;
}

void MenuApp::showCannotStart(const eString &name, const eString &why) {
    // In the menu's place, in its colours, where the user was looking; a
    // size that holds a sentence on the menu's width.
    const int size = std::min(std::max(menuLineHeight(menusize[3]) * 2 / 3, 16), 26);
    const int lineH = size * 4 / 3;
    fb->restoreArea(menusize[0] - 5, menusize[1] - 5, menusize[2] + 10, menusize[3] + 10);
    const eString lines[] = {name, "cannot start:", why, "Starting the flash image..."};
    for (int k = 0; k < 4; ++k)
        fb->drawString(lines[k], menusize[0] + 15, menusize[1] + (k + 1) * lineH, menusize[2] - 20,
                       0, size, stringcolor[0], stringcolor[1], stringcolor[2]);
    const eString forLcd[] = {"Cannot start", name, "Flash image..."};
    lcd->fillBox(-1, -1, lcdWidth, lcdHeight, 0);
    for (int k = 0; k < 3; ++k)
        lcd->drawString(forLcd[k], 0, 21 * k + 2, 120, 1, 14, 1);
    lcd->update();
}
