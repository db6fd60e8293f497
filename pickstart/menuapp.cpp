#include "menuapp.h"

#include "boxpaths.h"
#include "startable.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

// An image that cannot start (an installation a power cut stopped before
// the installer put the image in place, half a removal, a folder that only
// looks like an image): "/tmp/bm.sh" stops the flash system before it runs
// the image's start script, so choosing it would leave the box without one.
bool cannotStart(const eImage &image) {
    return !imageCanStart(image.location);
}

} // namespace

std::atomic<unsigned char> menuDone{0};
MenuApp *MenuApp::instance = nullptr;

MenuApp::MenuApp() {
    instance = this;
    // A system that carries this file boots its own way; stay out of it.
    if (access(boxpath::inactiveMarker, R_OK) == 0) return;

    cfg = new bmconfig;
    imagelist = new bmimages;
    startInputs();
    createScreens();
    connectTimeout();
    cfg->load();
    startTimeout();
    eString skinfile = listSkins();

    eString failed, why;
    if (readFailedStart(failed, why)) {
        startFlashInstead(skinfile, failed, why);
    } else if (loadImages() > 1) {
        skinfile = pickRandomSkin(skinfile);
        showFirstMenu(skinfile);
        waitAndBoot();
    }

    releaseScreens();
    delete cfg;
    cfg = nullptr;
    delete imagelist;
    imagelist = nullptr;
}

int MenuApp::loadImages() {
    imagelist->load(cfg->mountpoint, true);
    std::vector<eImage> &images = imagelist->images;
    images.erase(std::remove_if(images.begin(), images.end(), cannotStart), images.end());
    int n = int(images.size());
    if (n <= 0) return n;
    lastentry = n - 1;
    selected = 0;
    for (int i = 0; i <= lastentry; ++i) {
        if (imagelist->images[i].location == cfg->selentry) {
            selected = i;
            break;
        }
    }
    return n;
}

void MenuApp::waitAndBoot() {
    waitForChoice();
    eString location = imagelist->images[selected].location;
    cfg->selentry = location;
    cfg->save();
    // "/tmp/bm.sh" stops the flash's system before "go" runs: without a
    // "go" in place (a locked stick, a medium the kernel made read-only, a
    // folder named "go") the box would be left with no system at all, at
    // every power-up, since the choice is remembered. The flash starts
    // instead, and the screens say why.
    eString why;
    if (writeGoScript(location, cfg->mountpoint, why) != 0) {
        tellCannotStart(imagelist->images[selected].name, location, why);
        location = "";
    }
    handBackScreens();
    writeBootScript(location);
}

void MenuApp::tellCannotStart(const eString &name, const eString &location, const eString &why) {
    showCannotStart(name, why);
    // Logged once the screens show it, for whoever watches the console.
    printf("[pickstart] %s cannot start: %s; starting the flash image\n", location.c_str(),
           why.c_str());
    fflush(stdout);
    sleep(cannotStartSeconds);
}

void MenuApp::startFlashInstead(const eString &skinfile, const eString &location,
                                const eString &why) {
    // Whatever the catalogue now holds, this run boots the flash: the
    // "/tmp/bm.sh" of the failed start is still there, and the flash's init
    // script runs it again after us unless it is replaced.
    loadImages();
    eString name = location.substr(location.rfind('/') + 1);
    for (const eImage &image : imagelist->images)
        if (!image.location.empty() && image.location == location) name = image.name;
    showBehindMessage(skinfile);
    tellCannotStart(name, location, why);
    handBackScreens();
    writeBootScript("");
}
