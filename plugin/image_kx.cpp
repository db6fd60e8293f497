#include "image_kx.h"

#include "bmimages.h"
#include "ebutton.h"
#include "ehost.h"
#include "elabel.h"
#include "emessagebox.h"
#include "estatusbar.h"
#include "etextinputfield.h"
#include "freespace.h"
#include "imagecontents.h"
#include "imagedirs.h"
#include "imagename.h"
#include "imagestart.h"
#include "mediumpath.h"
#include "shared.h"
#include "startable.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

enum { modeAdd = 0, modeRename = 1, modeDelete = 2 };

// The wait box of an installation: the part being copied and how far. The
// box is made with both lines, so that it has room for the second.
class Progress : public SigC::Object {
  public:
    Progress()
        : text(_("Please wait while image is being installed...")),
          box(text + line("squashfs", 0), _("Image installation in progress"),
              eMessageBox::iconInfo, eMessageBox::btOK, 0) {
        // show() puts a window on the screen at once, no loop needed.
        box.show();
    }
    ~Progress() { box.hide(); }

    static eString line(const eString &part, int percent) {
        eString out;
        return out.sprintf("\n%s: %d%%", part.c_str(), percent);
    }

    void copying(eString part, int percent) {
        box.textLabel->setText(text + line(part, percent));
        // The host handles no events while the copy runs; draw it now.
        eHost::redrawNow();
    }

    eString text;
    eMessageBox box;
};

} // namespace

image_kx::image_kx(int mode) : eWindow(0), mode(mode) {
    freeSpaceKiB(cfg.mountpoint, freeSpace);

    // Each mode's window: Delete asks for no name and is lower.
    const struct {
        int height;
        const char *title;
    } windows[] = {{270, N_("Add Image")}, {270, N_("Rename Image")}, {200, N_("Delete Image")}};
    cmove(ePoint(210, 150));
    if (mode >= modeAdd && mode <= modeDelete) {
        cresize(eSize(300, windows[mode].height));
        setText(_(windows[mode].title));
    }
    int cw = getClientSize().width(), ch = getClientSize().height();

    // The window's table, a row per child in creation order.
    liste = choiceList(this, 0, {10, 10, cw - 20, fd + 15}, _("Press left or right to change"));
    liste->selchanged.connect(SigC::slot(*this, &image_kx::Listeselchanged));
    int offered = image_liste(mode);
    liste->setCurrent(0, false);

    eLabel *nameLabel = label(this, {10, 80, cw - 20, fd + 4}, _("Enter new name:"));
    name = textField(this, nameLabel, {10, 110, cw - 20, fd + 15}, _("Press OK to enter name"),
                     "Enter name (Yellow a>A)");
    name->setMaxChars(15);

    ok = button(this, {(cw - 140) / 2, ch - 95, 140, fd + 15}, _("OK"));
    ok->selected.connect(SigC::slot(*this, &image_kx::oksel));

    status = statusBar(this, 45);

    if (mode == modeDelete) {
        nameLabel->hide();
        name->hide();
    }
    if (offered == 1) {
        liste->goNext();
        liste->goPrev();
    } else {
        ok->hide();
    }
    if (mode != modeAdd) {
        ok->setHelpText(_("Press OK to change"));
    } else {
        eString help;
        help.sprintf("Free memory is %lld KB", freeSpace);
        ok->setHelpText(help);
    }
}

image_kx::~image_kx() {}

int image_liste(int mode) {
    int found = 0;
    if (mode == modeAdd) {
        // The mount point's own folder, opened through the medium's walk as
        // every other access to the medium is.
        int folder = Medium(cfg.mountpoint).open("", O_RDONLY | O_DIRECTORY);
        if (folder < 0) return 0;
        DIR *dir = fdopendir(folder);
        if (!dir) {
            close(folder);
            return 0;
        }
        while (dirent *entry = readdir(dir)) {
            eString path = cfg.mountpoint + "/" + entry->d_name;
            if (path.upper().find(".IMG") == std::string::npos) continue;
            appendText(liste, entry->d_name, path);
            found = 1;
        }
        closedir(dir);
        return found;
    }
    bmimages catalogue;
    int count = catalogue.load(cfg.mountpoint, true);
    for (const eImage &image : catalogue.images) {
        // The flash can be neither renamed nor deleted: offering it would
        // only end in an error. Information lists it with the others.
        if (image.location.empty() && (mode == modeRename || mode == modeDelete)) continue;
        // The boot menu leaves out a folder that cannot start; here it is
        // listed, so that it can be deleted, with the reason beside it.
        // Rename proposes the listed text as the new name: not there.
        eString text = image.name;
        int lack = mode == modeRename ? startLacksNothing : startLack(image.location);
        if (lack != startLacksNothing) {
            // What it lacks goes in by hand, never through a translated format.
            eString note = _(" (cannot start: %s)");
            size_t at = note.find("%s");
            if (at != eString::npos) note.replace(at, 2, _(startLackText(lack)));
            text += note;
        }
        appendText(liste, text, image.location);
    }
    return count > 1 ? 1 : 0;
}

void image_kx::Listeselchanged(eListBoxEntryText *entry) {
    if (!entry) {
        close(0);
        return;
    }
    eString text = entry->getText();
    // "backup.img" proposes "backup".
    if (mode == modeAdd && text.size() >= 4) text.resize(text.size() - 4);
    name->setText(text);
}

void image_kx::oksel() {
    eListBoxEntryText *entry = liste->getCurrent();
    if (!entry) {
        close(0);
        return;
    }
    // The image file's path, or the image's location.
    eString source = keyOf(entry);
    eString newName = name->getText();
    eString target = cfg.mountpoint + "/fwpro/" + newName;

    if (mode != modeDelete && !validImageName(newName)) {
        // Refused before anything changes: such a name would make the
        // target the "fwpro" directory itself or a path outside it.
        msgerror(_("Invalid name!"));
    } else if (mode == modeAdd) {
        install(source, newName);
    } else if (mode == modeRename) {
        // The new name is what the menu and Information show from now on,
        // also where an "imagename" file in the image named it.
        if (source != target)
            report(renameImage(source, target, cfg.mountpoint) == 0 &&
                       setImageDisplayName(target, newName, cfg.mountpoint) == 0,
                   "Rename Error!");
    } else {
        // The flash entry has no directory: there is nothing to delete.
        report(!source.empty() && discardImage(source, cfg.mountpoint) == 0, "Delete Error!");
    }
    close(0);
}

// What a refusal or failure of an installation means and what to do, in
// plain words under its code (the code stays: the guide and the forums
// know it).
static const char *explainAddError(int code) {
    switch (code) {
    case bmimages::addNoSpace:
        return N_("Less than 20 MB is free on the medium, or it cannot be read. Make room and try "
                  "again.");
    case bmimages::addReadOnly:
        return N_("The medium cannot be written. Check its lock switch, or check it on a PC.");
    case bmimages::addNoTarget:
        return N_("The image folder cannot be made, or what stands under that name cannot be "
                  "replaced. Choose another name.");
    case bmimages::addSquashfsFailed:
    case bmimages::addCramfsFailed:
        return N_("The image file could not be copied: the medium may be full or faulty. The "
                  "image file is kept.");
    case bmimages::addNotAnImage:
        return N_("This file is no image for this box, or it is packed in a way the box cannot "
                  "unpack.");
    case bmimages::addNoInstaller:
        return N_("The firmware's installer is missing or cannot be started. Nothing was changed.");
    case bmimages::addTooBig:
        return N_("The unpacked image does not fit on the medium. Make room: an image it replaces "
                  "stays until the new one is whole.");
    case bmimages::addUnsafeImage:
        return N_("The image holds names or links that lead outside its folder. It is refused to "
                  "keep the box safe.");
    case bmimages::addImageChanged:
        return N_("The image file changed while it was read: is something else writing the "
                  "medium? Try again.");
    case bmimages::addMediumCannotHold:
        return N_("The medium cannot hold the links, device files, file modes or owners this image "
                  "holds (FAT cannot). Use a medium formatted for Linux. Nothing was changed.");
    case bmimages::addNoDecompressor:
        // %s: the compressor's name, as image builders know it.
        return N_("This image is packed with %s, and the box lacks the library that unpacks it. "
                  "Nothing was changed.");
    default:
        return nullptr;
    }
}

// An image without its start script installs, and then the boot menu never
// shows it: said before the host quits, while nothing has changed. The
// owner may still want the files, so a second yes installs it.
static bool startableOrWanted(const eString &source) {
    if (imageFileHasStartScript(source) != startMissing) return true;
    eMessageBox warn(_("This image has no executable etc/init.d/rcS: the box cannot start it, "
                       "and the boot menu will not list it.\nInstall it anyway?"),
                     _("Image cannot start"),
                     eMessageBox::btYes | eMessageBox::btNo | eMessageBox::iconWarning,
                     eMessageBox::btNo, 0);
    warn.show();
    int answer = warn.exec();
    warn.hide();
    return answer == eMessageBox::btYes;
}

// %s: the path inside the image.
static const char *const partsDoNotFit =
    N_("The image's two parts do not fit together at %s: one part holds a folder, file or link "
       "there that the other holds as something else. The image's maker must mend it. Nothing "
       "was changed.");

void image_kx::install(const eString &source, const eString &newName) {
    if (!startableOrWanted(source)) return;
    eMessageBox ask(_("Image installation is about to start...\nEnigma will shut down and restart "
                      "automatically when installation is complete.\nPress YES to continue, NO "
                      "to abort."),
                    _("Install Image?"),
                    eMessageBox::btYes | eMessageBox::btNo | eMessageBox::iconWarning,
                    eMessageBox::btNo, 0);
    ask.show();
    int answer = ask.exec();
    ask.hide();
    int result = 0;
    bmimages images;
    if (answer == eMessageBox::btYes) {
        Progress progress;
        images.copying.connect(SigC::slot(progress, &Progress::copying));
        result = images.add(source, newName, cfg.mountpoint);
    }
    if (result != 0) {
        eString text;
        text.sprintf("Error: %d", result);
        const char *why = explainAddError(result);
        eString detail = images.missingCompressor;
        // Parts that do not merge are the maker's mistake, not a danger
        // averted: the place is named.
        if (result == bmimages::addUnsafeImage) {
            eString at = mergeConflictPath(source);
            if (!at.empty()) {
                why = partsDoNotFit;
                detail = at;
            }
        }
        if (why) {
            // The name goes in by hand, never through a translated format.
            eString line = _(why);
            size_t at = line.find("%s");
            if (at != eString::npos) line.replace(at, 2, detail);
            text += "\n" + line;
        }
        msgerror(text);
    }
}

void image_kx::report(bool done, const char *error) {
    hide();
    if (done)
        msgok(_("Done."));
    else
        msgerror(error);
    show();
}
