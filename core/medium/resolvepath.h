// Resolving a path below a root folder one name at a time, with every link
// read before it is followed and every ".." checked against the folder the
// walk came from, so that what a medium or an image holds never leads out.
#pragma once

#include "estring.h"
#include "fd.h"

#include <cstddef>
#include <sys/stat.h>
#include <vector>

// Most links one resolution follows: as many as the kernel follows in one
// lookup.
constexpr int resolveLinkLimit = 40;

// Most names one resolution takes, those of link targets included: a path
// as long as the kernel takes holds at most 2048, and 40 links that each
// lead through hundreds of folders are no image's or stick's doing.
constexpr int resolveNameLimit = 8192;

// The rules of one resolution. The defaults are those of a process chrooted
// at the root.
struct ResolveRules {
    // An absolute path or link target starts again at the root. Otherwise
    // it is a path of the box: it must lead through `rootPath`, the root's
    // own path there (a medium's mount point, compared as text; trailing
    // slashes do not matter), and goes on below the root; any other fails
    // with EXDEV.
    bool absoluteFromRoot = true;
    eString rootPath;
    // ".." in the root stays there, as in a chroot; otherwise it fails with
    // EXDEV.
    bool parentOfRootIsRoot = true;
    // A link as the last name is followed too. A trailing "/" (or "/.")
    // asks for a folder and follows the link whatever this says, as it does
    // of the kernel.
    bool followLast = true;
};

// One place below the root: the folder that holds it, open without access
// rights (O_PATH), and its one name there ("." for the folder itself). Act
// on it with the *at() calls, so that nothing swapped in later is reached.
struct PathEntry {
    Fd dir;
    eString name;
};

// One resolution, taken a name at a time. Each folder on the way is held
// open (O_PATH) and known by its identity (device and inode): ".." must
// reach the folder the walk came from, and when it does not (a folder was
// moved while the walk stood in it) the walk fails with EXDEV instead of
// going wherever the folder now lies.
class PathResolver {
  public:
    // `root` stays the caller's and must stay open while this lives; a
    // relative path begins there.
    PathResolver(int root, const eString &path, const ResolveRules &rules);

    // Takes the next name (the first call only sets out, at the root or
    // where an absolute path leads). Returns 1 while names are left, 0 when
    // the path is resolved and `out` holds it, or -1 with errno set: EXDEV
    // when the path leaves the root or ".." does not reach the folder the
    // walk came from, ELOOP after more than resolveLinkLimit links or
    // resolveNameLimit names, ENAMETOOLONG for a path or link target of
    // PATH_MAX bytes or more, ENOENT or ENOTDIR when a folder on the way is
    // missing or none, ENOENT for an empty link target. The last name need
    // not exist; every folder before it must.
    int step(PathEntry &out);

  private:
    struct DirId {
        dev_t dev;
        ino_t ino;
    };

    int begin();
    int toRoot();
    int up();
    void push(const eString &text);
    int absolute(const eString &text);
    int done(PathEntry &out, const eString &name);
    static bool same(const struct stat &st, const DirId &id) {
        return st.st_dev == id.dev && st.st_ino == id.ino;
    }

    int root;
    eString path;
    ResolveRules rules;
    bool begun = false;
    Fd at;
    DirId rootId{};
    // The folders from below the root down to `at`, whose ".." each must
    // reach the one before.
    std::vector<DirId> trail;
    // The names still to take, the next at the back.
    std::vector<eString> pending;
    // The last name must be a folder.
    bool wantFolder = false;
    int links = 0;
    int names = 0;
};

// The whole resolution of `path` below `root` (see PathResolver). Returns 0
// with `out` set, or -1 with errno set.
int resolvePath(int root, const eString &path, const ResolveRules &rules, PathEntry &out);

// Reads the target of the link open at `linkFd` (O_PATH | O_NOFOLLOW) whole,
// however long, in a buffer grown as needed up to `limit` bytes. Returns 0,
// or -1 with errno set (ENAMETOOLONG for a target of `limit` bytes or more).
int readLinkTarget(int linkFd, eString &target, size_t limit);

// The part of `path` below `mountPoint` ("" for the mount point itself),
// compared as text; false when `path` does not start with the mount point
// followed by "/" or its end.
bool belowMountPoint(const eString &mountPoint, const eString &path, eString &relative);
