// The benches' way into an assembled box: a private mount namespace with
// the box's medium and "/proc" mounted, and the box's programs started
// under its root, as power-up.sh runs them.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

[[noreturn]] void benchDie(const std::string &what);

// Mounts `medium` as the box's "/var/mnt/usb": a folder bound there, or
// with `ramDisk` a fresh RAM disk. Ends the program when that fails.
void enterBox(const std::string &root, const std::string &medium, bool ramDisk);

// Starts a box program with `in` (-1: this program's) and `out` (-1: the
// host's "/dev/null") as its standard input and output, its errors thrown
// away. Descriptors it must not inherit are to be opened close-on-exec.
pid_t startInBox(const std::string &root, const std::vector<std::string> &command, int in = -1,
                 int out = -1);
