// The headless test driver: the toolkit on a memory screen, the code under
// test on its own GUI thread, keys and idle waits from the test thread.
#include "headless.h"

#include "ekeys.h"
#include "emainloop.h"
#include "eplugin.h"
#include "gpainter.h"

#include <atomic>
#include <chrono>
#include <cstdio>

namespace headless {

namespace {
// Written by the GUI thread and read by the test thread. It is atomic because the waitUntilIdle
// predicates capture nothing and read it directly. It lives at file scope, so every Host shares
// it.
std::atomic<bool> finishedFlag{false};
}

// Resets the loop first so that keys, timers or a quit left over from an earlier Host do not reach
// this one. Options keep framebuffer and remote false, so the screen stays in memory.
Host::Host(const char *skin, const char *config) {
    eMainloop::getInstance()->reset();
    eHost::Options options;
    options.skin = skin;
    options.config = config;
    eHost::init(options);
    finishedFlag = false;
}

Host::~Host() {
    if (gui.joinable()) {
        // A body still blocked in a nested loop would never return. quit(-1) ends every level so
        // that join cannot hang.
        if (!finishedFlag) eMainloop::getInstance()->quit(-1);
        gui.join();
    }
    eMainloop::getInstance()->reset();
}

void Host::start(std::function<int()> body) {
    finishedFlag = false;
    done = false;
    // The body runs on its own thread. The flush comes before the flags so the final screen is
    // drawn by the time a waiter wakes. wakeWaiters runs after finishedFlag is set, so alsoDone
    // already sees true.
    gui = std::thread([this, body] {
        bodyResult = body();
        eHost::flush();
        done = true;
        finishedFlag = true;
        eMainloop::getInstance()->wakeWaiters();
    });
}

void Host::startPlugin(const std::string &path) {
    start([this, path] {
        int result = 0;
        // A load failure returns -1 with `error` set; otherwise the plug-in's own return value
        // comes back.
        if (ePlugins::run(path.c_str(), &result, error) != 0) return -1;
        return result;
    });
}

void Host::press(int key) {
    eMainloop *loop = eMainloop::getInstance();
    // With a body thread, this only queues the key; the body's loop dispatches it later, so call
    // waitIdle before looking at the tree.
    loop->postKey(key);
    // No body: the test thread is the GUI thread.
    if (!gui.joinable()) {
        // processPending returns 0 once nothing was done, which ends the drain.
        while (loop->processPending()) {
        }
        eHost::flush();
    }
}

void Host::press(const char *name) {
    int code = eRCKey::byName(name);
    // An unknown name is reported and dropped, and no key is posted.
    if (code < 0) {
        fprintf(stderr, "headless: unknown key %s\n", name);
        return;
    }
    press(code);
}

void Host::type(const eString &text) {
    for (int key : eHost::keysForText(text))
        press(key);
}

bool Host::waitIdle(int timeoutMs) {
    // Without a body thread, press already handled everything synchronously.
    if (!gui.joinable()) return true;
    return eMainloop::getInstance()->waitUntilIdle([] { return finishedFlag.load(); }, timeoutMs);
}

bool Host::finished() const {
    return finishedFlag;
}

int Host::wait(int timeoutMs) {
    if (!gui.joinable()) return bodyResult;
    // The two waits each allow timeoutMs, so a 500 ms timeout can take about 1000 ms in all. On
    // timeout it returns -1000 and the thread stays unjoined for the destructor.
    if (!eMainloop::getInstance()->waitUntilIdle([] { return finishedFlag.load(); }, timeoutMs) ||
        !finishedFlag) {
        // waitUntilIdle also ends at idle: wait on for the body itself.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!finishedFlag && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!finishedFlag) return -1000;
    }
    gui.join();
    return bodyResult;
}

int Host::quitCode() const {
    eMainloop *loop = eMainloop::getInstance();
    // -1 also when no quit is pending.
    return loop->isQuitting() ? loop->exitCode() : -1;
}

eWidget *Host::find(const char *name) const {
    // Windows are searched bottom first, so the earliest shown match wins.
    for (eWidget *w : eHost::topLevels())
        if (eWidget *found = w->search(name)) return found;
    return nullptr;
}

gPixmap &Host::screen() const {
    return gFBDC::getInstance()->getPixmap();
}

} // namespace headless
