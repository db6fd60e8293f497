// image_kx: installs an image from an image file on the medium (mode 0),
// renames (mode 1) or deletes (mode 2) an installed image.
#pragma once

#include "elistbox.h"
#include "ewindow.h"

class eButton;
class eStatusBar;
class eTextInputField;

class image_kx : public eWindow {
  public:
    explicit image_kx(int mode);
    ~image_kx() override;

    void Listeselchanged(eListBoxEntryText *entry);
    void oksel();

    eTextInputField *name;
    eButton *ok;
    eStatusBar *status;
    int mode;
    // Free space on the medium in KiB; 0 when it cannot be queried.
    long long freeSpace = 0;

  private:
    void install(const eString &source, const eString &newName);
    const char *renameError(const eString &source, const eString &target, const eString &newName);
    // The image's name as the entry shows it, without a note beside it.
    eString shownName(eListBoxEntryText *entry);
    bool confirmDelete(const eString &shown);
    // "Done." when `why` is null, else `error` over the translated reason.
    void report(const char *why, const eString &error);
};

// Fills `liste`: mode 0 the medium's image files, other modes the installed
// images with the flash entry first. 1 when there is something to act on.
int image_liste(int mode);
