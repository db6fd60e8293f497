// Starting a program that must outlive its caller: the installer goes on
// after the GUI host that started it has quit.
#pragma once

#include "estring.h"

#include <vector>

// Runs argv[0] with these arguments in a session of its own, not as a child
// of the caller (no zombie is left behind, and no signal meant for the
// caller's process group reaches it). No shell sees the arguments; a script
// without a "#!" line is handed to "/bin/sh". Its standard input is
// `input` when one is given (the descriptor stays the caller's too), else
// "/dev/null"; no other descriptor of the caller's reaches it. Returns 0
// when the program was started, -1 otherwise.
int startDetached(const std::vector<eString> &argv, int input = -1);
