// Keys and the start-menu timeout.
#include "menuapp.h"

#include "bmboot.h"
#include "menulayout.h"

namespace key {
const unsigned short up = 0x21;
const unsigned short down = 0x22;
const unsigned short skinNext = 0x23;
const unsigned short skinPrevious = 0x24;
const unsigned short start = 0x25;
const unsigned short startAlt = 0x52;
} // namespace key

void MenuApp::handleKey(unsigned short code) {
    std::unique_lock<std::mutex> hold(menuLock);
    // Before the menu is drawn and once the choice is made, the objects a
    // key would draw on are not there or are being handed back.
    if (!menuShown || menuDone) return;

    startTimeout();
    switch (code) {
    case key::up:
        selected = wrapIndex(selected - 1, lastentry);
        drawMenu();
        break;
    case key::down:
        selected = wrapIndex(selected + 1, lastentry);
        drawMenu();
        break;
    case key::skinNext:
    case key::skinPrevious:
        changeSkin(code, hold);
        break;
    case key::start:
    case key::startAlt:
        menuDone = 1;
        break;
    default:
        break;
    }
}

// A skin change reads files: it lets go of the menu while it reads them.
// The two key readers take turns through the key signal (see rcinput.h), so
// one skin change at a time reads its files here.
void MenuApp::changeSkin(unsigned short code, std::unique_lock<std::mutex> &hold) {
    // With no skin listed there is nothing to switch to.
    if (lastskin < 0) return;
    skinindex = wrapIndex(skinindex + (code == key::skinNext ? 1 : -1), lastskin);
    eString skinfile = skinlist->skins[skinindex];
    // Saved together with the choice, so it is the skin of the next start.
    splitSkinPath(skinfile, cfg->skinpath, cfg->skinname);
    SkinValues values = skinValues();

    // The files come from the flash or the medium: if the timeout runs out
    // meanwhile, the boot goes on without waiting for them.
    hold.unlock();
    readSkin(skinfile, values);
    SkinPicture picture = readBackground(pictureFor(skinfile));
    hold.lock();

    if (!menuShown || menuDone) return;
    useSkinValues(values);
    showBackground(picture);
    drawTitleAndMenu();
}

void MenuApp::handleTimeout() {
    menuDone = 1;
}
