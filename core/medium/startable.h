// Whether an image folder can start, and if not what it lacks: the boot runs
// "chroot LOCATION ../go"; "go" is run by the image's "/bin/sh", mounts the
// device file system on its "/dev" with its "mount" and starts its
// "/etc/init.d/rcS". A box that stopped the flash's system for an image
// lacking any of them would be left with none.
#pragma once

#include "estring.h"
#include "resolvepath.h"

#include <sys/stat.h>

// The status of what `path` names when the directory `rootFd` is the root,
// as a process chrooted there would see it: an absolute link starts again
// at that root, ".." never climbs above it, at most resolveLinkLimit links are
// followed, and a link in the last component is followed too. The walk
// (PathResolver) goes one component at a time through directory
// descriptors and never follows a link out of the root, so what a link on
// the medium names outside (the flash, "/dev") is never looked at. Returns
// 0, or -1 with errno set (ENOENT, ENOTDIR, ELOOP, ENAMETOOLONG, or EXDEV
// when a folder was moved away under the walk).
int statInRoot(int rootFd, const char *path, struct stat &st);

// What an image lacks to start, in the order startLack looks: the start
// script first, which an empty folder (an installation cut short) lacks, so
// that the most common case costs one lookup.
enum StartLack {
    startLacksNothing = 0,
    startLacksFolder, // the location cannot be entered
    startLacksScript, // an executable "etc/init.d/rcS"
    startLacksShell,  // an executable "bin/sh", which runs "go"
    startLacksDev,    // a folder "dev", where "go" mounts the devices
    startLacksMount,  // an executable "mount" where the box's PATH finds it:
                      // "bin", "sbin", "usr/bin" or "usr/sbin"
};

// The first thing the image at `location` lacks, each looked up as
// statInRoot does (links followed only inside the image): the programs and
// the script as regular files with an execute bit (a link to BusyBox inside
// the image will do), "dev" as a folder. The location itself is opened as
// chroot opens it. An empty location is the flash, which lacks nothing.
int startLack(const eString &location);

// Whether the image whose root folder `rootFd` holds has the one thing
// `lack` names (startLacksScript to startLacksMount), looked up as
// startLack looks it up.
bool startNeedFound(int rootFd, int lack);

// One thing a start needs: a regular file with an execute bit, or a folder,
// under one of up to four paths below the image's top (the first found
// will do, as the box's PATH finds a program), and its few words for
// startLackText. The one table of them, in the order startLack looks, is
// read by the menu, the plug-in's check of an image file before it is
// installed and the image builders' check.
struct StartNeed {
    int lack;
    bool folder;
    const char *paths[4];
    const char *text;
};
enum { startNeedCount = 4 };
extern const StartNeed startNeeds[startNeedCount];

// The row for `lack` (startLacksScript to startLacksMount), or nullptr.
const StartNeed *startNeedFor(int lack);

// The first of the need's paths found as startLack looks it up (the one the
// start uses), or nullptr when none is.
const char *startNeedPath(int rootFd, const StartNeed &need);

// startLack(location) == startLacksNothing.
bool imageCanStart(const eString &location);

// What `lack` means in a few words ("no executable /bin/sh"), for the
// lists that show why an image is not in the menu; "" for startLacksNothing.
const char *startLackText(int lack);
