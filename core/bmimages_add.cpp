// Installing an image file. Runs inside the GUI host only: it logs through
// the host's debug log and ends by asking the host to quit, so it is kept
// out of the library that the boot menu links.
#include "bmimages.h"

#include "atomicfile.h"
#include "detached.h"
#include "edebug.h"
#include "ezap.h"
#include "freespace.h"
#include "imagecontents.h"
#include "imagedirs.h"
#include "imagefile.h"
#include "imagename.h"
#include "mediumpath.h"
#include "partcopy.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char templatePath[] = "/share/tuxbox/enigma/templates/instimg.tmp";
const char installerPath[] = "/tmp/instimg.sh";
const char noRestartMarker[] = "/var/etc/.dont_restart_enigma";
const long long minimumFreeKiB = 20000;

bool writable(const eString &path) {
    return access(path.c_str(), W_OK) == 0;
}

void touch(const char *path) {
    // Made anew: whatever stood there (a link into the flash, a pipe) is
    // replaced, never opened.
    unlink(path);
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
}

// Whether what the unpack writes fits into the free space and what the
// image it replaces gives back. A squashfs part the reader does not know
// leaves only the fixed minimum.
int checkContents(const eString &imageFile, const eString &device, const eString &target) {
    long long freeBytes = 0, blockSize = 0;
    freeSpaceBytes(device, freeBytes, blockSize);
    long long needed = 0;
    int contents = checkImageContents(imageFile, blockSize, needed);
    if (contents == contentsUnsafe) return bmimages::addUnsafeImage;
    if (contents != contentsSafe) return bmimages::addNotAnImage;
    if (needed < 0) {
        eDebug("[VAZURODUVAD] unpackImage: the squashfs part cannot be read here, its size is "
               "not known");
        return bmimages::addStarted;
    }
    long long room = freeBytes + bytesHeld(Medium(device), target);
    eDebug("[VAZURODUVAD] unpackImage: the unpacked image needs %lld KiB, %lld KiB can be had",
           needed / 1024, room / 1024);
    return needed <= room ? bmimages::addStarted : bmimages::addTooBig;
}

// Whether something stands under the target's name on the medium; false
// too when the way there leaves the medium (nothing there is ours to
// remove).
bool occupied(const eString &device, const eString &target, bool &offMedium) {
    Medium medium(device);
    MediumEntry entry;
    offMedium = false;
    if (medium.find(target, false, entry) != 0) {
        offMedium = errno != ENOENT;
        return false;
    }
    struct stat st;
    return fstatat(entry.dir.get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

int bmimages::add(eString imageFile, eString imageName, eString device) {
    eString target = device + "/fwpro/" + imageName;
    eDebug("[VAZURODUVAD] unpackImage: installation device = %s, image file = %s, image dir = %s",
           device.c_str(), imageFile.c_str(), target.c_str());

    long long freeKiB = 0;
    freeSpaceKiB(device, freeKiB);
    eDebug("[VAZURODUVAD] unpackImage: free space on device = %lld", freeKiB);
    if (freeKiB < minimumFreeKiB) return addNoSpace;
    if (!writable(device)) return addReadOnly;

    // Every refusal comes before anything is removed: a bad name would make
    // the target the "fwpro" directory itself or a path outside it, and a
    // file that is no image, that would write outside its folder or that
    // cannot fit would cost the image it was meant to replace.
    if (!validImageName(imageName)) return addNoTarget;
    if (!isImageFile(imageFile)) return addNotAnImage;
    int contents = checkContents(imageFile, device, target);
    if (contents != addStarted) return contents;

    // An image of that name is replaced when it may be written; nothing is
    // removed that the way to it leads off the medium.
    bool offMedium = false;
    if (occupied(device, target, offMedium) &&
        (!writable(target) || discardImage(target, device) != 0))
        return addNoTarget;
    if (offMedium || makeImageDir(device, imageName) != 0) return addNoTarget;

    // From here on a failure takes back what this call made: the lists must
    // offer no part files (their names hold ".IMG") and no empty image. The
    // image file itself stays until the installer has the image whole.
    eString squashfs = device + "/squashfs.img", cramfs = device + "/cramfs.img";
    auto undo = [&](int result) {
        unlink(noRestartMarker);
        unlink(squashfs.c_str());
        unlink(cramfs.c_str());
        rmdir(target.c_str());
        flushDirectory(device + "/fwpro");
        flushDirectory(device);
        return result;
    };
    if (copyPart(imageFile, imagefile::squashfsOffset, imagefile::squashfsSize, squashfs,
                 [this](int percent) { copying.emit("squashfs", percent); }) != 0)
        return undo(addSquashfsFailed);
    if (copyPart(imageFile, imagefile::cramfsOffset, imagefile::cramfsSize, cramfs,
                 [this](int percent) { copying.emit("cramfs", percent); }) != 0)
        return undo(addCramfsFailed);

    // The copy replaces whatever an earlier run left there: a stale
    // installer must never be the one that starts.
    if (copyFile(templatePath, installerPath, 0755) != 0) {
        eDebug("[VAZURODUVAD] unpackImage: cannot copy %s", templatePath);
        unlink(installerPath);
        return undo(addNoInstaller);
    }
    touch(noRestartMarker);
    // The parts' names on the medium before the installer may count on them.
    flushDirectory(device);
    // Started directly with its arguments: no name or path meets a shell.
    // The installer removes the image file once the image is whole.
    if (startDetached({installerPath, target, cramfs, squashfs, imageFile}) != 0) {
        eDebug("[VAZURODUVAD] unpackImage: cannot start %s", installerPath);
        return undo(addNoInstaller);
    }
    eZap::getInstance()->getMainloop()->quit(2);
    return addStarted;
}
