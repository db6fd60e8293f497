// Power cuts at every step of an operation, not at random moments.
//
// A program linked with this library (its link options route the calls
// below through it) counts every call that changes what is stored: opening
// for writing, creating, writing, flushing, changing modes, renaming,
// removing, and every shell command it runs. Armed with a step number, the
// call of that number does not happen: the process ends on the spot, as the
// box does when the power goes.
//
// It also keeps what a power cut would leave of the watched directories and
// everything below them: the page cache dies with the power, so only data
// flushed with fsync() and directory changes (new names, renames, removals)
// flushed by an fsync() of that directory survive; syncfs() flushes all of
// its file system. A folder made and never
// named durably in its parent is lost with all it holds.
//
// Programs that are never armed run as they would without it. With
// POWERCUT_AT=N in its environment a program is armed from its start and
// its cut ends the process with status 137; with POWERCUT_AT=0 it only
// counts and prints "[powercut] N steps" on standard error at its end.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace powercut {

// A regular file (its bytes), a directory (no bytes) or a symbolic link
// (its target as bytes).
struct File {
    std::string bytes;
    unsigned mode = 0;
    char type = 'f'; // 'f', 'd' or 'l'
    bool operator==(const File &o) const {
        return bytes == o.bytes && mode == o.mode && type == o.type;
    }
};
// Path -> file, for everything below the watched directories.
using Files = std::map<std::string, File>;

// Starts counting from zero. With cutAt > 0 the call of that number runs
// `onCut` (which should end the process) instead of happening. The watched
// directories' current files are what survives until something is flushed.
void arm(long cutAt, const std::vector<std::string> &watched, void (*onCut)() = nullptr);

// Steps counted since arm().
long steps();

// What a power cut right now would leave in the watched directories.
Files survivors();

// Everything below these directories as it is now.
Files filesIn(const std::vector<std::string> &dirs);

} // namespace powercut
