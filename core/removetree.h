// Removing an image directory with everything in it, done directly rather
// than through "rm -rf", so that no name can become part of a command.
#pragma once

#include "estring.h"

// Removes `path` and everything below it. Symbolic links are removed, never
// followed, and nothing on another mounted file system is entered: a mount
// point below `path` (a medium mounted inside an image, say) keeps its
// content and the removal fails. Returns 0 when `path` is gone (or was never
// there), -1 otherwise; an empty path is refused with -1.
int removeTree(const eString &path);
