// The two scripts that hand the box over to the chosen image: "/tmp/bm.sh",
// which init runs after us, and "go" at the top of the image, which
// "/tmp/bm.sh" starts under chroot.
#include "menuapp.h"

#include "atomicfile.h"
#include "boxpaths.h"
#include "mediumpath.h"
#include "shell.h"
#include "textlines.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Both scripts are made whole beside their place, with their mode, and
// renamed into it: whatever stood under the name before (on the medium that
// may be a link into the flash, a named pipe or a device) is replaced, never
// opened or written through.
int writeScript(const eString &path, const eString &text) {
    removeStaleReplacements(path);
    return replaceFile(path, text, 0755);
}

} // namespace

int MenuApp::writeBootScript(eString location) {
    eString text = "#!/bin/sh\n";
    if (location.empty()) {
        text += "echo booting flash image...\n";
    } else {
        // Stop the flash system's services before the image takes over.
        text += "killall -9 smbd\n"
                "killall -9 nmbd\n"
                "killall -9 inetd\n"
                "killall -9 rcS\n"
                "killall -9 init\n";
        // The directory name comes from the medium: quote it when the shell
        // would read it as anything but a path.
        const eString quoted = shellQuote(location);
        text += "chroot " + quoted + " ../go\n";
        // "go" ends as soon as it has started the image's rcS: a failure
        // here means it never ran (its shell missing after all, or made for
        // another CPU, or the medium gone), and the flash's system is
        // already stopped. It starts again, and the boot menu it runs finds
        // why and starts the flash, so that the box is never left with no
        // system at all. This script goes first: should the menu not
        // replace it, the flash's init script must not run it again.
        text += "status=$?\n"
                "if [ $status -ne 0 ]; then\n"
                "    echo \"[bm.sh] the image did not start (status $status):"
                " starting the flash system again\"\n"
                "    rm -f " +
                eString(boxpath::bootScript) +
                "\n"
                "    printf '%s\\n%s\\n' $status " +
                quoted + " >" + boxpath::failedStart +
                "\n"
                "    exec " +
                boxpath::flashStartup +
                "\n"
                "fi\n";
    }
    return writeScript(boxpath::bootScript, text);
}

namespace {

// What a failed chroot's status says, as BusyBox's chroot ends: 127 when
// "go" or its interpreter cannot be found (a link to a program that is
// not there, a program whose loader is missing), 126 when it cannot be run
// (made for another CPU, a medium mounted without execution), 1 when the
// folder cannot be entered.
eString whyChrootFailed(int status) {
    if (status == 127) return "its /bin/sh or what it loads is missing";
    if (status == 126) return "its /bin/sh cannot run on this box";
    eString why;
    why.sprintf("its chroot failed with status %d", status);
    return why;
}

} // namespace

bool MenuApp::readFailedStart(eString &location, eString &why) {
    TextLines lines(boxpath::failedStart, 2 * textLineLimit);
    const char *line;
    size_t length;
    if (!lines.next(line, length)) return false;
    why = whyChrootFailed(atoi(line));
    if (lines.next(line, length)) location.assign(line, length);
    return true;
}

namespace {

const char goText[] = "#!/bin/sh\n\n"
                      "mount -t devfs dev /dev\n"
                      "/etc/init.d/rcS&\n";

// Whether "go" in the image folder is a regular file of ours, executable,
// holding exactly its text: what the medium kept, read back through the
// folder, not what the write was told.
bool goIsInPlace(int folder) {
    Fd go(openat(folder, "go", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!go.valid() || fstat(go.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        (st.st_mode & 0111) != 0111 || st.st_size != off_t(sizeof goText - 1))
        return false;
    char bytes[sizeof goText];
    return pread(go.get(), bytes, sizeof bytes, 0) == ssize_t(sizeof goText - 1) &&
           memcmp(bytes, goText, sizeof goText - 1) == 0;
}

// Why "go" could not be put in place, in words for the screen.
eString whyNoGo(int folder) {
    struct stat st;
    if (fstatat(folder, "go", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        return "it holds a folder named go";
    struct statvfs fs;
    if (fstatvfs(folder, &fs) == 0 && (fs.f_flag & ST_RDONLY)) return "the medium is read-only";
    return "its folder cannot be written";
}

} // namespace

int MenuApp::writeGoScript(eString location, eString medium, eString &why) {
    // The image folder is on the medium, whose links may lead anywhere:
    // "go" is written into the folder only where it lies on the medium.
    Medium on(medium);
    MediumEntry image;
    if (location.empty()) return 0;
    if (on.find(location, true, image) != 0) {
        why = "its folder is not on the medium";
        return -1;
    }
    Fd folder(openat(image.dir.get(), image.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW));
    if (!folder.valid()) {
        why = "its folder is gone";
        return -1;
    }
    // A medium that takes no writes (its lock switch, or the kernel after
    // an error) may still hold a "go" from an earlier boot: that one will do.
    replaceFileAt(folder.get(), "go", goText, 0755);
    if (goIsInPlace(folder.get())) return 0;
    why = whyNoGo(folder.get());
    return -1;
}
