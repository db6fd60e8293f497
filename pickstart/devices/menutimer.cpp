#include "menutimer.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <limits>
#include <pthread.h>

namespace {

// One timer thread for the whole run, made by the first start. A start only
// sets a new deadline, and wakes the thread only when it must act sooner: a
// key costs a lock, not a thread made and joined.
pthread_t timerThread;
bool timerStarted = false;
pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t changed; // waits on the monotonic clock: setting the time moves no deadline
pthread_cond_t emitted = PTHREAD_COND_INITIALIZER;

// What the thread waits for: nothing (idle, fired, or a negative period)
// or a deadline, both changed only under the lock.
bool armed = false;
timespec deadline = {};
bool emitting = false;

timespec monotonicAfter(int seconds) {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    // With a 32-bit time_t (the box) a long period would wrap into the past.
    const time_t latest = std::numeric_limits<time_t>::max();
    t.tv_sec = t.tv_sec > latest - seconds ? latest : t.tv_sec + seconds;
    return t;
}

bool notAfter(const timespec &a, const timespec &b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec <= b.tv_nsec);
}

bool reached(const timespec &t) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return notAfter(t, now);
}

void *runTimer(void *) {
    pthread_mutex_lock(&lock);
    for (;;) {
        if (!armed) {
            pthread_cond_wait(&changed, &lock);
            continue;
        }
        if (!reached(deadline)) {
            pthread_cond_timedwait(&changed, &lock, &deadline);
            continue;
        }
        // The period is over: the receivers run to their end without the
        // lock, and a restart from a key waits for them instead of
        // overlapping them.
        armed = false;
        emitting = true;
        pthread_mutex_unlock(&lock);
        MenuTimer::expired().emit();
        pthread_mutex_lock(&lock);
        emitting = false;
        pthread_cond_broadcast(&emitted);
    }
    return nullptr;
}

bool startThread() {
    // A thread that could not be made is tried again at the next start; the
    // condition is set up only the first time.
    static bool conditionReady = false;
    if (!conditionReady) {
        pthread_condattr_t attr;
        pthread_condattr_init(&attr);
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        pthread_cond_init(&changed, &attr);
        pthread_condattr_destroy(&attr);
        conditionReady = true;
    }
    int error = pthread_create(&timerThread, nullptr, runTimer, nullptr);
    if (error != 0) {
        errno = error;
        perror("[TIMER] pthread_created error");
        return false;
    }
    return true;
}

} // namespace

SigC::Signal0<void> &MenuTimer::expired() {
    // Never destroyed: the timer thread may still run while the program ends.
    static SigC::Signal0<void> *signal = new SigC::Signal0<void>;
    return *signal;
}

void MenuTimer::start(int seconds) {
    pthread_mutex_lock(&lock);
    if (!timerStarted) timerStarted = startThread();
    if (!timerStarted) {
        pthread_mutex_unlock(&lock);
        return;
    }
    // A receiver of the timeout that restarts the timer would wait for itself.
    const bool onTimerThread = pthread_equal(pthread_self(), timerThread);
    while (emitting && !onTimerThread)
        pthread_cond_wait(&emitted, &lock);
    const bool wasArmed = armed;
    const timespec previous = deadline;
    // A negative period, a sleep of many years before, never ends.
    armed = seconds >= 0;
    if (armed) deadline = monotonicAfter(seconds);
    // A waiting thread wakes at the deadline it was given and looks again:
    // only a sooner deadline needs it now. Keys move the deadline later, so
    // they wake no thread.
    if (armed && (!wasArmed || !notAfter(previous, deadline))) pthread_cond_signal(&changed);
    pthread_mutex_unlock(&lock);
}
