// Installing an image file. Runs inside the GUI host only: it logs through
// the host's debug log and ends by asking the host to quit, so it is kept
// out of the library that the boot menu links.
#include "bmimages.h"

#include "atomicfile.h"
#include "decompress.h"
#include "detached.h"
#include "edebug.h"
#include "ezap.h"
#include "freespace.h"
#include "imagecontents.h"
#include "imagedirs.h"
#include "imagefile.h"
#include "imagename.h"
#include "installlayout.h"
#include "installwork.h"
#include "mediumpath.h"
#include "mediumprobe.h"
#include "partcopy.h"
#include "removetree.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char templatePath[] = "/share/tuxbox/enigma/templates/instimg.tmp";
// The program the installer script unpacks with: in the flash, beside what
// the plug-in installs there.
const char unpackTool[] = "/var/bin/imgunpack";
const char installerPath[] = "/tmp/instimg.sh";
const char noRestartMarker[] = "/var/etc/.dont_restart_enigma";
const long long minimumFreeKiB = 20000;
// The installer's log is a few lines.
const unsigned long long logBytes = 4096;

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

// Whether the firmware has what the installer runs: the template a plain
// file, the unpack program a plain file that may be executed. Without them
// the host would quit for an installation that can only fail.
bool installerTools() {
    struct stat st;
    bool ok = true;
    if (stat(templatePath, &st) != 0 || !S_ISREG(st.st_mode)) {
        eDebug("[VAZURODUVAD] unpackImage: the firmware has no installer template %s",
               templatePath);
        ok = false;
    }
    if (stat(unpackTool, &st) != 0 || !S_ISREG(st.st_mode) || access(unpackTool, X_OK) != 0) {
        eDebug("[VAZURODUVAD] unpackImage: the firmware has no %s that can be run", unpackTool);
        ok = false;
    }
    return ok;
}

// What the installation writes besides the unpacked image: its work folder
// with its lock and the log's draft and, where no image of the name
// stands, the empty folder for it.
Room workRoom(const FsLayout &layout, const eString &workName, const eString &imageName,
              bool placeholder) {
    FolderNames work, fwpro;
    for (const char *name :
         {installlayout::cramfsPart, installlayout::squashfsPart, installlayout::newRoot,
          installlayout::oldRoot, installlayout::lock, installlayout::logDraft})
        work.add(strlen(name));
    Room room = folderRoom(layout, work);
    room.add(fileRoom(layout, 0, 0));
    room.add(fileRoom(layout, logBytes, logBytes));
    if (placeholder) room.add(folderRoom(layout, FolderNames()));
    // The folder that holds both may take a block more for their names.
    fwpro.add(workName.size());
    fwpro.add(imageName.size());
    room.add(folderRoom(layout, fwpro));
    return room;
}

// Whether the contents are safe and fit into `free`, with `extra` for what
// is written besides the unpack. A squashfs part the reader does not know
// leaves only the fixed minimum and `extra`.
int checkContents(const ImagePart &cramfs, const ImagePart &squashfs, const FsLayout &layout,
                  const Room &free, const Room &extra, bool logged, MediumNeeds *needs = nullptr,
                  std::string *clashAt = nullptr) {
    Room unpack;
    bool known = false;
    int contents = checkImageContents(cramfs, squashfs, layout, unpack, known, needs, clashAt);
    if (contents == contentsUnsafe) return bmimages::addUnsafeImage;
    if (contents != contentsSafe) return bmimages::addNotAnImage;
    Room needed = unpack;
    needed.add(extra);
    if (logged && !known)
        eDebug("[VAZURODUVAD] unpackImage: the squashfs part cannot be read here, its size is "
               "not known");
    else if (logged)
        eDebug("[VAZURODUVAD] unpackImage: the unpacked image needs %llu KiB, %llu KiB can be had",
               needed.bytes / 1024, free.bytes / 1024);
    if (logged && needed.inodes > free.inodes)
        eDebug("[VAZURODUVAD] unpackImage: %llu files and folders, room for %llu", needed.inodes,
               free.inodes);
    return needed.bytes <= free.bytes && needed.inodes <= free.inodes ? bmimages::addStarted
                                                                      : bmimages::addTooBig;
}

// What stands under the target's name: nothing (false), or something that
// may be replaced once the new image is whole. `refused` is set when the
// way there leaves the medium, when it may not be written, or when it
// holds a mount, which the image's removal after the swap would stop at.
bool occupied(const Medium &medium, const eString &target, bool &refused) {
    MediumEntry entry;
    refused = false;
    if (medium.find(target, false, entry) != 0) {
        refused = errno != ENOENT;
        return false;
    }
    struct stat st;
    if (fstatat(entry.dir.get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    bool otherMount = false;
    bytesHeldAt(entry.dir.get(), entry.name, otherMount);
    refused = !writable(target) || otherMount;
    return true;
}

// Makes a part's copy in the work folder, anew, and fills it from the
// image file. Returns the descriptor that wrote it (open for reading too),
// or -1.
int copyPartInto(int work, const char *name, const ImagePart &from, long long size,
                 const std::function<void(int)> &progress) {
    Fd part(openat(work, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!part.valid() || copyPart(from.fd, from.offset, size, part.get(), progress) != 0) return -1;
    return part.release();
}

ImagePart wholeFile(int fd) {
    struct stat st;
    return {fd, 0, fstat(fd, &st) == 0 ? (long long)st.st_size : 0};
}

// The refusals that need nothing of the image file: the medium's room and
// lock, the name, and the firmware's installer.
int checkRequest(const eString &device, const eString &imageName) {
    long long freeKiB = 0;
    freeSpaceKiB(device, freeKiB);
    eDebug("[VAZURODUVAD] unpackImage: free space on device = %lld", freeKiB);
    if (freeKiB < minimumFreeKiB) return bmimages::addNoSpace;
    if (!writable(device)) return bmimages::addReadOnly;
    // A bad name would make the target the "fwpro" directory itself or a
    // path outside it.
    if (!validImageName(imageName) || isWorkFolder(imageName.c_str())) return bmimages::addNoTarget;
    if (!installerTools()) return bmimages::addNoInstaller;
    return bmimages::addStarted;
}

// The image file's two parts, and whether the box can unpack them. A
// compressor whose library the box lacks is said apart from a part that
// cannot be read: the firmware's builder can add the library.
int readImage(int image, ImagePart &cramfs, ImagePart &squashfs, eString &missingCompressor) {
    if (image < 0 || !imageParts(image, cramfs, squashfs) || !isImageFile(cramfs, squashfs))
        return bmimages::addNotAnImage;
    const int compressor = squashfsCompressor(squashfs.fd, squashfs.offset, squashfs.bytes);
    if (knownCompressor(compressor) && !compressorAvailable(compressor)) {
        missingCompressor = compressorName(compressor);
        eDebug("[VAZURODUVAD] unpackImage: the squashfs part is packed with %s, and the box lacks "
               "%s",
               compressorName(compressor), compressorLibrary(compressor));
        return bmimages::addNoDecompressor;
    }
    return bmimages::addStarted;
}

// The room: the image as the medium's file system stores it, the parts'
// copies and the work folder. An image of the same name stays until the
// new one is whole, so it gives nothing back meanwhile. Fills `needs` with
// what the medium must be able to hold, and `clashAt` where parts that do
// not merge clash.
int checkRoom(const Medium &medium, const ImagePart &cramfs, const ImagePart &squashfs,
              const eString &workName, const eString &imageName, bool placeholder,
              MediumNeeds &needs, std::string &clashAt) {
    MediumEntry fwpro;
    Fd there;
    if (medium.find("fwpro", true, fwpro) == 0)
        there.reset(openat(fwpro.dir.get(), fwpro.name.c_str(),
                           O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    FsLayout layout;
    Room free;
    if (!freeRoomAt(there.valid() ? there.get() : medium.root.get(), layout, free))
        return bmimages::addNoSpace;
    Room extra = workRoom(layout, workName, imageName, placeholder);
    extra.add(fileRoom(layout, cramfs.bytes, cramfs.bytes));
    extra.add(fileRoom(layout, squashfs.bytes, squashfs.bytes));
    if (!there.valid()) extra.add(folderRoom(layout, FolderNames()));
    return checkContents(cramfs, squashfs, layout, free, extra, true, &needs, &clashAt);
}

// What the installation makes on the medium before the installer takes
// over: the work folder with the parts' copies and, where no image of the
// name stands, the empty image folder. Until the hand-over a failure takes
// it all back (`takeBack`); an image of the name stays as it was, and so
// does the image file until the installer has the new image whole.
struct WorkFolder {
    eString name;
    eString imageName;
    Fd fwpro;
    Fd work;
    Fd lock; // handed on to the installer, who holds it to the end
    bool madePlaceholder = false;
    Fd cramfsCopy;
    Fd squashfsCopy;

    // Made fresh, beside the image folder, on the same file system; then
    // tried for what the image holds: what the medium cannot hold there,
    // the unpack could only fail on.
    int make(const Medium &medium, bool placeholder, const MediumNeeds &needs) {
        fwpro.reset(openImagesFolder(medium));
        if (!fwpro.valid()) return bmimages::addNoTarget;
        // A fresh name and the lock from the start: no leftover of an
        // earlier installation stands in the way, and no one clears this
        // one while it is used.
        // What a failure here made is not known to be this installation's
        // alone: the leftovers' clearing takes it.
        InstallWork made;
        if (makeInstallWork(fwpro.get(), imageName, made) != 0) return bmimages::addNoTarget;
        name = made.name;
        work = std::move(made.dir);
        lock = std::move(made.lock);
        if (placeholder) {
            Fd made(makeFolderAt(fwpro.get(), imageName, 0777));
            madePlaceholder = made.valid();
            if (!madePlaceholder) return takeBack(bmimages::addNoTarget);
        }
        if (flushFolderAt(fwpro.get()) != 0) return takeBack(bmimages::addNoTarget);
        eString lacking;
        int probed = probeMedium(work.get(), needs, lacking);
        if (probed == probeLacks) {
            eDebug("[VAZURODUVAD] unpackImage: the medium cannot hold %s, which the image holds",
                   lacking.c_str());
            return takeBack(bmimages::addMediumCannotHold);
        }
        if (probed != probeHeld) return takeBack(bmimages::addNoTarget);
        return bmimages::addStarted;
    }

    int copyParts(const ImagePart &cramfs, const ImagePart &squashfs,
                  sigc::signal<void(eString, int)> &copying) {
        squashfsCopy.reset(copyPartInto(work.get(), installlayout::squashfsPart, squashfs,
                                        imagefile::squashfsSize,
                                        [&](int percent) { copying.emit("squashfs", percent); }));
        if (!squashfsCopy.valid()) return takeBack(bmimages::addSquashfsFailed);
        cramfsCopy.reset(copyPartInto(work.get(), installlayout::cramfsPart, cramfs,
                                      imagefile::cramfsSize,
                                      [&](int percent) { copying.emit("cramfs", percent); }));
        if (!cramfsCopy.valid()) return takeBack(bmimages::addCramfsFailed);
        return bmimages::addStarted;
    }

    // What is handed over is what was checked: the copies are checked again
    // through the descriptors that wrote them, and must fit into what is
    // free now that they are written. Then their names are flushed, before
    // the installer may count on them.
    int checkCopies() {
        const ImagePart cramfsPart = wholeFile(cramfsCopy.get());
        const ImagePart squashfsPart = wholeFile(squashfsCopy.get());
        FsLayout layout;
        Room free;
        if (!isImageFile(cramfsPart, squashfsPart)) return takeBack(bmimages::addImageChanged);
        if (!freeRoomAt(work.get(), layout, free)) return takeBack(bmimages::addNoSpace);
        int contents = checkContents(cramfsPart, squashfsPart, layout, free, Room(), false);
        if (contents == bmimages::addTooBig) return takeBack(bmimages::addTooBig);
        if (contents != bmimages::addStarted) return takeBack(bmimages::addImageChanged);
        if (flushFolderAt(work.get()) != 0) return takeBack(bmimages::addSquashfsFailed);
        return bmimages::addStarted;
    }

    // The installer, copied anew (a stale one must never be the one that
    // starts), started directly with its arguments: no name or path meets a
    // shell. Its unpack removes the image file once the image is whole, if
    // it still is the file cut here (`image`, by device and inode). The
    // work folder's lock is its standard input: held without a gap until
    // the installation is over.
    int handOver(const eString &device, const eString &target, const eString &imageFile,
                 int image) {
        struct stat st;
        if (fstat(image, &st) != 0) return takeBack(bmimages::addImageChanged);
        const eString identity = std::to_string((unsigned long long)st.st_dev) + ":" +
                                 std::to_string((unsigned long long)st.st_ino);
        if (copyFile(templatePath, installerPath, 0755) != 0) {
            eDebug("[VAZURODUVAD] unpackImage: cannot copy %s", templatePath);
            unlink(installerPath);
            return takeBack(bmimages::addNoInstaller);
        }
        touch(noRestartMarker);
        const eString workPath = device + "/fwpro/" + name;
        if (startDetached({installerPath, target, workPath + "/" + installlayout::cramfsPart,
                           workPath + "/" + installlayout::squashfsPart, imageName, imageFile,
                           identity},
                          lock.get()) != 0) {
            eDebug("[VAZURODUVAD] unpackImage: cannot start %s", installerPath);
            return takeBack(bmimages::addNoInstaller);
        }
        return bmimages::addStarted;
    }

    int takeBack(int result) {
        unlink(noRestartMarker);
        if (!name.empty()) removeTreeAt(fwpro.get(), name);
        if (madePlaceholder) unlinkat(fwpro.get(), imageName.c_str(), AT_REMOVEDIR);
        flushFolderAt(fwpro.get());
        return result;
    }
};

} // namespace

int bmimages::add(eString imageFile, eString imageName, eString device) {
    missingCompressor = "";
    clashAt = "";
    eString target = device + "/fwpro/" + imageName;
    eDebug("[VAZURODUVAD] unpackImage: installation device = %s, image file = %s, image dir = %s",
           device.c_str(), imageFile.c_str(), target.c_str());

    // Every refusal comes before anything is changed.
    int result = checkRequest(device, imageName);
    if (result != addStarted) return result;
    // What cut installations left goes first (an image moved aside for its
    // replacement goes back), so that what is checked below is the medium
    // as the installation will find it.
    clearInstallLeftovers(device);
    Medium medium(device);
    // The image file is opened once: the checks and the copies read what
    // this descriptor holds, whatever is put under its name meanwhile.
    Fd image(medium.openFile(imageFile));
    ImagePart cramfs, squashfs;
    result = readImage(image.get(), cramfs, squashfs, missingCompressor);
    if (result != addStarted) return result;
    bool refused = false;
    const bool placeholder = !occupied(medium, target, refused);
    if (refused) return addNoTarget;
    WorkFolder work;
    work.imageName = imageName;
    MediumNeeds needs;
    const eString workName =
        eString(installWorkPrefix) + imageName + "." + eString(installlayout::tokenLength, 'x');
    result = checkRoom(medium, cramfs, squashfs, workName, imageName, placeholder, needs, clashAt);
    if (result != addStarted) return result;

    // Each step below takes back what the work folder holds when it fails.
    if ((result = work.make(medium, placeholder, needs)) != addStarted ||
        (result = work.copyParts(cramfs, squashfs, copying)) != addStarted ||
        (result = work.checkCopies()) != addStarted ||
        (result = work.handOver(device, target, imageFile, image.get())) != addStarted)
        return result;
    eZap::getInstance()->getMainloop()->quit(2);
    return addStarted;
}
