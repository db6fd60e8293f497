// How deep the walks over a tree go, one limit per purpose, each with its
// reason: a tree on the medium or in an image file is anyone's to make.
#pragma once

#include <cstddef>

// Walks that recurse hold a call and an open folder per level (the copy
// holds two): the copy of an image to another file system, the count of
// the room that copy takes, and the count of what an image folder holds.
// A real image is a root file system a dozen levels deep; a deeper tree is
// refused by the copy and counted only this far, so that a planted tree
// cannot use up the stack or the descriptors.
constexpr int recursiveWalkDepth = 64;

// The removal keeps no stack: it holds one folder open and remembers this
// many levels on the way down (the way back up, the names that could not
// go). Below them it moves folders up instead of going further, so that a
// tree of any depth goes with the same few bytes.
constexpr size_t removalKeptLevels = 32;

// The image file's readers keep no stack either (they list folder after
// folder): a path bounds their depth. Every entry is written by its path
// below the image folder, and a path the kernel cannot take (PATH_MAX)
// could never be written, so no entry's path may be this long.
constexpr size_t longestEntryPath = 4096;
