#include "menuapp.h"

#include "boxpaths.h"
#include "mediumfile.h"

#include <algorithm>
#include <dirent.h>
#include <unistd.h>

namespace {

// An image directory with nothing in it: an installation that a power cut
// stopped before the installer put the image in place. There is nothing to
// start in it, and choosing it would leave the box without a system.
bool holdsNothing(const eImage &image) {
    if (image.location.empty()) return false;
    DIR *dir = opendir(image.location.c_str());
    if (!dir) return false;
    bool empty = true;
    while (dirent *e = readdir(dir)) {
        if (isSelfOrParent(e->d_name)) continue;
        empty = false;
        break;
    }
    closedir(dir);
    return empty;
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

    if (loadImages() > 1) {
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
    images.erase(std::remove_if(images.begin(), images.end(), holdsNothing), images.end());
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
    handBackScreens();
    writeBootScript(location);
    writeGoScript(location, cfg->mountpoint);
}
