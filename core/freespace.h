// Free space of a medium as the installation counts it.
#pragma once

#include "estring.h"

// Blocks available to unprivileged users times (block size / 1024), in KiB;
// 64 bits wide, so a disk of several TiB shows its true figure. Returns
// false (and 0) when the file system cannot be queried.
bool freeSpaceKiB(const eString &path, long long &kib);
