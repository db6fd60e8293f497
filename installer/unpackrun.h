// One run of the installer's program: an image file's two parts unpacked
// into the image's work folder and the image swapped into place whole, or
// nothing changed but the work folder gone.
#pragma once

#include <cstdio>

enum {
    imgunpackDone = 0,
    imgunpackFailed = 1, // nothing installed: what stood there stays
    imgunpackUsage = 2,
};

// Runs "imgunpack [--progress] TARGET CRAMFS_PART SQUASHFS_PART" with these
// arguments (argv[0] is the program's name). With --progress, `out` gets
// "unpacked DONE TOTAL" (bytes of file data, at most one line per percent
// and the last one all done) and at the end "installed" or "failed REASON";
// the one line that says why it failed goes to `err` either way. Returns
// the exit status.
int runImgunpack(int argc, char *const argv[], FILE *out, FILE *err);
