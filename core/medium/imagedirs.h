// Renaming and removing whole image directories so that a power cut never
// leaves half an image where the catalogue looks, and nothing off the
// medium is ever renamed, removed or made.
#pragma once

#include "estring.h"

#include <sys/types.h>

class Medium;

// Renames the image directory `from` to `to` (both on the medium mounted
// at `medium`), which must not exist (moving onto an existing image would
// put one inside the other), and flushes both folders, so that a rename
// reported done stays done. A link is renamed as the link; a path that
// leads off the medium (through a link on the way) is refused. The folder
// of `to` ("fwpro") is made when the medium has none yet. Between two file
// systems the image is copied into a hidden work folder on the target's,
// flushed, renamed into place and only then removed from where it was: a
// cut leaves it whole under the old name, the new one, or both. A mount
// inside the image, or a tree deeper than recursiveWalkDepth, refuses such a
// move, and so does a copy that would not fit there. Returns 0, or -1 with
// the image where it was (also when the image was moved but the folders
// could not be flushed: then a power cut may still undo the rename).
int renameImage(const eString &from, const eString &to, const eString &medium);

// Removes the image directory `location` of the medium mounted at `medium`.
// It is first renamed to a hidden work folder at the medium's top (or, when
// its folder is a file system of its own, in that folder): one step that
// takes the image out of the catalogue whole, where removing it file by
// file in place would leave half an image that the boot menu offers. It is
// emptied there; what a power cut leaves there goes with the next call.
// Symbolic links are removed, never followed, and nothing off the medium is
// touched. Returns 0 when the image is gone (or never was), -1 otherwise:
// then what could not be removed (a mount inside the image, say) stays in
// the work folder, never back where the catalogue looks.
int discardImage(const eString &location, const eString &medium);

// Makes the empty image folder `name` (a valid image name) in the "fwpro"
// folder of the medium mounted at `medium`, and "fwpro" first when it is
// missing, both with mode 777 and both on the medium: never through a link
// that leads off it. Both are flushed before it returns. Returns 0, or -1
// when the name is no image name, something already stands under it, or
// either folder cannot be made.
int makeImageDir(const eString &medium, const eString &name);

// Opens the "fwpro" folder of the medium for reading, made (mode 777,
// flushed) when it is missing; never one that the way to leads off the
// medium. Returns the descriptor or -1.
int openImagesFolder(const Medium &medium);

// Makes the folder `name` in the folder open as `dir` with exactly `mode`
// (the umask would take bits away) and opens it for reading. Returns the
// descriptor, or -1 when it cannot be made (also when something stands
// under the name).
int makeFolderAt(int dir, const eString &name, mode_t mode);

// True for the names of the work folders above (".discarded-image...",
// ".moving-image...") and of an installation's (installwork.h): where one stands in a scanned
// folder it holds no image, and the catalogue leaves it out.
bool isWorkFolder(const char *name);
