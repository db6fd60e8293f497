// The box's screens as PNG pictures, in one form for the emulated box's
// screenshots and the skin preview: the TV's memory at its mode, the front
// display's pages enlarged so that each dot can be seen.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace screenshot {

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

// Screen memory as the framebuffer driver lays it out: `lineLength` bytes a
// line, pixels of `bpp` bits in the machine's byte order, 8-bit pixels looked
// up in the colour map (16-bit values, the screen shows their top byte).
// Memory the mode reaches beyond `size` reads as black.
struct TvScreen {
    const unsigned char *memory;
    size_t size;
    int xres, yres, bpp, lineLength;
    const unsigned short *red, *green, *blue;
};
Picture tv(const TvScreen &screen);

// The 120 x 64 display from the 960 bytes of pages its driver takes (8 pages
// of 120 bytes, bit k of byte p * 120 + x being dot (x, 8p + k)); null pages
// show a display with nothing lit. Each dot becomes 4 x 4 pixels.
Picture lcd(const unsigned char *pages);

// False when the file cannot be written whole, with the reason in `why`
// when it is given (libpng's message or the system's).
bool writePng(const char *path, const Picture &picture, std::string *why = nullptr);

// Makes a folder and those above it that are missing; false when it cannot
// be made or is no folder.
bool makeFolders(const std::string &folder);

} // namespace screenshot
