// Reading a folder's listing through a descriptor without losing the
// descriptor when the listing cannot be had.
#pragma once

#include <dirent.h>

// The listing of the folder open as `fd`, which then belongs to it (closed
// with closedir). Unlike fdopendir, `fd` is closed when the listing cannot
// be made, so that a caller handing over a fresh descriptor leaks none.
// nullptr for a negative `fd` or a failure.
DIR *listingOf(int fd);

// The listing of the folder `dir` itself, read through a descriptor of its
// own (`dir` may be an O_PATH descriptor and stays open).
DIR *listingAt(int dir);
