#include "imagedirs.h"

#include "atomicfile.h"
#include "removetree.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace {

// Outside "image" and "fwpro", whose every folder is an image.
const char discardFolder[] = "/.discarded-image";

void flushParents(const eString &a, const eString &b) {
    const eString first = directoryOf(a), second = directoryOf(b);
    flushDirectory(first);
    if (second != first) flushDirectory(second);
}

} // namespace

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
