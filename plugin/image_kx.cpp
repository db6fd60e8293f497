#include "image_kx.h"

#include "addresults.h"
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

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

enum { modeAdd = 0, modeRename = 1, modeDelete = 2 };

// A question with YES and NO, NO the default; true for YES.
bool askYes(const eString &text, const char *caption) {
    eMessageBox ask(text, caption,
                    eMessageBox::btYes | eMessageBox::btNo | eMessageBox::iconWarning,
                    eMessageBox::btNo, 0);
    ask.show();
    int answer = ask.exec();
    ask.hide();
    return answer == eMessageBox::btYes;
}

// The name each listed image folder shows, by its location: what Delete
// names, without the note the list may put beside it.
std::map<eString, eString> listedNames;

// Beside a folder the boot menu leaves out, with what it lacks.
const char *const cannotStartNote = N_(" (cannot start: %s)");

// `text` with `value` in place of its "%s": names and numbers go in by hand,
// never through a translated format, which a faulty catalogue could turn
// into a crash.
eString withText(eString text, const eString &value) {
    size_t at = text.find("%s");
    if (at != eString::npos) text.replace(at, 2, value);
    return text;
}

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
                     _("Enter name (Yellow a>A)"));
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
        eString kib;
        kib.sprintf("%lld", freeSpace);
        ok->setHelpText(withText(_("Free memory is %s KB"), kib));
    }
}

image_kx::~image_kx() {}

int image_liste(int mode) {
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
        std::vector<eString> files;
        while (dirent *entry = readdir(dir)) {
            eString path = cfg.mountpoint + "/" + entry->d_name;
            if (path.upper().find(".IMG") == std::string::npos) continue;
            files.push_back(entry->d_name);
        }
        closedir(dir);
        // In the order an owner looks for a name, not the file system's.
        std::sort(files.begin(), files.end(), [](const eString &a, const eString &b) {
            int folded = strcasecmp(a.c_str(), b.c_str());
            return folded != 0 ? folded < 0 : a < b;
        });
        for (const eString &file : files)
            appendText(liste, file, cfg.mountpoint + "/" + file);
        return files.empty() ? 0 : 1;
    }
    bmimages catalogue;
    int count = catalogue.load(cfg.mountpoint, true);
    listedNames.clear();
    for (const eImage &image : catalogue.images) {
        // The flash can be neither renamed nor deleted: offering it would
        // only end in an error. Information lists it with the others.
        if (image.location.empty() && (mode == modeRename || mode == modeDelete)) continue;
        // The boot menu leaves out a folder that cannot start; here it is
        // listed, so that it can be deleted, with the reason beside it.
        // Rename proposes the listed text as the new name: not there.
        eString text = image.name;
        int lack = mode == modeRename ? startLacksNothing : startLack(image.location);
        if (lack != startLacksNothing) text += withText(_(cannotStartNote), _(startLackText(lack)));
        appendText(liste, text, image.location);
        listedNames[image.location] = image.name;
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
        if (source != target) report(renameError(source, target, newName), _("Rename Error!"));
    } else if (confirmDelete(shownName(entry))) {
        // The flash entry has no directory: there is nothing to delete.
        bool gone = !source.empty() && discardImage(source, cfg.mountpoint) == 0;
        report(gone ? 0
                    : N_("The image or a part of it could not be removed: something may be "
                         "mounted inside it, or the medium is read-only or faulty."),
               _("Delete Error!"));
    }
    close(0);
}

eString image_kx::shownName(eListBoxEntryText *entry) {
    auto listed = listedNames.find(keyOf(entry));
    return listed != listedNames.end() ? listed->second : entry->getText();
}

bool image_kx::confirmDelete(const eString &shown) {
    // A delete cannot be undone: the owner sees which image goes first.
    return askYes(withText(_("The image \"%s\" and everything in it will be deleted.\nPress YES "
                             "to delete it, NO to keep it."),
                           shown),
                  _("Delete Image?"));
}

// Why a rename cannot be done or went wrong, for the owner: null when it
// was done. The new name is what the menu and Information show from now on,
// also where an "imagename" file in the image named it.
const char *image_kx::renameError(const eString &source, const eString &target,
                                  const eString &newName) {
    MediumEntry taken;
    struct stat st;
    if (Medium(cfg.mountpoint).find(target, false, taken) == 0 &&
        fstatat(taken.dir.get(), taken.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return N_("An image of this name is there already. Choose another name.");
    if (renameImage(source, target, cfg.mountpoint) != 0) {
        struct statvfs fs;
        if (statvfs(cfg.mountpoint.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY))
            return N_("The medium cannot be written. Check its lock switch, or check it on a PC.");
        return N_("The image could not be moved: the medium may be full or faulty, or something "
                  "is mounted inside the image. It keeps its old name.");
    }
    if (setImageDisplayName(target, newName, cfg.mountpoint) != 0)
        return N_("The image was renamed, but its \"imagename\" file could not be rewritten: the "
                  "menu may show the old name.");
    return 0;
}

// An image without its start script installs, and then the boot menu never
// shows it: said before the host quits, while nothing has changed. The
// owner may still want the files, so a second yes installs it.
static bool startableOrWanted(const eString &source) {
    if (imageFileHasStartScript(source) != startMissing) return true;
    return askYes(_("This image has no executable etc/init.d/rcS: the box cannot start it, "
                    "and the boot menu will not list it.\nInstall it anyway?"),
                  _("Image cannot start"));
}

// %s: the path inside the image.
static const char *const partsDoNotFit =
    N_("The image's two parts do not fit together at %s: one part holds a folder, file or link "
       "there that the other holds as something else. The image's maker must mend it. Nothing "
       "was changed.");

void image_kx::install(const eString &source, const eString &newName) {
    if (!startableOrWanted(source)) return;
    const bool yes = askYes(_("Image installation is about to start...\nEnigma will shut down and "
                              "restart automatically when installation is complete.\nPress YES to "
                              "continue, NO to abort."),
                            _("Install Image?"));
    int result = 0;
    bmimages images;
    if (yes) {
        Progress progress;
        images.copying.connect(SigC::slot(progress, &Progress::copying));
        result = images.add(source, newName, cfg.mountpoint);
    }
    if (result != 0) {
        // The code stays: the guide and the forums know it.
        eString code;
        code.sprintf("%d", result);
        eString text = withText(_("Error: %s"), code);
        const char *why = addResultText(result);
        eString detail = images.missingCompressor;
        // Parts that do not merge are the maker's mistake, not a danger
        // averted: the place is named.
        if (result == bmimages::addUnsafeImage && !images.clashAt.empty()) {
            why = partsDoNotFit;
            detail = images.clashAt;
        }
        if (why) text += "\n" + withText(_(why), detail);
        msgerror(text);
    }
}

void image_kx::report(const char *why, const eString &error) {
    hide();
    if (!why)
        msgok(_("Done."));
    else
        msgerror(error + "\n" + _(why));
    show();
}
