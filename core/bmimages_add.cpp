// Installing an image file. Runs inside the GUI host only: it logs through
// the host's debug log and ends by asking the host to quit, so it is kept
// out of the library that the boot menu links.
#include "bmimages.h"

#include "detached.h"
#include "atomicfile.h"
#include "edebug.h"
#include "ezap.h"
#include "freespace.h"
#include "imagedirs.h"
#include "imagefile.h"
#include "imagename.h"
#include "partcopy.h"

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

// "mkdir DIR --mode=777 --parents": the parents as the umask has them, the
// directory itself with mode 777. Only a directory made here gets that mode:
// one that was already there (a link to some other directory, say) keeps
// its own, and the writable test that follows decides about it.
void makeTarget(const eString &dir) {
    for (size_t slash = dir.find('/', 1); slash != std::string::npos;
         slash = dir.find('/', slash + 1))
        mkdir(dir.substr(0, slash).c_str(), 0777);
    if (mkdir(dir.c_str(), 0777) == 0) chmod(dir.c_str(), 0777);
}

void touch(const char *path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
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

    // Both refusals come before anything is removed: a bad name would make
    // the target the "fwpro" directory itself or a path outside it, and a
    // file that is no image would cost the image it was meant to replace.
    if (!validImageName(imageName)) return addNoTarget;
    if (!isImageFile(imageFile)) return addNotAnImage;

    if (writable(target) && discardImage(target, device) != 0) return addNoTarget;
    makeTarget(target);
    if (!writable(target)) return addNoTarget;

    eString squashfs = device + "/squashfs.img";
    unlink(squashfs.c_str());
    if (copyPart(imageFile, imagefile::squashfsOffset, imagefile::squashfsSize, squashfs,
                 [this](int percent) { copying.emit("squashfs", percent); }) != 0)
        return addSquashfsFailed;

    eString cramfs = device + "/cramfs.img";
    unlink(cramfs.c_str());
    if (copyPart(imageFile, imagefile::cramfsOffset, imagefile::cramfsSize, cramfs,
                 [this](int percent) { copying.emit("cramfs", percent); }) != 0)
        return addCramfsFailed;

    copyFile(templatePath, installerPath, 0755);
    touch(noRestartMarker);
    // Started directly with its arguments: no name or path meets a shell.
    if (startDetached({installerPath, target, cramfs, squashfs}) != 0) {
        eDebug("[VAZURODUVAD] unpackImage: cannot start %s", installerPath);
        // Without an installer the image file is all there is: keep it, and
        // leave neither an empty image nor a marker that holds the host.
        unlink(noRestartMarker);
        unlink(squashfs.c_str());
        unlink(cramfs.c_str());
        rmdir(target.c_str());
        return addNoInstaller;
    }
    // The installer reads only the two parts, so the file can go now: once
    // the parts' names are on the medium too (their data is already).
    flushDirectory(device);
    unlink(imageFile.c_str());
    eZap::getInstance()->getMainloop()->quit(2);
    return addStarted;
}
