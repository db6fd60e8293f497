// Removing an image directory with everything in it, done directly rather
// than through "rm -rf", so that no name can become part of a command.
#pragma once

#include "estring.h"

// Removes `path` and everything below it. Symbolic links are removed, never
// followed, and nothing on another mounted file system is entered: a mount
// point below `path` (a medium mounted inside an image, say) keeps its
// content and the removal fails. Any depth is removed with a few open
// descriptors and memory that does not grow with it: the walk goes down and
// back up by descriptor, checking that each way up leads where it came from,
// and below a fixed depth it moves folders up (under fresh ".removing-N"
// names, inside the tree) instead of going further down. Returns 0 when
// `path` is gone (or was never there), -1 otherwise; an empty path is
// refused with -1.
int removeTree(const eString &path);

// As removeTree, for the entry `name` of the folder open as `dir` (which
// may be an O_PATH descriptor): nothing on the way to it is looked up again.
int removeTreeAt(int dir, const eString &name);
