// PNG pictures for the menu's background: a quick signature test, the size
// query and the decoder into plain 8-bit RGB triplets.
#pragma once

#include <cstddef>

// The largest picture file read. The decoder takes pictures of up to 4 MiB
// of RGB (see pngfile.cpp), four times the 720 x 576 screen; such a picture
// saved with an alpha channel and no compression at all is 5.4 MiB. Any
// larger file holds more than a picture the box can show (padding, chunks
// nobody reads), and reading it from a slow stick would hold up the boot.
constexpr size_t pngFileLimit = 6u << 20;

// Results of getPngSize and loadPng: 0 done, 1 the file cannot be opened,
// 2 it cannot be decoded (not a readable PNG, not 3 bytes per pixel, a
// picture larger than the box can hold, or a file over pngFileLimit).

// 1 when bytes 2 to 4 of the file are "PNG", else 0.
int isPng(const char *path);

// The picture's size in pixels; width and height are written only on 0.
int getPngSize(const char *path, int *width, int *height);

// Decodes the picture into `rgb`, rows top-down, 3 bytes per pixel. The
// size is the file's own; `width` x `height` is the caller's buffer size in
// pixels, and a picture that would not fit into it is refused with 2.
int loadPng(const char *path, unsigned char *rgb, int width, int height);

// The same for a regular file already open (see mediumpath.h), read from its
// start whatever its offset; the descriptor stays open. `name` is for
// messages.
int isPngAt(int fd);
int getPngSizeAt(int fd, int *width, int *height);
int loadPngAt(int fd, unsigned char *rgb, int width, int height, const char *name);
