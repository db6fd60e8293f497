// Removing a directory tree with direct calls: what "rm -rf" does, but
// never through a symbolic link and never into another mounted file system.
#pragma once

// Removes `path` and everything under it. A directory on which something is
// mounted, at `path` itself or anywhere below, is left with everything
// above it. Returns 0 when `path` is gone (also when it never existed), -1
// when something stayed.
int removeTree(const char *path);

// True when `name` in the directory `dirFd` (AT_FDCWD: the working
// directory) is the root of a mount, as far as the kernel marks it.
bool mountRootAt(int dirFd, const char *name);
