// The two scripts that hand the box over to the chosen image: "/tmp/bm.sh",
// which init runs after us, and "go" at the top of the image, which
// "/tmp/bm.sh" starts under chroot.
#include "menuapp.h"

#include "atomicfile.h"
#include "boxpaths.h"
#include "mediumpath.h"
#include "shell.h"

#include <fcntl.h>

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
        text += "chroot " + shellQuote(location) + " ../go\n";
    }
    return writeScript(boxpath::bootScript, text);
}

void MenuApp::writeGoScript(eString location, eString medium) {
    // The image folder is on the medium, whose links may lead anywhere:
    // "go" is written into the folder only where it lies on the medium.
    Medium on(medium);
    MediumEntry image;
    if (location.empty() || on.find(location, true, image) != 0) return;
    Fd folder(openat(image.dir.get(), image.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW));
    if (!folder.valid()) return;
    replaceFileAt(folder.get(), "go",
                  "#!/bin/sh\n\n"
                  "mount -t devfs dev /dev\n"
                  "/etc/init.d/rcS&\n",
                  0755);
}
