// The event loop: keys from any thread into one queue, timers, nested
// levels, and quit unwinding them all.
#include "emainloop.h"

#include "ehost.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

// A one-shot timer: it fires once and is removed.
struct Timer {
    int id;
    Clock::time_point due;
    std::function<void()> fired;
};

// Guards the keys, timers and idle flag, plus the loop's quitting flag and code.
std::mutex lock;
std::condition_variable work;    // keys or timers for the loop
std::condition_variable idleing; // the loop went idle, or a waiter's flag changed
std::deque<int> keys;
std::vector<Timer> timers;
int nextTimerId = 1;
// True only while waitForWork is blocked; postKey clears it.
bool idle = false;

} // namespace

eMainloop *eApp = eMainloop::getInstance();

eMainloop::eMainloop() = default;

// A heap instance held in a function-local static, created on the first call.
eMainloop *eMainloop::getInstance() {
    static eMainloop *instance = new eMainloop;
    return instance;
}

eZap *eZap::getInstance() {
    static eZap instance;
    return &instance;
}

// The first exit code stays until resetQuit. Waking the loop lets each nested runUntil see
// quitting and return.
void eMainloop::quit(int exitCode) {
    std::lock_guard<std::mutex> hold(lock);
    if (!quitting) code = exitCode;
    quitting = true;
    work.notify_all();
}

void eMainloop::resetQuit() {
    std::lock_guard<std::mutex> hold(lock);
    quitting = false;
    code = 0;
}

void eMainloop::reset() {
    std::lock_guard<std::mutex> hold(lock);
    keys.clear();
    timers.clear();
    quitting = false;
    code = 0;
    idle = false;
}

void eMainloop::postKey(int key) {
    std::lock_guard<std::mutex> hold(lock);
    keys.push_back(key);
    idle = false;
    work.notify_all();
}

// The notify lets a waiting loop recompute its deadline with the new timer included.
int eMainloop::addTimer(int ms, std::function<void()> fired) {
    std::lock_guard<std::mutex> hold(lock);
    int id = nextTimerId++;
    timers.push_back({id, Clock::now() + std::chrono::milliseconds(ms), std::move(fired)});
    work.notify_all();
    return id;
}

void eMainloop::removeTimer(int id) {
    std::lock_guard<std::mutex> hold(lock);
    for (auto it = timers.begin(); it != timers.end(); ++it)
        if (it->id == id) {
            timers.erase(it);
            return;
        }
}

// Handles at most one key, or else the first due timer in insertion order, and runs it outside the
// lock so handlers may post keys or add timers. Returns 0 when quitting or when nothing is ready.
int eMainloop::processPending() {
    std::function<void()> due;
    int key = -1;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (quitting) return 0;
        // Keys first: a burst of keys that was queued before a timer fell due
        // is handled as the user pressed it (a pause timer must not split
        // repeated presses that were already waiting).
        if (!keys.empty()) {
            key = keys.front();
            keys.pop_front();
        } else {
            auto now = Clock::now();
            for (auto it = timers.begin(); it != timers.end(); ++it)
                if (it->due <= now) {
                    due = std::move(it->fired);
                    timers.erase(it);
                    break;
                }
        }
    }
    if (due)
        due();
    else if (key >= 0)
        eHost::dispatchKey(key);
    else
        return 0;
    return 1;
}

// Sleeps until a key arrives, quit is called, or the earliest timer falls due; a due timer ends
// the wait by timeout, not through the predicate.
void eMainloop::waitForWork() {
    std::unique_lock<std::mutex> hold(lock);
    if (quitting || !keys.empty()) return;
    idle = true;
    idleing.notify_all();
    auto ready = [] { return !keys.empty() || eMainloop::getInstance()->quitting; };
    if (timers.empty()) {
        work.wait(hold, ready);
    } else {
        Clock::time_point first = timers.front().due;
        for (const Timer &t : timers)
            if (t.due < first) first = t.due;
        work.wait_until(hold, first, ready);
    }
    idle = false;
}

// All pending work is drained before painting, so a burst of keys costs one flush; then the idle
// hook runs, then the loop sleeps. level counts how deeply runUntil is nested.
void eMainloop::runUntil(const bool &done) {
    ++level;
    while (!done && !isQuitting()) {
        if (processPending()) continue;
        eHost::flush();
        if (onIdle) onIdle();
        if (done || isQuitting()) break;
        waitForWork();
    }
    --level;
}

// For other threads: waits up to timeoutMs until the loop sleeps with no keys queued, or until
// alsoDone holds, and returns whether that happened.
bool eMainloop::waitUntilIdle(const std::function<bool()> &alsoDone, int timeoutMs) {
    std::unique_lock<std::mutex> hold(lock);
    return idleing.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                            [&] { return (idle && keys.empty()) || alsoDone(); });
}

// Lets waiters recheck alsoDone after something it reads has changed.
void eMainloop::wakeWaiters() {
    std::lock_guard<std::mutex> hold(lock);
    idleing.notify_all();
}
