// One skin drawn by the boot menu's own code on a screen and a front display
// in memory, taken as the emulated box's screenshots take them.
#pragma once

#include "estring.h"
#include "screenshot.h"
#include "skincheck.h"

#include <string>
#include <vector>

struct MenuShots {
    screenshot::Picture tv, lcd;
};

// The menu lists "Flash-Image" and then `names`, with entry `select`
// highlighted. 0 with the pictures and what the box shows otherwise than
// written in `findings`; 1 when the box would fall back from the skin (every
// reason in `findings`, see skincheck.h) or a screen cannot be set up.
int renderSkin(const eString &skinfile, const std::vector<eString> &names, int select,
               const eString &videoformat, MenuShots &shots, std::vector<SkinFinding> &findings);
