// PNG pictures for widgets and skins.
#pragma once

#include "gpixmap.h"

// The picture in the file, or null when it cannot be read or decoded. The
// caller owns the result (delete). Palette pictures keep their colour table.
gPixmap *loadPNG(const char *filename);
// Writes a 32-bit pixmap as an RGB PNG file: 0 done, 1 cannot write.
int savePNG(const char *filename, const gPixmap &pixmap);
