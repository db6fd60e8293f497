// The firmware image file (".IMG"): a cramfs part and a squashfs part at
// fixed places, cut apart by the installation.
#pragma once

#include "estring.h"

#include <cstddef>

namespace imagefile {
constexpr long long cramfsOffset = 0;
constexpr long long cramfsSize = 1152 * 1024;
constexpr long long squashfsOffset = 1152 * 1024;
constexpr long long squashfsSize = 4992 * 1024;
} // namespace imagefile

// One part of an image: the open file that holds it, where the part starts
// in it and how many of the part's bytes the file holds. The installation
// reads the image file and later its own copies of the parts through these.
struct ImagePart {
    int fd = -1;
    long long offset = 0;
    long long bytes = 0;
};

// The two parts of the image file open as `fd`, at their fixed places and as
// far as the file holds them. False when the file cannot be looked at.
bool imageParts(int fd, ImagePart &cramfs, ImagePart &squashfs);

// True when the cramfs part starts with a cramfs superblock (or has one
// after 512 bytes kept for boot code) and the squashfs part with a squashfs
// superblock (either byte order), and the size each one states fits into
// what is held of its part (the older cramfs layout states none). An image
// that fails this cannot be installed, so nothing must be changed for it.
bool isImageFile(const ImagePart &cramfs, const ImagePart &squashfs);

// The same for the image file open as `fd`, and for the regular file at
// `path` (never a named pipe or a device).
bool isImageFile(int fd);
bool isImageFile(const eString &path);

// Finds the superblock of the cramfs part that starts at `partOffset` of the
// open file `fd`, which holds `room` bytes of it: at the part's start or
// after 512 bytes kept for boot code ("mkfs.cramfs -p"), its magic number in
// either byte order (`big` tells which) and its signature. Reads the
// superblock's first `n` bytes into `sb` and returns where it lies in the
// part (0 or 512), or -1 when there is none.
long long findCramfsSuperblock(int fd, long long partOffset, long long room, unsigned char *sb,
                               size_t n, bool &big);
