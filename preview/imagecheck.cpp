#include "imagecheck.h"

#include "addresults.h"
#include "bmimages.h"
#include "decompress.h"
#include "fd.h"
#include "freespace.h"
#include "imagecontents.h"
#include "imagefile.h"
#include "imagelayout.h"
#include "imageunpack.h"
#include "mediumfile.h"
#include "mediumpath.h"
#include "partcopy.h"
#include "removetree.h"
#include "startable.h"
#include "startprograms.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The plug-in's two checks of an image file, called as the plug-in calls
// them, in one place.
struct PluginVerdict {
    bool image = false;
    int contents = contentsUnreadable;
    long long needed = -1;
};

PluginVerdict pluginChecks(const eString &path, long long blockSize) {
    PluginVerdict v;
    v.image = isImageFile(path);
    if (v.image) v.contents = checkImageContents(path, blockSize, v.needed);
    return v;
}

class Report {
  public:
    explicit Report(std::vector<Finding> &out) : out(out) {}
    void note(const std::string &text) { out.push_back({Finding::note, text}); }
    void warn(const std::string &text) { out.push_back({Finding::warning, text}); }
    int fault(const std::string &text) {
        out.push_back({Finding::fault, text});
        return 1;
    }

  private:
    std::vector<Finding> &out;
};

std::string folderOf(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// False only when the file's cramfs part states a checksum its bytes
// disagree with: damage the tables alone may not show.
bool cramfsChecksumIntact(const std::string &path) {
    Fd fd(openRegularFile(path.c_str()));
    ImagePart cramfs, squashfs;
    return !fd.valid() || !imageParts(fd.get(), cramfs, squashfs) ||
           cramfsChecksumAgrees(fd.get(), cramfs.offset, cramfs.bytes);
}

// Which part holds a name the installer must not unpack, or where the parts
// do not merge, for the message; true for the latter.
bool explainUnsafe(const std::string &path, Report &report) {
    int fd = openRegularFile(path.c_str());
    if (fd < 0) return false;
    struct stat st;
    std::vector<TreeEntry> cramfs, squashfs;
    int c = treeCorrupt, s = treeCorrupt;
    if (fstat(fd, &st) == 0) {
        using namespace imagefile;
        long long squashfsBytesInFile = st.st_size - squashfsOffset;
        c = readCramfsTree(fd, cramfsOffset, st.st_size < cramfsSize ? st.st_size : cramfsSize,
                           cramfs);
        s = readSquashfsTree(
            fd, squashfsOffset,
            squashfsBytesInFile < squashfsSize ? squashfsBytesInFile : squashfsSize, squashfs);
    }
    close(fd);
    if (c == treeUnsafe)
        report.fault("the cramfs part holds a name the installer must not unpack (empty, \".\", "
                     "\"..\", with \"/\" or a line feed, or twice in one folder)");
    if (s == treeUnsafe)
        report.fault("the squashfs part holds a name the installer must not unpack (empty, "
                     "\".\", \"..\", with \"/\" or a line feed, or twice in one folder)");
    if (c == treeRead && s == treeRead && !mergeIsSafe(squashfs, cramfs)) {
        report.fault(mergeConflict(squashfs, cramfs));
        return true;
    }
    return false;
}

// The end of a fault the plug-in refuses the file for, with its code.
std::string refused(int code) {
    return ": the plug-in refuses it (" + addResultCode(code) + ")";
}

// The plug-in's checks: the file's layout, its names and the room it needs.
int checkAsPlugin(const std::string &path, Report &report) {
    int fd = openRegularFile(path.c_str());
    if (fd < 0)
        return report.fault(std::string("cannot be read as a regular file: ") + strerror(errno));
    ImageLayout layout;
    bool read = readImageLayout(fd, layout);
    const int compressor =
        squashfsCompressor(fd, imagefile::squashfsOffset, imagefile::squashfsSize);
    close(fd);
    if (!read) return report.fault("cannot be read");

    std::vector<std::string> faults, warnings;
    describeLayout(layout, faults, warnings);
    if (layout.cramfs.found)
        report.note("cramfs part: " + groupedNumber(layout.cramfs.stated) + " bytes, " +
                    (layout.cramfs.bigEndian ? "big" : "little") + "-endian");
    if (layout.squashfs.found)
        report.note("squashfs part: " + groupedNumber(layout.squashfs.stated) + " bytes, format " +
                    std::to_string(layout.squashfs.major) + ", " +
                    (layout.squashfs.bigEndian ? "big" : "little") + "-endian");
    for (const std::string &w : warnings)
        report.warn(w);
    // The plug-in and the installer open this library only when an image
    // needs it: a firmware may lack it.
    if (const char *library = compressorLibrary(compressor))
        report.note(std::string("squashfs part packed with ") + compressorName(compressor) +
                    ": the box's firmware needs " + library + " to install it (else " +
                    addResultCode(bmimages::addNoDecompressor) + ")");

    // The room is counted in the blocks of the file system the image lies on.
    long long blockSize = 4096;
    FsLayout fsLayout;
    Room freeRoom;
    Fd folder(open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid() && freeRoomAt(folder.get(), fsLayout, freeRoom) && fsLayout.blockSize > 0)
        blockSize = (long long)fsLayout.blockSize;
    PluginVerdict verdict = pluginChecks(path, blockSize);
    if (!verdict.image) {
        for (const std::string &f : faults)
            report.fault(f);
        return report.fault("not an image file" + refused(bmimages::addNotAnImage));
    }
    if (verdict.contents == contentsUnsafe) {
        if (explainUnsafe(path, report))
            return report.fault("the parts do not fit together" +
                                refused(bmimages::addUnsafeImage));
        return report.fault("names or links that would lead outside the image folder" +
                            refused(bmimages::addUnsafeImage));
    }
    if (verdict.contents != contentsSafe && !cramfsChecksumIntact(path))
        return report.fault("the cramfs part's checksum does not match its bytes: the file was "
                            "damaged on its way (copy it again, or make it again); the plug-in "
                            "refuses it (" +
                            addResultCode(bmimages::addNotAnImage) + ")");
    if (verdict.contents != contentsSafe)
        return report.fault("a part's tables cannot be read" + refused(bmimages::addNotAnImage));
    if (verdict.needed < 0)
        report.warn("the squashfs part is of a kind the plug-in cannot read: it cannot tell the "
                    "room the image needs");
    else
        report.note("needs " + groupedNumber((verdict.needed + 1023) / 1024) +
                    " KiB on a medium with blocks of " + groupedNumber(blockSize) +
                    " bytes, the part files included");
    return 0;
}

// The image's parts as the plug-in cuts them, unpacked and merged by the
// installer's code into `into`.
int unpackAsInstaller(const std::string &path, const std::string &work, const std::string &into,
                      Report &report) {
    using namespace imagefile;
    eString cramfsPart = work + "/cramfs.img", squashfsPart = work + "/squashfs.img";
    auto quiet = [](int) {};
    if (copyPart(path, squashfsOffset, squashfsSize, squashfsPart, quiet) != 0 ||
        copyPart(path, cramfsOffset, cramfsSize, cramfsPart, quiet) != 0)
        return report.fault("the parts cannot be copied out of the file");
    Fd cramfs(open(cramfsPart.c_str(), O_RDONLY | O_CLOEXEC));
    Fd squashfs(open(squashfsPart.c_str(), O_RDONLY | O_CLOEXEC));
    Fd dir(open(into.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!cramfs.valid() || !squashfs.valid() || !dir.valid())
        return report.fault(std::string("cannot open the part files: ") + strerror(errno));
    std::string why;
    auto noProgress = [](unsigned long long, unsigned long long) {};
    int unpacked = unpackImage(cramfs.get(), squashfs.get(), dir.get(), noProgress, why);
    unlink(cramfsPart.c_str());
    unlink(squashfsPart.c_str());
    if (unpacked != unpackDone) return report.fault("the installer cannot unpack it: " + why);
    return 0;
}

// What the boot needs in the merged image: "/tmp/bm.sh" runs
// "chroot LOCATION ../go", and "go" ("#!/bin/sh") mounts the device file
// system on "/dev" and starts "/etc/init.d/rcS". Each lack the menu leaves
// the image out for is a fault, each said in its own words.
int checkStart(const std::string &location, Report &report) {
    Fd root(open(location.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) return report.fault("the unpacked image cannot be opened");
    struct stat st;
    int faults = 0;
    const std::string menuLeavesIt = ": the menu leaves the image out";
    if (!startNeedFound(root.get(), startLacksScript)) {
        if (statInRoot(root.get(), startNeedFor(startLacksScript)->paths[0], st) != 0)
            faults += report.fault("no etc/init.d/rcS: the boot has nothing to start, and the menu "
                                   "leaves the image out");
        else if (!S_ISREG(st.st_mode))
            faults += report.fault("etc/init.d/rcS is not a file" + menuLeavesIt);
        else
            faults += report.fault("etc/init.d/rcS is not executable (chmod 755)" + menuLeavesIt);
    }
    const struct {
        int lack;
        const char *why;
    } others[] = {
        {startLacksShell, ": \"go\" and the start script are run by it"},
        {startLacksDev, ": \"go\" mounts the device file system there"},
        {startLacksMount, ": \"go\" mounts the device file system with it"},
    };
    for (const auto &other : others)
        if (!startNeedFound(root.get(), other.lack))
            faults +=
                report.fault(std::string(startLackText(other.lack)) + other.why + menuLeavesIt);
    if (fstatat(root.get(), "go", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        faults += report.fault("a folder named go at the top: the box writes its start script "
                               "\"go\" there at every start");
    // What a start runs, as the box's CPU would run it; the script's
    // interpreter is most often /bin/sh again, said once.
    // The first mount the box's PATH finds is the one "go" runs.
    std::vector<std::string> cannotRun, mountCannotRun;
    const struct {
        int lack;
        std::vector<std::string> &into;
    } programs[] = {{startLacksShell, cannotRun},
                    {startLacksScript, cannotRun},
                    {startLacksMount, mountCannotRun}};
    for (const auto &program : programs)
        if (const char *path = startNeedPath(root.get(), *startNeedFor(program.lack)))
            checkStartProgram(root.get(), std::string("/") + path, program.into);
    std::set<std::string> said;
    for (const std::string &f : cannotRun)
        if (said.insert(f).second) faults += report.fault(f);
    for (const std::string &w : mountCannotRun)
        if (said.insert(w).second)
            report.warn(w + " (\"go\" mounts the device file system with it)");
    return faults ? 1 : 0;
}

// The name the menu shows, read by the catalogue's own code.
void reportName(const std::string &medium, const std::string &location, Report &report) {
    bmimages catalogue;
    catalogue.load(medium, true);
    for (const eImage &image : catalogue.images) {
        if (image.location != location) continue;
        struct stat st;
        if (lstat((location + "/imagename").c_str(), &st) == 0)
            report.note("imagename: the menu shows \"" + image.name + "\"");
        else
            report.note("no imagename: the menu shows the name given at the installation");
    }
}

// Gives the owner every right on each folder of the tree at `top`, so that
// an ordinary user can remove an image whose folders are read-only. No link
// is followed; the folders still to open wait on the heap, not the stack.
void makeRemovable(const std::string &top) {
    std::vector<std::string> folders{top};
    while (!folders.empty()) {
        const std::string dir = std::move(folders.back());
        folders.pop_back();
        struct stat st;
        if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || chmod(dir.c_str(), 0700) != 0)
            continue;
        DIR *listing = opendir(dir.c_str());
        if (!listing) continue;
        while (const dirent *e = readdir(listing)) {
            if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
            const std::string path = dir + "/" + e->d_name;
            if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) folders.push_back(path);
        }
        closedir(listing);
    }
}

} // namespace

int checkImage(const std::string &path, const std::string &workDir,
               std::vector<Finding> &findings) {
    Report report(findings);
    if (checkAsPlugin(path, report) != 0) return 1;

    // The merged tree stands where the catalogue would find it, in a
    // "fwpro" folder of a medium of its own: a fresh folder for each image,
    // so that nothing another image left can stand in its way.
    std::string medium = workDir + "/image.XXXXXX";
    if (!mkdtemp(&medium[0]))
        return report.fault(std::string("cannot make a folder to unpack into: ") + strerror(errno));
    std::string fwpro = medium + "/fwpro", location = fwpro + "/image";
    int result = 1;
    if (mkdir(fwpro.c_str(), 0755) != 0 || mkdir(location.c_str(), 0755) != 0)
        report.fault(std::string("cannot make a folder to unpack into: ") + strerror(errno));
    else
        result = unpackAsInstaller(path, medium, location, report);
    if (result == 0) {
        result = checkStart(location, report);
        if (result == 0) reportName(medium, location, report);
    }
    makeRemovable(medium);
    if (removeTree(medium) != 0)
        report.warn("what was unpacked cannot be removed from " + medium + ": " + strerror(errno));
    return result;
}
