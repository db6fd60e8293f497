// MenuTimer: the menu's one-shot timeout in whole seconds, run by one thread
// that waits for a deadline and then emits; starting it again cancels the
// running period.
#pragma once

#include "sigc.h"

class MenuTimer {
  public:
    // Made on first use, lives until the program ends. Emitted on the timer
    // thread.
    static SigC::Signal0<void> &expired();
    // Cancels the running period and starts a new one; 0 fires at once, a
    // negative value never. While the receivers of an expiry run, a start
    // waits until they have finished.
    static void start(int seconds);
};
