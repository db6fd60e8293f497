// The host's debug log: standard output, one line per call, so the box's
// console shows it between the other programs' lines.
#include "edebug.h"

#include <cstdarg>
#include <cstdio>

void eDebug(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vprintf(fmt, args);
    va_end(args);
    putchar('\n');
    fflush(stdout);
}
