#include "unpackrun.h"

#include "atomicfile.h"
#include "imagedirs.h"
#include "imagename.h"
#include "imageunpack.h"
#include "installwork.h"
#include "mediumpath.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char usage[] = "usage: imgunpack [--progress] TARGET CRAMFS_PART SQUASHFS_PART";

// Opens a part file for reading, whatever stands under its name: a link
// is not followed, and a named pipe or a device is refused without a read
// that could wait forever.
int openPart(const char *path, std::string &why) {
    Fd fd(open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (!fd.valid()) {
        why = std::string("cannot open ") + path + ": " + strerror(errno);
        return -1;
    }
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        why = std::string(path) + " is no plain file";
        return -1;
    }
    int flags = fcntl(fd.get(), F_GETFL);
    if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        why = std::string("cannot read ") + path + ": " + strerror(errno);
        return -1;
    }
    return fd.release();
}

// The work folder of `name`, as the plug-in made it or fresh: what a cut
// left of an earlier run there is cleared first, the parts kept.
int openWork(int fwpro, const eString &name, std::string &why) {
    const eString workName = installWorkName(name);
    struct stat st;
    if (fstatat(fwpro, workName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT || mkdirat(fwpro, workName.c_str(), 0755) != 0) {
            why = std::string("cannot make the work folder: ") + strerror(errno);
            return -1;
        }
    } else if (reuseInstallWork(fwpro, name) != 0) {
        why = "what an earlier installation left in the work folder cannot be cleared";
        return -1;
    }
    int work = openat(fwpro, workName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (work < 0) why = std::string("cannot open the work folder: ") + strerror(errno);
    return work;
}

struct Run {
    bool progress = false;
    eString target, name;
    const char *cramfs = nullptr, *squashfs = nullptr;
};

bool parse(int argc, char *const argv[], Run &run) {
    int at = 1;
    if (at < argc && strcmp(argv[at], "--progress") == 0) {
        run.progress = true;
        ++at;
    }
    if (argc - at != 3) return false;
    run.target = argv[at];
    run.cramfs = argv[at + 1];
    run.squashfs = argv[at + 2];
    size_t slash = run.target.rfind('/');
    run.name = run.target.substr(slash == std::string::npos ? 0 : slash + 1);
    return true;
}

// Unpacks into the work folder's fresh "root" and swaps it in; on any
// failure the work folder goes and what stood under the name stays.
int install(const Run &run, int fwpro, int cramfs, int squashfs, FILE *out, std::string &why) {
    Fd work(openWork(fwpro, run.name, why));
    if (!work.valid()) return imgunpackFailed;
    auto fail = [&] {
        clearInstallWork(fwpro, run.name);
        return imgunpackFailed;
    };
    if (mkdirat(work.get(), "root", 0755) != 0) {
        why = std::string("cannot make the image's folder: ") + strerror(errno);
        return fail();
    }
    Fd root(openat(work.get(), "root", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root.valid()) {
        why = std::string("cannot open the image's folder: ") + strerror(errno);
        return fail();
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
    if (unpackImage(cramfs, squashfs, root.get(), progress, why) != unpackDone) return fail();
    // Three installations of one image under three names must show three
    // names in the menu, not the one its "imagename" brought.
    if (setDisplayNameAt(root.get(), run.name) != 0) {
        why = std::string("cannot give the image its name: ") + strerror(errno);
        return fail();
    }
    // Everything unpacked is on the medium before the name leads to it.
    if (syncfs(root.get()) != 0) {
        why = std::string("the medium does not confirm the unpacked image: ") + strerror(errno);
        return fail();
    }
    eString swapWhy;
    if (putImageInPlace(fwpro, run.name, swapWhy) != 0) {
        why = swapWhy;
        return fail();
    }
    return imgunpackDone;
}

// The run once its arguments are known: the folder of the image folder
// (on the medium, never through a link that leads off it) and both parts
// opened once, every later step acting through these descriptors.
int runOn(const Run &run, FILE *out, FILE *err, std::string &why) {
    if (!validImageName(run.name) || isWorkFolder(run.name.c_str())) {
        why = run.target + " names no image folder";
        return imgunpackFailed;
    }
    const eString folder = directoryOf(run.target);
    Medium medium(directoryOf(folder));
    Fd fwpro(medium.open(folder, O_RDONLY | O_DIRECTORY));
    if (!fwpro.valid()) {
        why = "cannot open " + folder + ": " + strerror(errno);
        return imgunpackFailed;
    }
    Fd cramfs(openPart(run.cramfs, why));
    Fd squashfs(cramfs.valid() ? openPart(run.squashfs, why) : -1);
    if (!squashfs.valid()) {
        clearInstallWork(fwpro.get(), run.name);
        return imgunpackFailed;
    }
    int result = install(run, fwpro.get(), cramfs.get(), squashfs.get(), out, why);
    if (result == imgunpackDone && removeInstallWork(fwpro.get(), run.name) != 0)
        fprintf(err, "imgunpack: the image is in place; its work folder is left for the plug-in "
                     "to clear\n");
    return result;
}

} // namespace

int runImgunpack(int argc, char *const argv[], FILE *out, FILE *err) {
    Run run;
    if (!parse(argc, argv, run)) {
        fprintf(err, "%s\n", usage);
        return imgunpackUsage;
    }
    std::string why;
    int result = runOn(run, out, err, why);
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
