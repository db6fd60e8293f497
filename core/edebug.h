// eDebug: the GUI host's debug log, printf-style, one line per call. The
// host defines it; core code that runs inside the host logs through it.
#pragma once

void eDebug(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
