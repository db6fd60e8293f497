// Opening files that anyone may have put on the medium (or that a path in
// the configuration names) without hanging or being led elsewhere: the boot
// menu runs before anything else, with no one there to help.
#pragma once

// Opens `path` for reading when it is a regular file: never a named pipe, a
// device or a socket, whose open or read could wait forever or never end.
// The file is looked at before the open, so a device is not even opened,
// and the opened file is looked at again, so nothing swapped in between
// gets through. Links are followed: what counts is the file they lead to.
// Returns the descriptor (blocking reads, closed on exec), or -1 with errno
// set (EINVAL for a file that is not regular).
int openRegularFile(const char *path);

// The same for `name` in the folder `dir` (AT_FDCWD or a descriptor, as
// O_PATH), where a link counts as no regular file: what a walk below a root
// found (see PathResolver) is opened as it was found.
int openRegularAt(int dir, const char *name);

// True when `path` is a regular file that may be read, as openRegularFile
// would open it; learnt from its status and permissions, without opening it.
bool isReadableRegularFile(const char *path);

// True when the name can stand in one line of a text file: no line feed
// and no carriage return. A directory or skin on the medium whose name
// fails this is not offered, so that it can never be remembered in the
// configuration, where it would become lines of its own.
bool fitsOneLine(const char *name);

// True for "." and "..", the entries every directory lists for itself and
// its parent.
bool isSelfOrParent(const char *name);
