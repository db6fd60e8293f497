// The host's look: colours and the font size of the active skin, each with
// the toolkit's default when the skin names none.
#pragma once

#include "gpixmap.h"

namespace eLook {
// A named colour ("desktop", "focus.background", ...; see ecanvas.cpp's
// table); unknown names are magenta, so they show.
gRGB colour(const char *name);
// The skin value "fontsize", 20 without one.
int fontSize();
} // namespace eLook
