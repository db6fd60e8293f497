// bmboot: the skins the boot menu can use, and the line in the flash's init
// script that makes init start the boot menu at power-up.
#pragma once

#include "estring.h"
#include "sigc.h"

#include <cstddef>
#include <vector>

// Most skins getSkins() lists. A medium can hold any number of files, and
// the list lives in the boot menu for the whole run on a box with 32 MiB;
// no one pages through more than this with the skin keys. The flash's
// skins are listed first, so a full medium never pushes them out.
constexpr size_t skinLimit = 1024;

class bmboot : public SigC::Object {
  public:
    // Full paths of the skin files, as the last getSkins() found them.
    std::vector<eString> skins;

    // Lists the ".skin" entries of `skinDir` (read from the flash partition
    // when it lies under "/var") and of `mountpoint` + "/boot/skins", in
    // listing order, the first skinLimit of them.
    // Returns the number of entries in `skins`.
    int getSkins(eString skinDir, eString mountpoint);

    // Rewrites the flash's init script for `mode`: "BM" switches the boot
    // menu on, "FW" off, anything else disables every menu and "fwpro" line.
    void activateMenu(eString mode);
};

// Replaces "/tmp/jffs2/etc/init" by `text` so that a power cut at any moment
// leaves the old script or the new one, executable either way. A link there
// stays a link and the regular file it leads to is replaced. Returns 0, or
// -1 when nothing was written.
int writeInitScript(const eString &text);
