// Copying an image tree to another file system, as "mv" does when a rename
// cannot move it: the copy is made entry by entry, relative to folders.
#pragma once

#include "estring.h"
#include "freespace.h"
#include "treedepth.h"

// Copies the entry `name` of the folder open as `from` to the new entry
// `to` of the folder open as `into` (either may be an O_PATH descriptor):
// folders, files with their bytes, links as links (never followed), named
// pipes, devices and sockets made as what they are (never opened), each with
// its mode. Every file and folder made is flushed. Nothing on another mount
// is entered: a mount inside the tree refuses the copy, as does a tree
// deeper than recursiveWalkDepth. Returns 0, or -1 with what was made left for
// the caller to remove.
int copyTreeAt(int from, const eString &name, int into, const eString &to);

// What copyTreeAt(from, name, ...) writes on a file system of `layout`:
// every file whole (holes too), each name of a file a copy of its own.
// Returns 0, or -1 when the tree cannot be walked whole or holds what the
// copy refuses (a mount, a tree too deep).
int copyRoomAt(int from, const eString &name, const FsLayout &layout, Room &room);
