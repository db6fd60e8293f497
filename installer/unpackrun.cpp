#include "unpackrun.h"

#include "atomicfile.h"
#include "imagedirs.h"
#include "imagename.h"
#include "imageunpack.h"
#include "installlayout.h"
#include "installwork.h"
#include "mediumfile.h"
#include "mediumpath.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char usage[] = "usage: imgunpack [--progress] [--log] [--image FILE DEV:INO] TARGET "
                     "CRAMFS_PART SQUASHFS_PART";
// The log holds a few lines; whatever they say, it never grows past this.
const size_t logLimit = 64 * 1024;

struct Run {
    bool progress = false, log = false;
    eString target, name, folder, medium;
    eString cramfs, squashfs;
    eString image;
    unsigned long long imageDev = 0, imageIno = 0;
};

eString nameOf(const eString &path) {
    size_t slash = path.rfind('/');
    return path.substr(slash == std::string::npos ? 0 : slash + 1);
}

bool parse(int argc, char *const argv[], Run &run) {
    int at = 1;
    for (; at < argc && strncmp(argv[at], "--", 2) == 0; ++at) {
        if (strcmp(argv[at], "--progress") == 0) {
            run.progress = true;
        } else if (strcmp(argv[at], "--log") == 0) {
            run.log = true;
        } else if (strcmp(argv[at], "--image") == 0 && at + 2 < argc) {
            run.image = argv[++at];
            char end = 0;
            if (sscanf(argv[++at], "%llu:%llu%c", &run.imageDev, &run.imageIno, &end) != 2)
                return false;
        } else {
            return false;
        }
    }
    if (argc - at != 3) return false;
    run.target = argv[at];
    run.cramfs = argv[at + 1];
    run.squashfs = argv[at + 2];
    run.name = nameOf(run.target);
    run.folder = directoryOf(run.target);
    run.medium = directoryOf(run.folder);
    return true;
}

eString failed(const char *what) {
    return eString(what) + ": " + strerror(errno);
}

// The run's log, written in the work folder through the descriptor that
// made it and renamed into place at the medium's top at the end: whatever
// stands under the log's names (a link into the flash, a named pipe, a
// huge file) is replaced, never opened or read.
struct Log {
    Fd fd;
    size_t written = 0;

    void open(int work) {
        unlinkat(work, installlayout::logDraft, 0);
        fd.reset(openat(work, installlayout::logDraft,
                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        // A FAT medium keeps its own modes: that is no failure.
        if (fd.valid()) fchmod(fd.get(), 0644);
    }
    void line(const eString &text) {
        if (!fd.valid() || written + text.size() + 1 > logLimit) return;
        const eString whole = text + "\n";
        if (writeAll(fd.get(), whole.data(), whole.size())) written += whole.size();
    }
    // Whether the draft's name still leads to the file this run wrote.
    bool drafted(int work) const {
        struct stat named, held;
        return fstatat(work, installlayout::logDraft, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
               fstat(fd.get(), &held) == 0 && named.st_dev == held.st_dev &&
               named.st_ino == held.st_ino;
    }
    // A second writer put something else under the draft's name: the run's
    // lines go into a fresh draft instead, so that only a file it wrote is
    // ever renamed into place.
    int draftAgain(int work) {
        std::string text(logLimit, '\0');
        const ssize_t got = pread(fd.get(), &text[0], text.size(), 0);
        if (got < 0) return -1;
        open(work);
        if (!fd.valid() || !writeAll(fd.get(), text.data(), size_t(got))) return -1;
        return 0;
    }
    // Flushed and renamed over the medium's log. Returns 0 or -1.
    int putInPlace(int work, int mediumRoot) {
        if (!fd.valid()) return -1;
        if (!drafted(work) && draftAgain(work) != 0) return -1;
        if (fsync(fd.get()) != 0 || !drafted(work)) return -1;
        if (renameat(work, installlayout::logDraft, mediumRoot, installlayout::log) != 0) return -1;
        return flushRenameAt(mediumRoot, work);
    }
};

// What one run holds on the medium: the medium's top, "fwpro", the work
// folder with its lock, and both parts.
struct Held {
    Medium medium;
    Fd fwpro, work, lock, cramfs, squashfs;
    eString workName;
    explicit Held(const eString &mountPoint) : medium(mountPoint) {}
};

// Whether both parts lie in one work folder of the target's image, as
// the plug-in hands them over.
bool inWorkFolder(const Run &run) {
    const eString workPath = directoryOf(run.cramfs);
    return directoryOf(run.squashfs) == workPath && directoryOf(workPath) == run.folder &&
           imageOfWork(nameOf(workPath)) == run.name;
}

// Opens the work folder that holds both parts and takes its lock: a
// folder someone else holds is not touched.
int openWork(const Run &run, Held &held, int handedLock, eString &why) {
    held.workName = nameOf(directoryOf(run.cramfs));
    held.work.reset(openat(held.fwpro.get(), held.workName.c_str(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!held.work.valid()) {
        why = failed("cannot open the work folder");
        return -1;
    }
    const int lock = lockInstallWork(held.work.get(), handedLock);
    if (lock < 0) {
        why = errno == EAGAIN || errno == EACCES ? "another installation is using the work folder"
                                                 : failed("cannot lock the work folder");
        return -1;
    }
    // A handed lock stays where it was handed (it is held until the run
    // ends either way); one of the run's own goes with the run.
    if (lock != handedLock) held.lock.reset(lock);
    return 0;
}

// Parts handed elsewhere (by hand, or by a bench): the run makes a work
// folder of its own for the image.
int makeWork(const Run &run, Held &held, eString &why) {
    InstallWork made;
    if (makeInstallWork(held.fwpro.get(), run.name, made) != 0) {
        why = failed("cannot make the work folder");
        return -1;
    }
    held.workName = made.name;
    held.work = std::move(made.dir);
    held.lock = std::move(made.lock);
    return 0;
}

// Opens a part for reading: what stands under its name is looked at
// first, so that a device is never opened, and a link is never followed.
int openPart(int dir, const eString &path, eString &why) {
    int fd = openRegularAt(dir, dir == AT_FDCWD ? path.c_str() : nameOf(path).c_str());
    if (fd < 0)
        why =
            errno == EINVAL ? path + " is no plain file" : failed(("cannot open " + path).c_str());
    return fd;
}

// Both parts, from the work folder or from where they were handed.
bool openParts(const Run &run, Held &held, int dir, eString &why) {
    held.cramfs.reset(openPart(dir, run.cramfs, why));
    if (held.cramfs.valid()) held.squashfs.reset(openPart(dir, run.squashfs, why));
    return held.squashfs.valid();
}

// Unpacks into the work folder's fresh "root" and swaps it in, once both
// are still the folders this run made.
int install(const Run &run, const Held &held, FILE *out, eString &why) {
    const int work = held.work.get();
    if (reuseInstallWork(held.fwpro.get(), held.workName) != 0) {
        why = "what an earlier installation left in the work folder cannot be cleared";
        return imgunpackFailed;
    }
    if (mkdirat(work, installlayout::newRoot, 0755) != 0) {
        why = failed("cannot make the image's folder");
        return imgunpackFailed;
    }
    Fd root(openat(work, installlayout::newRoot, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root.valid()) {
        why = failed("cannot open the image's folder");
        return imgunpackFailed;
    }
    UnpackProgress progress;
    // One line per percent at most, whatever the image's size: with the
    // data bounded to 1 GiB that is under 4 KiB in all, which even a
    // one-page pipe holds, so a reader that stops reading never holds the
    // unpack.
    int told = -1;
    if (run.progress) {
        progress = [out, &told](unsigned long long done, unsigned long long total) {
            const int percent = done == total ? 101 : int(done / (total / 100 + 1));
            if (percent == told) return;
            told = percent;
            fprintf(out, "unpacked %llu %llu\n", done, total);
            fflush(out);
        };
    }
    if (unpackImage(held.cramfs.get(), held.squashfs.get(), root.get(), progress, why) !=
        unpackDone)
        return imgunpackFailed;
    // Three installations of one image under three names must show three
    // names in the menu, not the one its "imagename" brought.
    if (setDisplayNameAt(root.get(), run.name) != 0) {
        why = failed("cannot give the image its name");
        return imgunpackFailed;
    }
    // Everything unpacked is on the medium before the name leads to it.
    if (syncfs(root.get()) != 0) {
        why = failed("the medium does not confirm the unpacked image");
        return imgunpackFailed;
    }
    if (!stillNamed(held.fwpro.get(), held.workName.c_str(), work) ||
        !stillNamed(work, installlayout::newRoot, root.get())) {
        why = "the unpacked image was moved or replaced before it was put in place";
        return imgunpackFailed;
    }
    return putImageInPlace(held.fwpro.get(), work, run.name, why) == 0 ? imgunpackDone
                                                                       : imgunpackFailed;
}

// The image file goes once the image is in place, if it still is the file
// the plug-in cut: a file put under its name since stays.
void removeImageFile(const Run &run, const Held &held, Log &log, FILE *err) {
    MediumEntry entry;
    struct stat st;
    if (held.medium.find(run.image, false, entry) != 0 ||
        fstatat(entry.dir.get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (!S_ISREG(st.st_mode) || st.st_dev != run.imageDev || st.st_ino != run.imageIno) {
        const eString kept = "the file under the image file's name is another one now: it is kept";
        log.line(kept);
        fprintf(err, "imgunpack: %s\n", kept.c_str());
        return;
    }
    if (unlinkat(entry.dir.get(), entry.name.c_str(), 0) == 0) flushFolderAt(entry.dir.get());
}

// The run once its arguments are known: the folder of the image folder
// (on the medium, never through a link that leads off it), the work folder
// and both parts opened once, every later step acting through these
// descriptors.
int runOn(const Run &run, FILE *out, FILE *err, int handedLock, eString &why) {
    if (!validImageName(run.name) || isWorkFolder(run.name.c_str())) {
        why = run.target + " names no image folder";
        return imgunpackFailed;
    }
    Held held(run.medium);
    held.fwpro.reset(held.medium.open(run.folder, O_RDONLY | O_DIRECTORY));
    if (!held.fwpro.valid()) {
        why = "cannot open " + run.folder + ": " + strerror(errno);
        return imgunpackFailed;
    }
    // Parts handed elsewhere are refused before anything is made.
    const bool handed = inWorkFolder(run);
    if (handed ? openWork(run, held, handedLock, why) != 0
               : !openParts(run, held, AT_FDCWD, why) || makeWork(run, held, why) != 0)
        return imgunpackFailed;
    Log log;
    if (run.log) log.open(held.work.get());
    log.line("installing into " + run.target);
    const bool opened = !handed || openParts(run, held, held.work.get(), why);
    int result = opened ? install(run, held, out, why) : imgunpackFailed;

    if (result == imgunpackDone) {
        if (!run.image.empty()) removeImageFile(run, held, log, err);
        log.line("installed " + run.target);
    } else {
        log.line("imgunpack: " + why);
        log.line("FAILED: installation into " + run.target +
                 ", nothing installed, the image file is kept");
    }
    if (run.log && log.putInPlace(held.work.get(), held.medium.root.get()) != 0)
        fprintf(err, "imgunpack: the log cannot be put in place\n");
    // The work folder goes while its lock is held: nobody else clears it
    // meanwhile, and nobody takes it for theirs.
    if (result != imgunpackDone) {
        clearInstallWork(held.fwpro.get(), held.workName);
    } else if (removeInstallWork(held.fwpro.get(), held.workName) != 0) {
        fprintf(err, "imgunpack: the image is in place; its work folder is left for the plug-in "
                     "to clear\n");
    }
    return result;
}

} // namespace

int runImgunpack(int argc, char *const argv[], FILE *out, FILE *err, int handedLock) {
    Run run;
    if (!parse(argc, argv, run)) {
        fprintf(err, "%s\n", usage);
        return imgunpackUsage;
    }
    eString why;
    int result = runOn(run, out, err, handedLock, why);
    if (result != imgunpackDone) fprintf(err, "imgunpack: %s\n", why.c_str());
    // The progress ends with the outcome, so that whoever shows it needs
    // nothing but this stream.
    if (run.progress) {
        if (result == imgunpackDone)
            fprintf(out, "installed\n");
        else
            fprintf(out, "failed %s\n", why.c_str());
        fflush(out);
    }
    return result;
}
