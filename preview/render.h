// One skin drawn by the boot menu's own code on a screen and a front display
// in memory, taken as the emulated box's screenshots take them.
#pragma once

#include "estring.h"
#include "screenshot.h"

#include <string>
#include <vector>

struct MenuShots {
    screenshot::Picture tv, lcd;
};

// The menu lists "Flash-Image" and then `names`, with entry `select`
// highlighted. 0 with the pictures; 1 with `fault` when the box would not
// show the skin as it is (see skincheck.h) or a screen cannot be set up.
int renderSkin(const eString &skinfile, const std::vector<eString> &names, int select,
               const eString &videoformat, MenuShots &shots, std::string &fault);
