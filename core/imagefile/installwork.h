// The folder an installation builds its image in, and what a cut
// installation leaves behind. The unpack builds the new image in
// "fwpro/.installing-image.NAME/root" (the same file system as the image
// folder "fwpro/NAME", so that it moves into place in one rename) and
// swaps it in only when it is whole: the image it replaces is moved into
// the work folder for that moment and removed with it afterwards. Nothing
// else of the medium is touched.
#pragma once

#include "estring.h"

// The prefix of the work folders' names in "fwpro"; the catalogue leaves
// them out.
extern const char installWorkPrefix[];

// The work folder's name in "fwpro" for the image `name`.
eString installWorkName(const eString &name);

// Clears what cut installations left in the "fwpro" folder of the medium
// mounted at `medium`: an image that was moved aside for its replacement
// goes back under its name when no whole replacement stands there, and
// every work folder is removed, with the empty folder an installation
// made for its image and never filled. Returns 0 when nothing is left, -1
// when something could not be cleared (it stays, never in the catalogue).
int clearInstallLeftovers(const eString &medium);

// The same for the work folder of the image `name` in the folder open as
// `fwpro` alone: what an installation that failed leaves.
int clearInstallWork(int fwpro, const eString &name);

// As clearInstallWork, when an installation is about to use the work
// folder again: the image moved aside goes back as above, but the work
// folder stays with what the installation was handed (its part files), and
// so does the empty folder waiting for the image; only the half-made
// "root" and what was moved aside go. Returns 0, or -1 when something
// could not be cleared or the work folder is no folder.
int reuseInstallWork(int fwpro, const eString &name);

// Swaps the finished "root" of the image `name`'s work folder in under
// `name` in the folder open as `fwpro`: in one exchange of the two names
// where the file system has it and `exchange` allows it, else the image
// there (or the empty folder waiting for it) goes to the work folder's
// "old" first. Each rename is flushed in both folders. What stood under
// the name before ends in the work folder, for removeInstallWork. Returns
// 0 once the new image stands there and is flushed; -1 otherwise, with
// what stood there before put back as far as the medium lets it, and
// `why` saying what failed.
int putImageInPlace(int fwpro, const eString &name, eString &why, bool exchange = true);

// Removes the image `name`'s work folder in the folder open as `fwpro`,
// with all it holds, and flushes "fwpro". Returns 0 or -1.
int removeInstallWork(int fwpro, const eString &name);
