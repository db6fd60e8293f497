// One run of the installer's program: an image file's two parts unpacked
// into the image's work folder and the image swapped into place whole, or
// nothing changed but the work folder gone. Everything it does on the
// medium goes through descriptors it holds: the installer script that
// starts it never touches the medium.
#pragma once

#include <cstdio>
#include <unistd.h>

enum {
    imgunpackDone = 0,
    imgunpackFailed = 1, // nothing installed: what stood there stays
    imgunpackUsage = 2,
};

// Runs "imgunpack [--progress] [--log] [--image FILE DEV:INO] TARGET
// CRAMFS_PART SQUASHFS_PART" with these arguments (argv[0] is the
// program's name). The parts lie in a work folder of TARGET's image beside
// it (installlayout.h), as the plug-in hands them over: the run takes its
// lock through `handedLock` when that is the folder's lock file as the
// plug-in handed it on, else on its own, and refuses a folder someone else
// holds without touching it. Parts handed elsewhere are read where they
// are, into a work folder the run makes.
//
// With --progress, `out` gets "unpacked DONE TOTAL" (bytes of file data, at
// most one line per percent and the last one all done) and at the end
// "installed" or "failed REASON"; the one line that says why it failed goes
// to `err` either way. With --log the run's log is written in the work
// folder and renamed over the medium's "instimg.log" at the end. With
// --image the image file FILE is removed once the image is in place, if it
// still is the file of that device and inode number. Returns the exit
// status.
int runImgunpack(int argc, char *const argv[], FILE *out, FILE *err,
                 int handedLock = STDIN_FILENO);
