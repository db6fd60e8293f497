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
// arguments (argv[0] is the program's name). Progress lines go to `out`,
// the one line that says why it failed to `err`. Returns the exit status.
int runImgunpack(int argc, char *const argv[], FILE *out, FILE *err);
