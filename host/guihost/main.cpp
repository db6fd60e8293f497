// guihost: the box's GUI host. It shows its desktop on the TV, reads the
// remote control, opens the plug-in list on the plug-in key and runs the
// chosen plug-in. It exits when a plug-in asks the main loop to quit, with
// that code; the box's start-up starts it again.
#include "atomicfile.h"
#include "econfig.h"
#include "ehost.h"
#include "ekeys.h"
#include "emainloop.h"
#include "eplugin.h"

#include <cstdio>
#include <libintl.h>

namespace {

// Where the tree key leaves the widget tree for the box runner.
const char *const treeFile = "/tmp/guihost.tree";

// Whole or not at all: the runner copies it as soon as it appears.
void writeTree() {
    replaceFile(treeFile, eHost::dumpTree(), 0644);
}

} // namespace

int main() {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    eHost::Options options;
    options.skin = eHost::skinPath;
    options.framebuffer = true;
    options.remote = true;
    if (eHost::init(options) != 0) return 1;
    eConfig *config = eConfig::getInstance();
    int colour = 0;
    if (config->getKey("/elitedvb/video/colorformat", colour) != 0) {
        // A fresh box: the settings file gets its first values.
        config->setKey("/elitedvb/video/colorformat", 1);
        config->flush();
    }
    eHost::setDesktopText(
        dcgettext(nullptr, "GUI host", LC_MESSAGES),
        dcgettext(nullptr, "Press the plug-in key for the plug-ins", LC_MESSAGES));
    eHost::setKeyFilter([](int key) {
        if (key != eRCKey::tree) return false;
        writeTree();
        return true;
    });
    eHost::setDesktopKeyHandler([](int key) {
        if (key == eRCKey::plugins) ePlugins::showList(eHost::pluginDir);
    });
    printf("[HOST] up\n");
    eMainloop *loop = eMainloop::getInstance();
    // The first time the loop rests, its first frame is whole on the TV:
    // what the box runner waits for before a screenshot of the desktop.
    loop->onIdle = [] {
        static bool told = false;
        if (!told) printf("[HOST] shown\n");
        told = true;
    };
    bool never = false;
    loop->runUntil(never);
    printf("[HOST] main loop quit with %d\n", loop->exitCode());
    return loop->exitCode();
}
