// Copying one part of an image file to a file of its own, in chunks, so that
// the caller can show how far the copy has come.
#pragma once

#include "estring.h"

#include <functional>

// Copies at most `count` bytes from `offset` of `from` into `to`, made anew
// (whatever stood under that name, a link say, is removed first), as "dd bs=1024 skip= count="
// would: a source that ends early gives a shorter copy. `progress` is called with 0 to 100 as the
// copy advances (and at least once, with 100, at the end). Returns 0, or -1 when the source cannot
// be read or the copy cannot be written whole.
int copyPart(const eString &from, long long offset, long long count, const eString &to,
             const std::function<void(int)> &progress);

// The same from the file open as `from` into the file open as `to` (empty,
// open for writing), which is flushed to its medium before this returns.
int copyPart(int from, long long offset, long long count, int to,
             const std::function<void(int)> &progress);

// Copies the whole file `from` to `to`, made anew as copyPart does, with
// exactly the given mode. Returns 0 or -1.
int copyFile(const eString &from, const eString &to, unsigned mode);
