// Whether the boot menu shows a skin as it is, or falls back from it: to its
// own skin or picture, to the screen as it was, or to values of the skin
// shown before. A skin that passes is read here, ready to be drawn.
#pragma once

#include "menuapp.h"

#include <string>

struct CheckedSkin {
    SkinValues values;
    SkinPicture picture;
    eString picturePath;
};

// 0 with the skin read into `skin`, starting from `start` (the values the
// menu holds before it); 1 with `fault` saying, for a person, which file,
// line or picture is at fault and what the box would do instead.
int checkSkin(const eString &skinfile, const SkinValues &start, CheckedSkin &skin,
              std::string &fault);
