// Whether an image file's contents may be unpacked into an image folder, and
// how much room the unpack takes, judged before anything is removed for it.
#pragma once

#include "estring.h"
#include "imagetree.h"

enum {
    contentsSafe = 0,
    contentsUnsafe = -1,     // a name or link that would lead outside the image folder
    contentsUnreadable = -2, // a part whose tables cannot be read: no image to install
};

// The installer unpacks each part into a fresh folder, then moves the
// cramfs part's entries over the squashfs part's. True when that never
// goes through a link or a file: no entry of one part lies below a path
// that the other part holds as anything but a directory, and no path is a
// directory in one part and something else in the other.
bool mergeIsSafe(const std::vector<TreeEntry> &squashfs, const std::vector<TreeEntry> &cramfs);

// What the unpack writes on a medium with blocks of `blockSize` bytes: each
// file rounded up to whole blocks, one block for every other entry.
long long unpackedBytes(const std::vector<TreeEntry> &entries, long long blockSize);

// Reads both parts of `imageFile` (a regular file, never waited on) and
// checks their names and their merge. `needed` becomes the bytes the parts
// and the unpack take on the medium, or -1 when the squashfs part is of a
// kind the reader does not know (the installer's unpack tool may: it is no
// reason to refuse, and the installer checks names and links itself).
int checkImageContents(const eString &imageFile, long long blockSize, long long &needed);
