// The front display of the box the host runs on (only with the framebuffer).
#pragma once

#include "estring.h"

class FontEngine;

// Opens the display, its text drawn by `font` (which must outlive it).
void openFrontDisplay(const FontEngine *font);
// Draws `text` when it differs from what is shown; nothing before
// openFrontDisplay.
void showOnFront(const eString &text);
