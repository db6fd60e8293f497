// Unpacking an image file's two parts, merged, into an empty folder: the
// installer's work while the GUI host is down. Every name is checked as it
// is written, so a part swapped after the plug-in's check still writes
// nothing outside the folder.
#pragma once

#include <functional>
#include <string>

// Called as file data is written: the bytes written so far, of `total`
// for both parts.
using UnpackProgress = std::function<void(unsigned long long done, unsigned long long total)>;

enum {
    unpackDone = 0,
    unpackUnreadable = -1,  // a part this reader does not know, or damaged
    unpackUnsafe = -2,      // a name or link that would lead outside the folder
    unpackWriteFailed = -3, // the medium refused a write (full, read-only, no links)
    unpackTooLarge = -4,    // more entries or bytes than any real image holds
};

// Unpacks the squashfs part held by `squashfsFd` and the cramfs part held by
// `cramfsFd` (each a whole part file, read through the descriptor only)
// into the empty folder open as `intoDir`, the cramfs part's entries over
// the squashfs part's. Every entry is made with the *at() calls below
// `intoDir` and no link is ever followed. On failure `why` gets one line in
// plain words; what was written stays for the caller to remove with the
// folder. Returns a code from above.
int unpackImage(int cramfsFd, int squashfsFd, int intoDir, const UnpackProgress &progress,
                std::string &why);
