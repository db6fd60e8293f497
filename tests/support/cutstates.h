// Every state a power cut can leave of an operation: it runs in a child
// process, once whole and then cut before each of its steps in turn (see
// powercut.h), and each cut is looked at twice: as the files are (all done
// before the cut kept) and as only what was flushed would survive.
#pragma once

#include "powercut.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace powercut {

void PrintTo(const File &f, std::ostream *out);

// One line a file, for failure messages.
std::string describe(const Files &files);

// The part of `files` at and below `dir`, with paths relative to it ("" for
// `dir` itself).
Files below(const Files &files, const std::string &dir);

// Makes the watched directories hold exactly these files (paths below them).
void restore(const std::vector<std::string> &watched, const Files &files);

struct Enumeration {
    std::vector<std::string> watched;
    Files before;                    // what every run starts from
    std::function<void()> operation; // runs in the child, armed
    // In the test after each run (clearing a mount the operation made, say).
    std::function<void()> afterRun = [] {};
    // Looks at one state a cut left ("kept" or "flushed only").
    std::function<void(const Files &state)> checkState;
    // Looks at the files after the operation ran to its end: once from the
    // start (also as only the flushed files, since done must stay done) and
    // once again from each state, as after the power came back.
    std::function<void(const Files &state)> checkDone;
};

// Checks every state and returns how many there were; stops at the first
// failing cut.
int checkEveryCut(const Enumeration &e);

} // namespace powercut
