// The folder an installation builds its image in, and what a cut
// installation leaves behind. The unpack builds the new image in the work
// folder's "root" (in "fwpro", the same file system as the image folder
// "fwpro/NAME", so that it moves into place in one rename) and swaps it in
// only when it is whole: the image it replaces is moved into the work
// folder for that moment and removed with it afterwards. Nothing else of
// the medium is touched. The names are those of installlayout.h.
//
// A work folder in use carries a lock (an open file description's lock on
// its "lock" file, which network file systems carry to the other boxes
// that share the medium): it is taken when the folder is made, handed on
// with the descriptor to the installer and its program, and goes with the
// last of them, or with a power cut. Nobody clears a locked work folder.
#pragma once

#include "estring.h"
#include "fd.h"

// The prefix of the work folders' names in "fwpro"; the catalogue leaves
// them out.
extern const char installWorkPrefix[];

// The image a work folder's name belongs to: the name between the prefix
// and the token. A name without a token (an earlier version's work folder)
// belongs to the name after the prefix. "" when it is no work folder's.
eString imageOfWork(const eString &workName);

// A work folder made for one installation, and the lock it holds.
struct InstallWork {
    eString name; // in "fwpro"
    Fd dir;
    Fd lock; // holds the lock; hand it on to keep it
};

// Makes a work folder of a fresh name for the image `name` in the folder
// open as `fwpro`, with its lock file made and locked, and checks that
// both are still the ones made once locked. Returns 0, or -1 with errno
// set (what was made before the failure is left for the leftovers'
// clearing).
int makeInstallWork(int fwpro, const eString &name, InstallWork &out);

// Takes the lock of the work folder open as `work` for its installer:
// through `handed` when that descriptor is the folder's lock file as its
// maker handed it on (holding the lock already, or taking it now), else
// through a descriptor of its own. Returns the descriptor that holds it
// (`handed` or a new one), or -1: errno EAGAIN when someone else holds it.
int lockInstallWork(int work, int handed);

enum {
    leftoversCleared = 0,    // nothing is left (work folders in use stay)
    leftoversKept = -1,      // a leftover could not be removed: it stays aside
    leftoversUnreadable = -2 // the medium or its "fwpro" cannot be opened or listed
};

// Clears what cut installations left in the "fwpro" folder of the medium
// mounted at `medium`: an image that was moved aside for its replacement
// goes back under its name when no whole replacement stands there, and
// every work folder that no installation holds is removed, with the empty
// folder an installation made for its image and never filled. A work
// folder in use is not touched. Returns leftoversCleared, leftoversKept
// when something could not be cleared (it stays, never in the catalogue,
// never in the way of an installation: on a medium anyone may write, that
// is what a damaged file system shows, whose entries answer EIO, EUCLEAN
// or ESTALE), or leftoversUnreadable when nothing could be looked at (no
// medium, or a "fwpro" that leads off it).
int clearInstallLeftovers(const eString &medium);

// The same for the work folder `workName` in the folder open as `fwpro`
// alone, whose lock the caller holds: what an installation that failed
// leaves.
int clearInstallWork(int fwpro, const eString &workName);

// As clearInstallWork, when an installation is about to use the work
// folder again: the image moved aside goes back as above, but the work
// folder stays with what the installation was handed (its part files), and
// so does the empty folder waiting for the image; only the half-made
// "root" and what was moved aside go. Returns 0, or -1 when something
// could not be cleared or the work folder is no folder.
int reuseInstallWork(int fwpro, const eString &workName);

// Swaps the finished "root" of the work folder open as `work` (in the
// folder open as `fwpro`) in under `name` in "fwpro": in one exchange of
// the two names where the file system has it and `exchange` allows it,
// else the image there (or the empty folder waiting for it) goes to the
// work folder's "old" first. Each rename is flushed in both folders. What
// stood under the name before ends in the work folder, for
// removeInstallWork. Returns 0 once the new image stands there and is
// flushed; -1 otherwise, with what stood there before put back as far as
// the medium lets it, and `why` saying what failed.
int putImageInPlace(int fwpro, int work, const eString &name, eString &why, bool exchange = true);

// Whether `name` in the folder open as `dir` is still the file or folder
// open as `fd` (the same device and inode), not something put there since.
bool stillNamed(int dir, const char *name, int fd);

// Removes the work folder `workName` in the folder open as `fwpro`, with
// all it holds, and flushes "fwpro". Returns 0 or -1.
int removeInstallWork(int fwpro, const eString &workName);
