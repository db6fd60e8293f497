#include "imagedirs.h"

#include "atomicfile.h"
#include "folderlisting.h"
#include "freespace.h"
#include "imagename.h"
#include "installwork.h"
#include "mediumpath.h"
#include "removetree.h"
#include "treecopy.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// An image to be removed is renamed to this first, at the medium's top,
// outside "image" and "fwpro", whose every folder is an image (see
// isWorkFolder() for when it must stand in one of them).
const char discardFolder[] = ".discarded-image";
// A copy to another file system is made under this name there.
const char movingFolder[] = ".moving-image";

bool sameDevice(int a, int b) {
    struct stat sa, sb;
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev;
}

// The folder that a work folder for the file system of `folder` stands in:
// the medium's top when it is that file system (the common case), else
// `folder` itself, a scanned folder mounted of its own, whose work folders
// the catalogue then leaves out.
int workPlace(const Medium &medium, int folder) {
    return sameDevice(medium.root.get(), folder) ? medium.root.get() : folder;
}

// Removes the work folders named `prefix` (and `prefix` + "-N") in `dir`
// that a cut or a failed removal left: they hold nothing anyone offers.
// False when one could not go.
bool clearWorkFolders(int dir, const char *prefix) {
    DIR *list = listingAt(dir);
    if (!list) return false;
    std::vector<eString> found;
    while (dirent *e = readdir(list))
        if (strncmp(e->d_name, prefix, strlen(prefix)) == 0) found.push_back(e->d_name);
    closedir(list);
    bool all = true;
    for (const eString &name : found)
        if (removeTreeAt(dir, name) != 0) all = false;
    return all;
}

// A free name for a work folder in `dir`: `prefix` itself, or, while one
// that could not be removed stands there, `prefix` + "-N".
eString freeWorkName(int dir, const char *prefix) {
    struct stat st;
    for (int n = 0; n < 100; ++n) {
        eString name = prefix;
        if (n > 0) name += "-" + std::to_string(n);
        if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
            return name;
    }
    return eString();
}

// What discardEntry() did.
enum { discarded = 0, keptAside = 1, notMoved = -1 };

// Takes the entry out of the catalogue in one rename, to a work folder on
// its own file system, and empties it there. Returns `discarded` when it is
// gone; `keptAside` when it is out of the catalogue but could not be
// removed whole (what is left stays in the work folder, where nothing
// offers it) or the move aside may not last; `notMoved` when it is still
// where it was.
int discardEntry(const Medium &medium, const MediumEntry &entry) {
    int place = workPlace(medium, entry.dir.get());
    // What a cut left of an earlier removal goes first; what cannot go (a
    // mount inside it, say) stays and the next free name is used.
    clearWorkFolders(place, discardFolder);
    const eString aside = freeWorkName(place, discardFolder);
    if (aside.empty()) return notMoved;
    if (renameat(entry.dir.get(), entry.name.c_str(), place, aside.c_str()) != 0) return notMoved;
    bool whole = flushRenameAt(entry.dir.get(), place) == 0;
    whole = removeTreeAt(place, aside) == 0 && whole;
    whole = flushFolderAt(place) == 0 && whole;
    return whole ? discarded : keptAside;
}

// Opens the folder `name` of `dir`, made (mode 777, flushed) when missing.
int openOrMakeFolder(int dir, const eString &name) {
    Fd folder(openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.valid() || errno != ENOENT) return folder.release();
    folder.reset(makeFolderAt(dir, name, 0777));
    if (folder.valid() && flushFolderAt(dir) != 0) return -1;
    return folder.release();
}

// The target of a rename as a folder and a name, the folder made when it
// is missing (a medium without "fwpro" yet).
int findTarget(const Medium &medium, const eString &to, MediumEntry &target) {
    if (medium.find(to, false, target) == 0) return 0;
    if (errno != ENOENT) return -1;
    MediumEntry folder;
    const size_t slash = to.rfind('/');
    if (slash == std::string::npos || medium.find(to.substr(0, slash), true, folder) != 0)
        return -1;
    Fd made(openOrMakeFolder(folder.dir.get(), folder.name));
    if (!made.valid()) return -1;
    return medium.find(to, false, target);
}

bool exists(const MediumEntry &entry) {
    struct stat st;
    return fstatat(entry.dir.get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// As "mv" across file systems: copied whole into a work folder on the
// target's file system, flushed, renamed into place, flushed, and only then
// the source removed. A cut leaves the image under its old name, or under
// both: never half of it where anything offers it.
int moveAcross(const Medium &medium, const MediumEntry &source, const MediumEntry &target) {
    int place = workPlace(medium, target.dir.get());
    if (!clearWorkFolders(place, movingFolder)) return -1;
    // A copy that cannot fit would fill the target's file system first.
    FsLayout layout;
    Room free, needed;
    if (!freeRoomAt(place, layout, free) ||
        copyRoomAt(source.dir.get(), source.name, layout, needed) != 0 ||
        needed.bytes > free.bytes || needed.inodes > free.inodes)
        return -1;
    if (copyTreeAt(source.dir.get(), source.name, place, movingFolder) != 0 ||
        flushFolderAt(place) != 0) {
        removeTreeAt(place, movingFolder);
        return -1;
    }
    if (exists(target) ||
        renameat(place, movingFolder, target.dir.get(), target.name.c_str()) != 0) {
        removeTreeAt(place, movingFolder);
        return -1;
    }
    // The source goes only once the copy is named for good, and the copy
    // goes again when the source cannot be moved out of the catalogue: one
    // image, never the same one listed twice.
    if (flushRenameAt(place, target.dir.get()) != 0 || discardEntry(medium, source) == notMoved) {
        if (renameat(target.dir.get(), target.name.c_str(), place, movingFolder) == 0) {
            flushRenameAt(target.dir.get(), place);
            removeTreeAt(place, movingFolder);
        }
        return -1;
    }
    // The image is whole under its new name: that is what the user asked.
    // A source that cannot be removed whole is out of the catalogue anyway.
    return 0;
}

bool plainName(const eString &name) {
    return !name.empty() && name != "." && name != "..";
}

} // namespace

bool isWorkFolder(const char *name) {
    return strncmp(name, discardFolder, strlen(discardFolder)) == 0 ||
           strncmp(name, movingFolder, strlen(movingFolder)) == 0 ||
           strncmp(name, installWorkPrefix, strlen(installWorkPrefix)) == 0;
}

int renameImage(const eString &from, const eString &to, const eString &medium) {
    Medium on(medium);
    MediumEntry source, target;
    if (from.empty() || to.empty() || on.find(from, false, source) != 0 ||
        !plainName(source.name) || findTarget(on, to, target) != 0 || !plainName(target.name) ||
        isWorkFolder(target.name.c_str()))
        return -1;
    // What a cut left of an earlier removal of the source goes first.
    clearWorkFolders(workPlace(on, source.dir.get()), discardFolder);
    if (!exists(source) || exists(target)) return -1;
    if (renameat(source.dir.get(), source.name.c_str(), target.dir.get(), target.name.c_str()) == 0)
        return flushRenameAt(source.dir.get(), target.dir.get());
    return errno == EXDEV ? moveAcross(on, source, target) : -1;
}

int discardImage(const eString &location, const eString &medium) {
    if (location.empty() || medium.empty()) return -1;
    Medium on(medium);
    MediumEntry image;
    if (!on.opened()) return -1;
    // What a cut left of an earlier removal goes first, image or none.
    clearWorkFolders(on.root.get(), discardFolder);
    if (on.find(location, false, image) != 0) return errno == ENOENT ? 0 : -1;
    if (!plainName(image.name)) return -1;
    if (!exists(image)) return errno == ENOENT ? 0 : -1;
    return discardEntry(on, image) == discarded ? 0 : -1;
}

int makeImageDir(const eString &medium, const eString &name) {
    if (!validImageName(name) || isWorkFolder(name.c_str())) return -1;
    Medium on(medium);
    Fd folder(openImagesFolder(on));
    if (!folder.valid()) return -1;
    Fd image(makeFolderAt(folder.get(), name, 0777));
    if (!image.valid() || fsync(image.get()) != 0) return -1;
    return fsync(folder.get()) == 0 ? 0 : -1;
}

int openImagesFolder(const Medium &medium) {
    MediumEntry fwpro;
    if (medium.find("fwpro", true, fwpro) != 0) return -1;
    return openOrMakeFolder(fwpro.dir.get(), fwpro.name);
}

int makeFolderAt(int dir, const eString &name, mode_t mode) {
    if (mkdirat(dir, name.c_str(), mode) != 0) return -1;
    Fd made(openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!made.valid() || fchmod(made.get(), mode) != 0) return -1;
    return made.release();
}
