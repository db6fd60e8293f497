// guihost: the box's GUI host. It shows its desktop on the TV, reads the
// remote control, opens the plug-in list on the plug-in key and runs the
// chosen plug-in. It exits when a plug-in asks the main loop to quit, with
// that code; the box's start-up starts it again.
#include "econfig.h"
#include "ehost.h"
#include "ekeys.h"
#include "emainloop.h"
#include "eplugin.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

// The box runner asks for the widget tree with SIGUSR1: it lands here.
const char *const treeFile = "/tmp/guihost.tree";
std::atomic<bool> treeWanted{false};

// SIGUSR1 is blocked in every thread and taken here, where the main loop
// may be called safely.
void treeRequests(sigset_t signals) {
    for (;;) {
        int got = 0;
        if (sigwait(&signals, &got) != 0) continue;
        treeWanted = true;
        // Wakes the loop; the code is no key and nobody takes it.
        eMainloop::getInstance()->postKey(0xFFFF);
    }
}

void writeTree() {
    eString tree = eHost::dumpTree();
    eString temp = eString(treeFile) + ".new";
    FILE *f = fopen(temp.c_str(), "w");
    if (!f) return;
    fwrite(tree.data(), 1, tree.size(), f);
    fclose(f);
    rename(temp.c_str(), treeFile);
}

} // namespace

int main() {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread(treeRequests, signals).detach();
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
    eMainloop *loop = eMainloop::getInstance();
    eHost::setDesktopText("GUI host", "Press the plug-in key for the plug-ins");
    eHost::setDesktopKeyHandler([](int key) {
        if (key == eRCKey::plugins) ePlugins::showList(eHost::pluginDir);
    });
    loop->onIdle = [] {
        if (!treeWanted.exchange(false)) return;
        writeTree();
    };
    printf("[HOST] up\n");
    bool never = false;
    loop->runUntil(never);
    printf("[HOST] main loop quit with %d\n", loop->exitCode());
    return loop->exitCode();
}
