// Whether the box's CPU can run what a start of an image runs, each
// program looked at as the box would run it: a script by its "#!"
// interpreter, a program as one built for 32-bit big-endian PowerPC whose
// loader (PT_INTERP) and libraries (DT_NEEDED, and theirs) the image holds
// where the box's loader looks for them, in its /lib and /usr/lib.
#pragma once

#include <string>
#include <vector>

// Checks the program at `path` inside the image whose folder is open as
// `root`, every path looked up as a process chrooted there would (links
// followed only inside). Appends one plain sentence per reason the box
// cannot run it to `faults`; none when it can.
void checkStartProgram(int root, const std::string &path, std::vector<std::string> &faults);
