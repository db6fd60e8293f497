// eCanvas: what widgets paint with: rectangles, frames, pictures and text in
// screen coordinates, clipped to the widget's part of the screen.
#pragma once

#include "elook.h"
#include "erect.h"
#include "estring.h"
#include "gpixmap.h"

#include <vector>

class eCanvas {
  public:
    eCanvas(gPixmap &target, const eRect &clip) : target(target), clip(clip) {}
    void fill(const eRect &area, const gRGB &colour);
    void frame(const eRect &area, int width, const gRGB &colour);
    void blit(const gPixmap &picture, int x, int y);
    // Text in the box of `area`, vertically centred; align 0 left, 1 centre,
    // 2 right. size 0: the skin's font size.
    void text(const eRect &area, const eString &text, const gRGB &colour, int align = 0,
              int size = 0);
    // Width of the text at that size (0: the skin's font size).
    static int textWidth(const eString &text, int size = 0);
    // Where one line of the bytes from..to of the text, drawn in a box
    // `width` pixels wide, stops: `to` when it shows whole, else the start
    // of the first character that would reach the box's edge.
    static size_t fittingEnd(const eString &text, size_t from, size_t to, int width, int size = 0);

    gPixmap &target;
    eRect clip;
};

// The lines of a text split at its line feeds, which are not kept; a text
// ending in a line feed ends with an empty line.
std::vector<eString> splitLines(const eString &text);
