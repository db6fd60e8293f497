// Whether the boot menu shows a skin as its author wrote it. Where the box
// falls back from the skin (to its own skin or picture, to the screen as it
// was, or to values of the skin shown before) nothing can be drawn as the
// box would; where it shows the skin otherwise than it was probably meant (a
// colour that wraps, a line it skips, a menu off the screen), the skin is
// drawn as the box draws it and the difference said.
#pragma once

#include "menuapp.h"

#include <string>
#include <vector>

struct SkinFinding {
    // true: the box falls back from the skin; false: it shows the skin, but
    // not as written.
    bool refused;
    std::string file;
    // The line of `file` at fault; 0 for the file as a whole.
    int line;
    std::string text;
};

// One line: "FILE:LINE: error: TEXT", or "FILE: warning: TEXT".
std::string findingLine(const SkinFinding &finding);

struct CheckedSkin {
    SkinValues values;
    SkinPicture picture;
    eString picturePath;
};

// 0 with the skin read into `skin`, starting from `start` (the values the
// menu holds before it); 1 when the box would fall back from it. Every
// difference, refusal or not, lands in `findings`, in the order of the file.
int checkSkin(const eString &skinfile, const SkinValues &start, CheckedSkin &skin,
              std::vector<SkinFinding> &findings);
