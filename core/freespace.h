// Space on a medium as the installation counts it: what is free, and what an
// image that is about to be replaced holds.
#pragma once

#include "estring.h"

class Medium;

// Blocks available to unprivileged users times (block size / 1024), in KiB;
// 64 bits wide, so a disk of several TiB shows its true figure. Returns
// false (and 0) when the file system cannot be queried.
bool freeSpaceKiB(const eString &path, long long &kib);

// The same in bytes, and the file system's block size. Returns false (and
// 0 for both) when the file system cannot be queried.
bool freeSpaceBytes(const eString &path, long long &bytes, long long &blockSize);

// The bytes that the files and folders under `path` on the medium occupy
// and give back when they are removed: links are not followed, other file
// systems not entered, and nothing below 64 levels is counted (so that a
// deep tree cannot use up the descriptors). 0 when nothing stands there.
long long bytesHeld(const Medium &medium, const eString &path);
