// The firmware image file (".IMG"): a cramfs part and a squashfs part at
// fixed places, cut apart by the installation.
#pragma once

#include "estring.h"

namespace imagefile {
constexpr long long cramfsOffset = 0;
constexpr long long cramfsSize = 1152 * 1024;
constexpr long long squashfsOffset = 1152 * 1024;
constexpr long long squashfsSize = 4992 * 1024;
} // namespace imagefile

// True when the file's first part starts with a cramfs superblock (or has one
// after 512 bytes kept for boot code) and its second part with a squashfs
// superblock (either byte order), and the size each one states fits into
// what this file holds of its part (the older cramfs layout states none). A file that
// fails this cannot be installed, so nothing must be removed for it.
bool isImageFile(const eString &path);
