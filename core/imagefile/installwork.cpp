#include "installwork.h"

#include "atomicfile.h"
#include "folderlisting.h"
#include "imagedirs.h"
#include "imagename.h"
#include "mediumfile.h"
#include "mediumpath.h"
#include "removetree.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

const char installWorkPrefix[] = ".installing-image.";

namespace {

// In the work folder: the image being unpacked, and the one it replaces
// while the two change places.
const char newRoot[] = "root";
const char oldRoot[] = "old";
// The old installer's work folders and the log it writes first, at the
// medium's top.
const char legacyPrefix[] = ".instimg.";

enum Kind { missing, emptyFolder, folder, other, unknown };

Kind kindOf(int dir, const char *name) {
    struct stat st;
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? missing : unknown;
    if (!S_ISDIR(st.st_mode)) return other;
    DIR *list = listingOf(openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!list) return unknown;
    Kind kind = emptyFolder;
    while (dirent *e = readdir(list)) {
        if (!isSelfOrParent(e->d_name)) {
            kind = folder;
            break;
        }
    }
    closedir(list);
    return kind;
}

// The image moved aside for a replacement that never got there goes back
// under its name: when nothing stands there, or only the empty folder that
// waits for an image. False when it could not.
bool putOldBack(int fwpro, int work, const eString &name) {
    // Only a folder was ever moved aside: a link there leads who knows
    // where and goes with the work folder.
    Kind aside = kindOf(work, oldRoot);
    if (aside == missing || aside == other) return true;
    if (aside == unknown) return false;
    Kind there = kindOf(fwpro, name.c_str());
    if (there == emptyFolder) {
        if (unlinkat(fwpro, name.c_str(), AT_REMOVEDIR) != 0) return false;
        there = missing;
    }
    if (there != missing) return there == folder || there == other;
    if (renameat(work, oldRoot, fwpro, name.c_str()) != 0) return false;
    return flushRenameAt(fwpro, work) == 0;
}

// The names in `dir` that start with `prefix`; false when it cannot be
// listed.
bool namesStarting(int dir, const char *prefix, std::vector<eString> &found) {
    DIR *list = listingAt(dir);
    if (!list) return false;
    while (dirent *e = readdir(list))
        if (strncmp(e->d_name, prefix, strlen(prefix)) == 0) found.push_back(e->d_name);
    closedir(list);
    return true;
}

// Clears one work folder of "fwpro" that no installation uses any more.
bool clearWork(int fwpro, const eString &workName) {
    const eString name = workName.substr(strlen(installWorkPrefix));
    // A name no installation could have made has no image to put back.
    bool image = validImageName(name) && !isWorkFolder(name.c_str());
    bool ok = true;
    if (image && kindOf(fwpro, workName.c_str()) != other) {
        Fd work(openat(fwpro, workName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (work.valid()) {
            if (!putOldBack(fwpro, work.get(), name)) return false;
        } else if (errno != ENOENT) {
            return false;
        }
        // The folder an installation made for its image holds nothing to
        // start once its work folder is gone: it goes first, so that a cut
        // here leaves the work folder that says so.
        if (kindOf(fwpro, name.c_str()) == emptyFolder) {
            ok = unlinkat(fwpro, name.c_str(), AT_REMOVEDIR) == 0 && flushFolderAt(fwpro) == 0;
        }
    }
    if (removeTreeAt(fwpro, workName) != 0) return false;
    return flushFolderAt(fwpro) == 0 && ok;
}

bool exchangeRefused(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

int failed(eString &why, const char *what) {
    why = eString(what) + ": " + strerror(errno);
    return -1;
}

} // namespace

eString installWorkName(const eString &name) {
    return installWorkPrefix + name;
}

int clearInstallLeftovers(const eString &medium) {
    Medium on(medium);
    if (!on.opened()) return -1;
    // The old installer's folders and half-written logs hold nothing
    // anyone offers.
    std::vector<eString> legacy;
    bool all = namesStarting(on.root.get(), legacyPrefix, legacy);
    for (const eString &name : legacy)
        if (removeTreeAt(on.root.get(), name) != 0) all = false;
    if (!legacy.empty() && flushFolderAt(on.root.get()) != 0) all = false;
    MediumEntry fwproEntry;
    if (on.find("fwpro", true, fwproEntry) != 0) return errno == ENOENT && all ? 0 : -1;
    Fd fwpro(openat(fwproEntry.dir.get(), fwproEntry.name.c_str(),
                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fwpro.valid()) return errno == ENOENT && all ? 0 : -1;
    std::vector<eString> works;
    if (!namesStarting(fwpro.get(), installWorkPrefix, works)) return -1;
    for (const eString &work : works)
        if (!clearWork(fwpro.get(), work)) all = false;
    return all ? 0 : -1;
}

int clearInstallWork(int fwpro, const eString &name) {
    return clearWork(fwpro, installWorkName(name)) ? 0 : -1;
}

int reuseInstallWork(int fwpro, const eString &name) {
    const eString workName = installWorkName(name);
    Fd work(openat(fwpro, workName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!work.valid()) return -1;
    if (!putOldBack(fwpro, work.get(), name)) return -1;
    bool gone = removeTreeAt(work.get(), newRoot) == 0 && removeTreeAt(work.get(), oldRoot) == 0;
    return flushFolderAt(work.get()) == 0 && gone ? 0 : -1;
}

int putImageInPlace(int fwpro, const eString &name, eString &why, bool exchange) {
    const eString workName = installWorkName(name);
    const char *target = name.c_str();
    Fd work(openat(fwpro, workName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!work.valid()) return failed(why, "the work folder cannot be opened");
    struct stat st;
    if (fstatat(work.get(), newRoot, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) {
        why = "the unpacked image is not in the work folder";
        return -1;
    }
    Kind there = kindOf(fwpro, target);
    if (there == other || there == unknown) {
        why = "what stands under the image's name is no folder";
        return -1;
    }

    if (there == missing) {
        if (renameat(work.get(), newRoot, fwpro, target) != 0)
            return failed(why, "the image cannot be moved into place");
        if (flushRenameAt(fwpro, work.get()) == 0) return 0;
        failed(why, "the medium does not confirm the image in place");
        if (renameat(fwpro, target, work.get(), newRoot) == 0) flushRenameAt(work.get(), fwpro);
        return -1;
    }

    if (exchange) {
        if (renameat2(work.get(), newRoot, fwpro, target, RENAME_EXCHANGE) == 0) {
            // Both folders changed at once: "fwpro" first, so that a cut
            // never leaves the new image named only in the work folder.
            if (flushRenameAt(fwpro, work.get()) == 0) return 0;
            failed(why, "the medium does not confirm the image in place");
            if (renameat2(work.get(), newRoot, fwpro, target, RENAME_EXCHANGE) == 0)
                flushRenameAt(fwpro, work.get());
            return -1;
        }
        if (!exchangeRefused(errno)) return failed(why, "the image cannot be moved into place");
    }

    // Two renames, where the file system cannot exchange names (ext2,
    // FAT): a cut between them leaves the old image in the work folder,
    // and the name empty, which the recovery puts right.
    if (kindOf(work.get(), oldRoot) != missing) {
        why = "the work folder still holds an image moved aside";
        return -1;
    }
    if (renameat(fwpro, target, work.get(), oldRoot) != 0)
        return failed(why, "the image in place cannot be moved aside");
    if (flushRenameAt(work.get(), fwpro) != 0) {
        failed(why, "the medium does not confirm the image moved aside");
    } else if (renameat(work.get(), newRoot, fwpro, target) != 0) {
        failed(why, "the image cannot be moved into place");
    } else if (flushRenameAt(fwpro, work.get()) != 0) {
        failed(why, "the medium does not confirm the image in place");
        if (renameat(fwpro, target, work.get(), newRoot) == 0) flushRenameAt(work.get(), fwpro);
    } else {
        return 0;
    }
    // The image moved aside goes back; if even that fails, the recovery
    // finds it in the work folder.
    if (renameat(work.get(), oldRoot, fwpro, target) == 0) flushRenameAt(fwpro, work.get());
    return -1;
}

int removeInstallWork(int fwpro, const eString &name) {
    if (removeTreeAt(fwpro, installWorkName(name)) != 0) return -1;
    return flushFolderAt(fwpro);
}
