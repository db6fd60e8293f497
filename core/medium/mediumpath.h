// Finding and opening what lies on the medium without ever leaving it: a
// stick anyone can write may hold links that lead into the flash.
#pragma once

#include "estring.h"
#include "fd.h"
#include "resolvepath.h"

#include <sys/types.h>

// One place on the medium (see PathEntry).
struct MediumEntry : PathEntry {};

// The medium mounted at `mountPoint` (as the configuration names it; a
// trailing slash does not matter). The mount point itself is the box's
// own: it is opened as it is. Everything below it is resolved by
// PathResolver: a link is followed only while where it leads stays below
// the mount point (an absolute target must name the mount point as given
// here), ".." never climbs above it and must reach the folder the walk came
// from, and at most 40 links are followed.
class Medium {
  public:
    explicit Medium(const eString &mountPoint);

    bool opened() const { return root.valid(); }

    // `path`, absolute (then it must lie below the mount point) or relative
    // to the mount point, as a folder and a name. With `followLast` a link
    // as the last name is followed too; without it the entry names the
    // link itself (unless a trailing "/" asks for the folder it leads to).
    // The last name need not exist; every folder before it
    // must. Returns 0, or -1 with errno set: EXDEV when the path or a link
    // on its way leads off the medium, ELOOP after too many links, ENOENT
    // or ENOTDIR when a folder on the way is missing or no folder.
    int find(const eString &path, bool followLast, MediumEntry &out) const;

    // Opens what `path` leads to (links followed as find() does) with
    // `flags`, to which O_NOFOLLOW, O_CLOEXEC and O_NOCTTY are added.
    // Returns the descriptor or -1.
    int open(const eString &path, int flags, mode_t mode = 0) const;

    // Opens `path` for reading when it leads to a regular file on the
    // medium: a named pipe or a device is never opened (see mediumfile.h).
    // Returns the descriptor (blocking reads) or -1.
    int openFile(const eString &path) const;

    // The mount point as given, without trailing slashes ("" for "/").
    eString mountPoint;
    Fd root;
};

// Opens for reading the regular file at `path`, a path the box's own
// settings give. One that lies below one of the box's media (boxpath::media)
// is opened as Medium::openFile opens it, so that a link there is followed
// only while it stays on that medium; any other as openRegularFile. Returns
// the descriptor or -1.
int openBoxFile(const eString &path);
