#include "mediumprobe.h"

#include "fd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

const char linkProbe[] = "probe-link", nodeProbe[] = "probe-node", fileProbe[] = "probe-file",
           folderProbe[] = "probe-folder";

// The errors a file system gives for what it cannot hold at all, as
// against a medium that is full or failing.
bool refusedKind(int err) {
    return err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EINVAL;
}

const char *kindName(unsigned type) {
    switch (type) {
    case S_IFLNK:
        return "symbolic links";
    case S_IFCHR:
    case S_IFBLK:
        return "device files";
    case S_IFIFO:
        return "named pipes";
    default:
        return "sockets";
    }
}

int makeNode(int dir, unsigned type) {
    if (type == S_IFLNK) return symlinkat(fileProbe, dir, linkProbe) == 0 ? 0 : -1;
    // A device is never opened: its number only needs to be one a real
    // device has (the null device), not one a file system reads as special.
    dev_t device = type == S_IFCHR || type == S_IFBLK ? makedev(1, 3) : 0;
    return mknodat(dir, nodeProbe, mode_t(type | 0600), device) == 0 ? 0 : -1;
}

// Gives the probe open as `fd` each owner and reads it back; `refused` is
// false when the call failed for another reason than the medium's.
bool holdsOwners(int fd, const std::set<std::pair<unsigned, unsigned>> &owners, bool &refused) {
    for (const auto &owner : owners) {
        struct stat st;
        if (fchown(fd, uid_t(owner.first), gid_t(owner.second)) != 0) {
            refused = refusedKind(errno);
            return false;
        }
        if (fstat(fd, &st) != 0 || st.st_uid != owner.first || st.st_gid != owner.second) {
            refused = true;
            return false;
        }
    }
    return true;
}

// Sets each mode on the probe open as `fd` and reads it back.
bool holdsModes(int fd, const std::set<unsigned> &modes, unsigned &refused) {
    for (unsigned mode : modes) {
        struct stat st;
        if (fchmod(fd, mode_t(mode)) != 0 || fstat(fd, &st) != 0 || (st.st_mode & 07777) != mode) {
            refused = mode;
            return false;
        }
    }
    return true;
}

std::string octal(unsigned mode) {
    char text[8];
    snprintf(text, sizeof text, "%04o", mode);
    return text;
}

} // namespace

void MediumNeeds::add(const EntryTraits &traits) {
    owners.insert(traits.owners.begin(), traits.owners.end());
    for (unsigned mode : traits.modes) {
        const unsigned type = mode & S_IFMT;
        if (type == S_IFREG)
            fileModes.insert(mode & 07777);
        else if (type == S_IFDIR)
            folderModes.insert(mode & 07777);
        else if (type)
            types.insert(type);
    }
}

int probeMedium(int dir, const MediumNeeds &needs, std::string &lacking) {
    lacking.clear();
    for (unsigned type : needs.types) {
        const char *name = type == S_IFLNK ? linkProbe : nodeProbe;
        if (makeNode(dir, type) != 0) {
            if (!refusedKind(errno)) return probeFailed;
            lacking = kindName(type);
            return probeLacks;
        }
        if (unlinkat(dir, name, 0) != 0) return probeFailed;
    }
    // The unpack sets owners only as root, and before the modes: a new
    // owner clears the set-id bits.
    const bool owners = geteuid() == 0 && !needs.owners.empty();
    if (owners || !needs.fileModes.empty()) {
        Fd file(openat(dir, fileProbe, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file.valid()) return probeFailed;
        bool ownerRefused = false;
        const bool ownersHeld = !owners || holdsOwners(file.get(), needs.owners, ownerRefused);
        unsigned refused = 0;
        const bool held = ownersHeld && holdsModes(file.get(), needs.fileModes, refused);
        file.reset(-1);
        if (unlinkat(dir, fileProbe, 0) != 0) return probeFailed;
        if (!ownersHeld && !ownerRefused) return probeFailed;
        if (!ownersHeld) {
            lacking = "the owners of files";
            return probeLacks;
        }
        if (!held) {
            lacking = "the file mode " + octal(refused);
            return probeLacks;
        }
    }
    if (!needs.folderModes.empty()) {
        if (mkdirat(dir, folderProbe, 0700) != 0) return probeFailed;
        Fd folder(openat(dir, folderProbe, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        unsigned refused = 0;
        const bool held = folder.valid() && holdsModes(folder.get(), needs.folderModes, refused);
        const bool opened = folder.valid();
        folder.reset(-1);
        if (unlinkat(dir, folderProbe, AT_REMOVEDIR) != 0 || !opened) return probeFailed;
        if (!held) {
            lacking = "the folder mode " + octal(refused);
            return probeLacks;
        }
    }
    return probeHeld;
}
