// What a start needs of an image, judged on the image file's two parts
// before anything is unpacked: the boot runs "chroot LOCATION ../go", and
// "go" runs the image's /etc/init.d/rcS, so the merged tree must hold it as
// an executable file, found as the chroot finds it.
#pragma once

#include "estring.h"
#include "imagefile.h"

#include <map>
#include <string>

// One entry of the merged tree, as the unpack writes it (the cramfs part's
// over the squashfs part's, see imagecontents.h).
struct MergedEntry {
    char kind = 'd'; // as TreeEntry's
    unsigned mode = 0;
    std::string target; // a link's
};
// By path below the image's folder ("" is the folder itself).
using MergedTree = std::map<std::string, MergedEntry>;

// Reads both parts' trees, names, modes and link targets, into `tree`.
// False when a part cannot be read or the parts do not merge safely: the
// installation refuses those anyway, each with its own reason.
bool readMergedTree(const ImagePart &cramfs, const ImagePart &squashfs, MergedTree &tree);

// The entry `path` names inside the image, looked up as a process chrooted
// in its folder would: an absolute link starts again at the image's top,
// ".." there stays there, at most as many links as the kernel follows. Set
// into `found` with its path; false when nothing is there.
bool findInImage(const MergedTree &tree, const std::string &path, std::string &found);

struct StartNeed;

// Whether the tree holds what `need` (the menu's table of what a start
// needs, startable.h) asks for, each path found as above: an executable
// file, or a folder.
bool treeHasStartNeed(const MergedTree &tree, const StartNeed &need);

// The need the check before an installation asks for: /etc/init.d/rcS.
bool hasStartScript(const MergedTree &tree);

enum { startUnknown = -1, startMissing = 0, startFound = 1 };

// The same for the image file at `imageFile` (a regular file, never waited
// on): startFound, startMissing, or startUnknown when it cannot be read.
int imageFileHasStartScript(const eString &imageFile);
