/*
 * Builds the setup window from the shared widget helpers, fills its medium list with the mounted
 * media and its skin list from the configured skin folder, and on Save writes the edited values
 * back into cfg. The constructor creates the widgets one row at a time and then fills both lists.
 * load_sliste rebuilds the skin list and runs again whenever the skin path field is selected.
 * okselected switches the boot menu on, copies each widget's value into cfg, saves it and closes
 * the window. Both lists carry a mount point or a skin path as each entry's key, and okselected
 * reads these back with keyOf.
 */
#include "setup_kx.h"

#include "bmboot.h"
#include "ebutton.h"
#include "echeckbox.h"
#include "econfig.h"
#include "elabel.h"
#include "enumber.h"
#include "estatusbar.h"
#include "etextinputfield.h"
#include "ismounted.h"
#include "shared.h"

#include <cstdlib>

namespace {

// A medium the boot menu can use: its mount point, the text the list shows, and whether that text
// goes through the message catalogue.
struct Medium {
    const char *mountpoint;
    const char *text;
    bool translated;
};

// Listed in this order; the constructor keeps only those that are mounted.
const Medium media[] = {
    {"/var/mnt/usb", "USB Stick", false},
    {"/var/mnt/cf", "Compact Flash", false},
    {"/hdd", "Harddisk", true},
};

// The host's colour format as the boot menu's video format; null keeps the
// configured one.
const char *videoFormatFor(int colorformat) {
    // For example, colorformat 2 gives video format "0". A value of 0, 5 or anything unlisted
    // gives null, so okselected leaves cfg.videoformat as it was.
    switch (colorformat) {
    case 1:
        return "1";
    case 2:
        return "0";
    case 3:
        return "2";
    case 4:
        return "3";
    default:
        return 0;
    }
}

} // namespace

setup_kx::setup_kx() : eWindow(0) {
    cmove(ePoint(200, 120));
    cresize(eSize(330, 370));
    setText(_("Setup"));
    int cw = getClientSize().width(), ch = getClientSize().height();

    // The window's table, a row per child in creation order.
    eLabel *mediumLabel = label(this, {10, 15, 90, fd + 10}, _("Medium:"));
    medium =
        choiceList(this, mediumLabel, {100, 10, 220, fd + 15}, _("Press left or right to change"));

    eLabel *timeoutLabel = label(this, {10, 60, 260, fd + 10}, _("Startmenu timeout:"));
    // Starts from cfg.timeout; atoi gives 0 for text that is not a number.
    timeout =
        new eNumber(this, 1, 1, 19, 2, atoi(cfg.timeout.c_str()), 0, timeoutLabel, 1, "eNumber");
    place(timeout, {270, 55, 50, fd + 15});
    timeout->setFlags(eNumber::flagStep);
    timeout->setHelpText(_("Enter startmenu timeout in seconds"));
    timeout->loadDeco();

    // Checked when cfg.randomskin reads as a nonzero number; an empty or non-numeric value leaves
    // it unchecked.
    randomSkin = new eCheckbox(this, atoi(cfg.randomskin.c_str()) != 0, 1, false, "eCheckBox");
    place(randomSkin, {10, 100, cw - 20, fd + 10});
    randomSkin->setText(_("Select random skin"));
    randomSkin->setHelpText(_("Default is disabled"));

    skinPath = textField(this, 0, {10, ch - 220, cw - 20, fd + 15},
                         _("Press OK to enter the skin path"), _("Enter path (Yellow a>A)"));
    skinPath->selected.connect(SigC::slot(*this, &setup_kx::load_sliste));

    eLabel *skinsLabel = label(this, {10, ch - 170, 90, fd + 10}, _("Skins:"));
    skins = choiceList(this, skinsLabel, {100, ch - 170, 220, fd + 15},
                       _("Press left or right to change"));

    eButton *save = button(this, {cw / 2 - 75, ch - 105, 150, fd + 15}, _("Save"));
    save->setHelpText(_("Save changes and return"));
    // Hidden until the loop below finds a mounted medium: with none, the window offers no Save and
    // the medium list stays empty.
    save->hide();
    save->selected.connect(SigC::slot(*this, &setup_kx::okselected));

    status = statusBar(this, 50);

    for (const Medium &m : media) {
        // Only a result of exactly 1 counts as mounted; any other result skips the medium.
        if (ismounted(m.mountpoint) != 1) continue;
        appendText(medium, m.translated ? _(m.text) : m.text, m.mountpoint);
        save->show();
    }
    // The medium list is not matched to cfg.mountpoint; only the skin list is set to the
    // configured entry.
    medium->setCurrent(0, false);
    skinPath->setText(cfg.skinpath);
    // Runs last because it needs the skins list built and cfg already read.
    load_sliste();
}

setup_kx::~setup_kx() {}

void setup_kx::load_sliste() {
    skins->beginAtomic();
    skins->clearList();
    bmboot boot;
    // The search uses cfg.skinpath and cfg.mountpoint, not the text currently in the skinPath
    // field.
    boot.getSkins(cfg.skinpath, cfg.mountpoint);
    eListBoxEntryText *configured = 0;
    for (const eString &path : boot.skins) {
        size_t slash = path.rfind('/');
        eString file = slash == std::string::npos ? path : eString(path.substr(slash + 1));
        // The last five characters are cut off as the extension: "dark.abcd" is shown as "dark". A
        // name shorter than five characters is shown whole.
        eString text = file.size() >= 5 ? eString(file.substr(0, file.size() - 5)) : file;
        // The key is the whole path: a skin from the medium lies in another
        // folder than the flash's, and Save must store the folder it is in.
        appendText(skins, text, path);
        // Matches the path that Save stores: skinpath "/hdd/skins" with skinname "a.bcde" selects
        // the entry "/hdd/skins/a.bcde".
        if (path == cfg.skinpath + "/" + cfg.skinname)
            configured = static_cast<eListBoxEntryText *>(skins->getEntries().back());
    }
    // With no match, setCurrent is not called here.
    if (configured) skins->setCurrent(configured, false);
    skins->endAtomic();
}

void setup_kx::okselected() {
    bmboot boot;
    // First, on every Save: init starts the boot menu at the next power-up.
    boot.activateMenu("BM");

    // keyOf turns a null current entry into an empty string.
    cfg.mountpoint = keyOf(medium->getCurrent());
    cfg.timeout.sprintf("%d", timeout->getNumber());
    cfg.skinpath = skinPath->getText();
    // Cleared first, so an empty skin list saves no skin name and skinpath keeps the field's text.
    cfg.skinname = eString();
    if (skins->getCount()) {
        eString chosen = keyOf(skins->getCurrent());
        size_t slash = chosen.rfind('/');
        if (slash != std::string::npos) {
            // The chosen key overrides the field: "/hdd/skins/a.bcde" gives skinpath "/hdd/skins"
            // and skinname "a.bcde".
            cfg.skinpath = chosen.substr(0, slash);
            cfg.skinname = chosen.substr(slash + 1);
        } else {
            cfg.skinname = chosen;
        }
    }
    cfg.randomskin = randomSkin->isChecked() ? "1" : "0";
    int colorformat = 1;
    // A nonzero return means the key could not be read; the value falls back to 1, which maps to
    // video format "1".
    if (eConfig::getInstance()->getKey("/elitedvb/video/colorformat", colorformat) != 0)
        colorformat = 1;
    if (const char *format = videoFormatFor(colorformat)) cfg.videoformat = format;
    // The flash is unmounted again, so this is the running system's file.
    cfg.save();
    close(0);
}
