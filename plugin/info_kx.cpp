/*
 * Builds the read-only Information window: a line naming the configured medium, the installed
 * images listed by image_liste, and a version label. Choosing an entry only puts the version text
 * back into its label.
 */
#include "info_kx.h"

#include "elabel.h"
#include "image_kx.h"
#include "shared.h"

namespace {

struct MediumLine {
    const char *mountpoint;
    const char *text;
};

const MediumLine mediumLines[] = {
    {"/var/mnt/usb", N_("USB Stick on \"/var/mnt/usb\"")},
    {"/var/mnt/cf", N_("Compact Flash on \"/var/mnt/cf\"")},
    {"/hdd", N_("Harddisk on \"/hdd\"")},
};

// The mount point must match one of the three paths exactly. Any other path, an empty one
// included, gives the "no mount point" line.
const char *mediumLine(const eString &mountpoint) {
    for (const MediumLine &m : mediumLines)
        if (mountpoint == m.mountpoint) return _(m.text);
    return _("No mount point available.");
}

} // namespace

info_kx::info_kx() : eWindow(0), versionText("Kestrix Version 2.8") {
    cmove(ePoint(140, 100));
    cresize(eSize(440, 320));
    setText(_("Information"));
    int cw = getClientSize().width(), ch = getClientSize().height();

    label(this, {10, 10, cw - 20, fd + 4}, mediumLine(cfg.mountpoint));

    liste = new eListBox<eListBoxEntryText>(this, 0, 1);
    place(liste, {10, 45, cw - 20, 170});
    // Mode 4 is none of add, rename or delete. Every catalogue image is therefore listed, the
    // flash entry included, each with its cannot-start note where it has one.
    image_liste(4);
    liste->loadDeco();
    liste->selchanged.connect(SigC::slot(*this, &info_kx::Listeselchanged));

    version = label(this, {10, ch - 100, cw - 20, 100}, versionText.c_str());
}

info_kx::~info_kx() {}

void info_kx::Listeselchanged(eListBoxEntryText *entry) {
    if (entry) version->setText(versionText);
}
