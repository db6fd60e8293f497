// Which names an image directory may carry: the name becomes the last
// component of a path under the medium's "fwpro" directory, so it must name
// exactly one new entry there and nothing above or beside it.
#pragma once

#include "estring.h"

// False for "", ".", "..", a name holding "/" and a name holding a control
// character (a line feed would split every line-based file the box keeps).
// Blanks, quotes, "$" and the like are allowed: no path or name ever reaches
// a shell unquoted.
bool validImageName(const eString &name);

// After a rename the image must show its new name: an "imagename" file in
// the image folder `location` (on the medium mounted at `medium`) would
// still show the old one, so it is rewritten with `name`. A folder without
// one shows its folder's name and is left as it is. Returns 0, or -1 when
// the file could not be replaced.
int setImageDisplayName(const eString &location, const eString &name, const eString &medium);

// The same for the image folder open as `folder`: an installation gives the
// image the name the owner typed, whatever "imagename" the image brought.
int setDisplayNameAt(int folder, const eString &name);
