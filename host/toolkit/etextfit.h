// How a text fits the widget that shows it: lines broken between words for
// labels and message boxes, and the part of a long line a field shows.
#pragma once

#include "estring.h"

#include <cstddef>
#include <vector>

// The lines of `text` in a box `width` pixels wide at font size `size` (0:
// the skin's), at most `maxLines` of them. A line feed ends a line; a line
// too long is broken before the word that would reach the edge, and the
// blanks there are dropped; a word wider than the box is broken between
// characters.
std::vector<eString> wrapText(const eString &text, int width, int size = 0,
                              size_t maxLines = size_t(-1));
// Where the longest end of text[0, end) that one line `width` pixels wide
// shows whole begins: 0 when all of it fits.
size_t fittingStart(const eString &text, size_t end, int width, int size = 0);
