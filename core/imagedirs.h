// Renaming and removing whole image directories so that a power cut never
// leaves half an image where the catalogue looks.
#pragma once

#include "estring.h"

// Renames the image directory `from` to `to`, which must not exist (moving
// onto an existing image would put one inside the other), and flushes both
// folders, so that a rename reported done stays done. Returns 0, or -1 with
// nothing changed.
int renameImage(const eString &from, const eString &to);

// Removes the image directory `location` of the medium mounted at `medium`.
// It is first renamed to a hidden folder at the medium's top: one step that
// takes the image out of the catalogue whole, where removing it file by file
// in place would leave half an image that the boot menu offers. It is
// emptied there; what a power cut leaves of it goes with the next call.
// Symbolic links are removed, never followed. Returns 0 when the image is
// gone (or never was), -1 otherwise: then what could not be removed (a
// mount inside the image, say) is back at `location`.
int discardImage(const eString &location, const eString &medium);

// Makes the empty image folder `name` (a valid image name) in the "fwpro"
// folder of the medium mounted at `medium`, and "fwpro" first when it is
// missing, both with mode 777 and both on the medium: never through a link
// that leads off it. Both are flushed before it returns. Returns 0, or -1
// when the name is no image name, something already stands under it, or
// either folder cannot be made.
int makeImageDir(const eString &medium, const eString &name);
