// Whether an image folder can start: the boot runs "chroot LOCATION ../go",
// and "go" runs the image's own "/etc/init.d/rcS", so that must be there.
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

// True when the image at `location` holds "etc/init.d/rcS", resolved as
// statInRoot does, as a regular file with an execute bit. The location
// itself is opened as chroot opens it. An empty location is the flash,
// which can always start.
bool imageCanStart(const eString &location);
