/*
 * Builds the plug-in's main window: a wrapping function list with an optional logo above it. Each
 * entry's key picks the sub-window that runInstead builds, runs modally and destroys while this
 * window is hidden.
 */
#include "kx_main.h"

#include "elabel.h"
#include "epng.h"
#include "eskin.h"
#include "gpainter.h"
#include "image_kx.h"
#include "info_kx.h"
#include "logo.h"
#include "setup_kx.h"
#include "shared.h"

#include <cstdint>

namespace {

// Keys of the function list.
enum { keyAdd = 0, keyRename = 1, keyDelete = 2, keySetup = 3, keyInformation = 4 };

// Runs a sub-window modally in place of the main window: the main window is
// hidden before the sub-window is built, and shown again before it goes.
template <class Window, class... Args> void runInstead(eWidget &main, Args... args) {
    main.hide();
    Window window(args...);
    window.show();
    window.exec();
    window.hide();
    main.show();
}

} // namespace

kx_main::kx_main() : eWindow(0) {
    // With no logo, the window is lower and has no label.
    logo = loadPNG(logoPath);
    cmove(ePoint(200, 150));
    if (logo) {
        cresize(eSize(280, 310));
        gPixmap &screen = gFBDC::getInstance()->getPixmap();
        {
            // Merges the screen's palette into the logo pixmap. The scope ends the painter and its
            // DC before the label is given the pixmap.
            gPixmapDC logoDC(logo);
            gPainter painter(logoDC, eRect(0, 0, 0, 0));
            painter.mergePalette(screen);
        }
        int ch = getClientSize().height();
        eLabel *label = new eLabel(this, 0, 0, "eLabel");
        label->move(ePoint(70, ch - 90));
        label->resize(eSize(142, 75));
        label->setName("logo");
        label->setPixmap(logo);
    } else {
        cresize(eSize(280, 220));
    }
    int cw = getClientSize().width();
    setText(_("Functions"));

    list = new eListBox<eListBoxEntryText>(this, 0, 1);
    list->move(ePoint(10, 10));
    list->resize(eSize(cw - 20, 200));
    // flagWrap makes moving past the last entry go back to the first.
    list->setFlags(eListBoxBase::flagWrap);
    new eListBoxEntryText(list, _("Add Image"), (void *)keyAdd, 0, "", 0);
    new eListBoxEntryText(list, _("Rename Image"), (void *)keyRename, 0, "", 0);
    new eListBoxEntryText(list, _("Delete Image"), (void *)keyDelete, 0, "", 0);
    new eListBoxEntryTextSeparator(list, eSkin::getActive()->queryImage("listbox.separator"), 0, 1);
    new eListBoxEntryText(list, _("Setup"), (void *)keySetup, 0, "", 0);
    new eListBoxEntryText(list, _("Information"), (void *)keyInformation, 0, "", 0);
    list->selected.connect(SigC::slot(*this, &kx_main::Listeselected));
}

kx_main::~kx_main() {
    // The label only points at the picture; the window owns it.
    delete logo;
}

void kx_main::Listeselected(eListBoxEntryText *entry) {
    if (!entry) {
        close(0);
        return;
    }
    // Each key is stored as a pointer-sized integer. Keys 0 to 2 go to image_kx as its mode (add,
    // rename, delete), and any other key that is not Setup opens Information.
    int key = int(reinterpret_cast<intptr_t>(entry->getKey()));
    if (key <= keyDelete)
        runInstead<image_kx>(*this, key);
    else if (key == keySetup)
        runInstead<setup_kx>(*this);
    else
        runInstead<info_kx>(*this);
}
