// The folder an installation builds its image in, and what a cut
// installation leaves behind. The unpack builds the new image in
// "fwpro/.installing-image.NAME/root" (the same file system as the image
// folder "fwpro/NAME", so that it moves into place in one rename) and
// swaps it in only when it is whole: the image it replaces is moved to
// ".../old" for that moment and removed afterwards. Nothing else of the
// medium is touched.
#pragma once

#include "estring.h"

// The prefix of the work folders' names in "fwpro"; the catalogue leaves
// them out.
extern const char installWorkPrefix[];

// Clears what cut installations left in the "fwpro" folder of the medium
// mounted at `medium`: an image that was moved aside for its replacement
// goes back under its name when no whole replacement stands there, and
// every work folder is removed. Returns 0 when nothing is left, -1 when
// something could not be cleared (it stays, never in the catalogue).
int clearInstallLeftovers(const eString &medium);
