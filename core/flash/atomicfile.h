// Replacing a file on flash so that a power cut leaves the old file or the
// new one, never a torn one.
#pragma once

#include "estring.h"

#include <cstddef>

// Writes the bytes to a temporary file beside `path`, flushes it to the
// medium, gives it `mode` and renames it over `path`, then flushes the
// directory. Returns 0, or -1 when anything failed: before the rename no
// temporary file is left behind and `path` is untouched; a failed flush of
// the folder after it leaves the new file that a power cut may undo.
int replaceFile(const eString &path, const eString &bytes, unsigned mode);

// As replaceFile, for the entry `name` of the folder open as `dir` (an
// O_PATH descriptor will do): whatever stands under the name (a link, a
// named pipe) is replaced, never opened, and the temporary file is made in
// that folder only. Temporary files an earlier cut left there go first.
int replaceFileAt(int dir, const eString &name, const eString &bytes, unsigned mode);

// The file that a replacement of `path` must go to, so that a symbolic link
// stays a link and its target gets the new bytes: `path` itself when it is
// a regular file or missing, the final target of a link when that is a
// regular file. "" when there is something else (a directory, a device, a
// named pipe, a dangling or looping link): that is not ours to replace.
eString replacementTarget(const eString &path);

// True when `path` is a regular file holding exactly these bytes.
bool fileHolds(const eString &path, const eString &bytes);

// Removes the temporary files that a power cut during an earlier
// replaceFile(path, ...) may have left beside `path`: on a small flash
// partition they must not pile up.
void removeStaleReplacements(const eString &path);

// Makes the directory's changes (new names, renames, removals) survive a
// power cut; without it they live in the page cache only. Returns 0, or -1
// when the folder cannot be opened or flushed.
int flushDirectory(const eString &dir);

// The same for the folder open as `dir` (an O_PATH descriptor will do).
int flushFolderAt(int dir);

// Makes a rename between the folders open as `first` and `second` last,
// flushing `first` first: a cut between the two flushes leaves the entry
// named where `first` says. The folder it went to comes first where the
// entry must survive (a cut in between then leaves it under both names,
// never under neither); the folder it left comes first where it is being
// discarded. One flush when both are the same folder. Returns 0, or -1
// when either cannot be flushed.
int flushRenameAt(int first, int second);

// The folder that holds `path`: "/" for a path at the root, "." for a bare
// name.
eString directoryOf(const eString &path);

// Writes all n bytes to the descriptor, going on after interruptions and
// short writes. False on the first error.
bool writeAll(int fd, const char *p, size_t n);
