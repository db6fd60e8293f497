#include "imagedirs.h"

#include "atomicfile.h"
#include "imagename.h"
#include "mediumpath.h"
#include "removetree.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Outside "image" and "fwpro", whose every folder is an image.
const char discardFolder[] = "/.discarded-image";

void flushParents(const eString &a, const eString &b) {
    const eString first = directoryOf(a), second = directoryOf(b);
    flushDirectory(first);
    if (second != first) flushDirectory(second);
}

// Makes the folder `name` in `dir` with exactly `mode` (the umask would
// take bits away) and opens it; -1 when it cannot be made.
int makeFolderAt(int dir, const eString &name, mode_t mode) {
    if (mkdirat(dir, name.c_str(), mode) != 0) return -1;
    Fd made(openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!made.valid() || fchmod(made.get(), mode) != 0) return -1;
    return made.release();
}

// Makes the folders' names last: fsync on a descriptor made with O_PATH
// fails, so the folder is opened again for reading.
void flushFolder(int dir) {
    Fd readable(openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (readable.valid()) fsync(readable.get());
}

} // namespace

int makeImageDir(const eString &medium, const eString &name) {
    if (!validImageName(name)) return -1;
    Medium on(medium);
    MediumEntry fwpro;
    if (on.find("fwpro", true, fwpro) != 0) return -1;
    Fd folder(openat(fwpro.dir.get(), fwpro.name.c_str(),
                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) {
        if (errno != ENOENT) return -1;
        folder.reset(makeFolderAt(fwpro.dir.get(), fwpro.name, 0777));
        if (!folder.valid()) return -1;
        flushFolder(fwpro.dir.get());
    }
    Fd image(makeFolderAt(folder.get(), name, 0777));
    if (!image.valid()) return -1;
    fsync(image.get());
    return fsync(folder.get()) == 0 ? 0 : -1;
}

int renameImage(const eString &from, const eString &to) {
    struct stat st;
    if (from.empty() || to.empty() || lstat(to.c_str(), &st) == 0) return -1;
    if (rename(from.c_str(), to.c_str()) != 0) return -1;
    flushParents(from, to);
    return 0;
}

int discardImage(const eString &location, const eString &medium) {
    if (location.empty() || medium.empty()) return -1;
    // What a power cut left of an earlier removal goes first.
    const eString aside = medium + discardFolder;
    if (removeTree(aside) != 0) return -1;
    struct stat st;
    if (lstat(location.c_str(), &st) != 0) return errno == ENOENT ? 0 : -1;
    if (rename(location.c_str(), aside.c_str()) != 0) {
        // Another file system than the medium's top (an "image" folder
        // mounted of its own, say) cannot take it: removed where it is.
        return errno == EXDEV ? removeTree(location) : -1;
    }
    flushParents(location, aside);
    if (removeTree(aside) == 0) return 0;
    rename(aside.c_str(), location.c_str());
    flushParents(aside, location);
    return -1;
}
