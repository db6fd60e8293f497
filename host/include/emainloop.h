// eMainloop: the host's one event loop. Keys come from the remote control's
// reader thread (or a test) through postKey; nested loops run inside
// eWidget::exec. quit(code) ends every nested loop at once: each exec
// returns, the plug-in returns to the host, and the host exits with code.
#pragma once

#include <atomic>
#include <functional>

class eMainloop {
  public:
    static eMainloop *getInstance();

    // Runs one loop level until *done becomes true or quit was called.
    void runUntil(const bool &done);
    void quit(int code = 0);
    bool isQuitting() const { return quitting; }
    int exitCode() const { return code; }
    // Forgets an earlier quit (the host's main level after a plug-in).
    void resetQuit();
    int loopLevel() const { return level; }

    // From any thread: a key for the active window.
    void postKey(int key);
    // A one-shot timer on the GUI thread, ms from now; returns its id.
    int addTimer(int ms, std::function<void()> fired);
    void removeTimer(int id);

    // Called on the GUI thread whenever the loop has nothing to do (all
    // drawn), before it waits. The headless driver uses it to know when the
    // tree may be looked at, the box's host to say its screen is whole.
    std::function<void()> onIdle;

    // Any thread: waits until the loop sits idle with no key queued, or
    // alsoDone() is true (checked whenever wakeWaiters is called); false
    // after timeoutMs.
    bool waitUntilIdle(const std::function<bool()> &alsoDone, int timeoutMs);
    void wakeWaiters();
    // Drops queued keys and timers, forgets a quit: a fresh start.
    void reset();

    // Dispatches the keys and timers that are due, without waiting; 1 when
    // something was done. For the loop itself and for tests.
    int processPending();

    // Read by loops on the GUI thread, set from any thread.
    std::atomic<bool> quitting{false};
    std::atomic<int> code{0};
    int level = 0;

  private:
    eMainloop();
    void waitForWork();
};

extern eMainloop *eApp;

// The application: the host's main loop and what a plug-in may ask of it.
class eZap {
  public:
    static eZap *getInstance();
    eMainloop *getMainloop() { return eMainloop::getInstance(); }
    void quit(int code = 0) { getMainloop()->quit(code); }

  private:
    eZap() = default;
};
