// What an entry of a folder is, asked without following it: the walks that
// remove and copy image trees must never leave the tree's own mount.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

// The status of `name` in the folder open as `dir`; links are not followed,
// automounts not triggered. False when it cannot be had (errno set).
bool entryStatus(int dir, const char *name, struct statx &stx);

dev_t deviceOf(const struct statx &stx);

// True for the root of a mount other than the tree's: the kernel marks
// every mount's root, and a bind mount of the same file system has the same
// device number, so the device alone would miss it.
bool mountRoot(const struct statx &stx, dev_t treeDevice);

// True when the descriptor is the entry the status was taken of: nothing was
// swapped in between.
bool sameFile(int fd, const struct statx &stx);
