#include "removetree.h"

#include "atomicfile.h"
#include "entrystatus.h"
#include "folderlisting.h"
#include "mediumfile.h"
#include "mediumpath.h"
#include "treedepth.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// One folder on the way down: its name in the folder above, who that folder
// is (to check the way back up), and the names in it that could not go.
struct Level {
    eString name;
    dev_t parentDevice;
    ino_t parentInode;
    std::set<eString> stuck;
};

// A name in the folder open as `dir` that nothing holds: a count kept for
// the whole walk, so each name is asked for once.
eString freeName(int dir, unsigned long &counter) {
    for (;;) {
        eString name = ".removing-" + std::to_string(counter++);
        struct stat st;
        // Any other failure fails the rename as well.
        if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return name;
    }
}

// Empties the folder open as `sub` by removing what is not a folder and
// moving its folders up into `dir`, the folder that holds it, without
// entering them. Returns true when anything was moved.
bool moveUp(int sub, int dir, dev_t treeDevice, unsigned long &counter) {
    DIR *d = listingAt(sub);
    if (!d) return false;
    bool moved = false;
    while (dirent *entry = readdir(d)) {
        const char *name = entry->d_name;
        struct statx stx;
        if (isSelfOrParent(name) || !entryStatus(dirfd(d), name, stx)) continue;
        if (!S_ISDIR(stx.stx_mode)) {
            unlinkat(dirfd(d), name, 0);
            continue;
        }
        // A mount point stays where it is, and with it the folder that
        // holds it.
        if (mountRoot(stx, treeDevice)) continue;
        if (renameat(dirfd(d), name, dir, freeName(dir, counter).c_str()) == 0) moved = true;
    }
    closedir(d);
    return moved;
}

// Works on the folder open as `at` until it holds only what cannot go.
// Returns 1 after opening the subfolder `down` into `at` (to be emptied
// first), 0 when the folder is done, -1 when it cannot even be listed. On
// the deepest level kept (`deepest`), subfolders are not entered but
// emptied into `at`; `moved` says whether that brought anything new.
int clearFolder(Fd &at, Level &level, dev_t treeDevice, bool deepest, unsigned long &counter,
                bool &moved, eString &down) {
    DIR *dir = listingAt(at.get());
    if (!dir) return -1;
    int result = 0;
    while (dirent *entry = readdir(dir)) {
        const char *name = entry->d_name;
        if (isSelfOrParent(name) || level.stuck.count(name)) continue;
        struct statx stx;
        if (!entryStatus(dirfd(dir), name, stx)) {
            if (errno != ENOENT) level.stuck.insert(name);
            continue;
        }
        if (!S_ISDIR(stx.stx_mode)) {
            if (unlinkat(dirfd(dir), name, 0) != 0 && errno != ENOENT) level.stuck.insert(name);
            continue;
        }
        Fd sub(mountRoot(stx, treeDevice)
                   ? -1
                   : openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!sub.valid() || !sameFile(sub.get(), stx)) {
            level.stuck.insert(name);
            continue;
        }
        if (deepest) {
            if (moveUp(sub.get(), dirfd(dir), treeDevice, counter)) moved = true;
            if (unlinkat(dirfd(dir), name, AT_REMOVEDIR) != 0 && errno != ENOENT)
                level.stuck.insert(name);
            continue;
        }
        at = std::move(sub);
        down = name;
        result = 1;
        break;
    }
    closedir(dir);
    return result;
}

// Empties the folder open as `top`; false when anything is left in it. Only
// the folder worked on is held open: the way back up is "..", checked
// against the folder the walk came from. At most removalKeptLevels are remembered.
bool emptyTree(Fd at, dev_t treeDevice) {
    std::vector<Level> levels(1);
    levels.reserve(removalKeptLevels);
    unsigned long counter = 0;
    for (;;) {
        struct stat current;
        if (fstat(at.get(), &current) != 0) return false;
        eString down;
        bool moved = false;
        int step = clearFolder(at, levels.back(), treeDevice, levels.size() == removalKeptLevels,
                               counter, moved, down);
        if (step < 0) return false;
        if (step > 0) {
            levels.push_back(Level{down, current.st_dev, current.st_ino, {}});
            continue;
        }
        // What was moved up may not have been listed yet.
        if (moved) continue;
        if (levels.size() == 1) return levels.back().stuck.empty();
        Level done = std::move(levels.back());
        levels.pop_back();
        Fd up(openat(at.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st;
        // Moved away meanwhile: the way up no longer leads where it came
        // from, and nothing there is ours to remove.
        if (!up.valid() || fstat(up.get(), &st) != 0 || st.st_dev != done.parentDevice ||
            st.st_ino != done.parentInode)
            return false;
        at = std::move(up);
        if (!done.stuck.empty() || unlinkat(at.get(), done.name.c_str(), AT_REMOVEDIR) != 0)
            levels.back().stuck.insert(done.name);
    }
}

} // namespace

int removeTreeAt(int dir, const eString &name) {
    if (name.empty() || isSelfOrParent(name.c_str())) return -1;
    struct statx top;
    if (!entryStatus(dir, name.c_str(), top)) return errno == ENOENT ? 0 : -1;
    if (!S_ISDIR(top.stx_mode)) return unlinkat(dir, name.c_str(), 0) == 0 ? 0 : -1;
    struct stat parent;
    // The directory itself must not be a mount point either.
    if (fstat(dir, &parent) != 0 || mountRoot(top, parent.st_dev)) return -1;
    Fd fd(openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid() || !sameFile(fd.get(), top)) return -1;
    if (!emptyTree(std::move(fd), deviceOf(top))) return -1;
    return unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : -1;
}

int removeTree(const eString &path) {
    if (path.empty()) return -1;
    size_t slash = path.rfind('/');
    eString name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    Fd dir(open(directoryOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return errno == ENOENT ? 0 : -1;
    return removeTreeAt(dir.get(), name);
}
