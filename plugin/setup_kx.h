// setup_kx: edits the configuration (medium, start-menu timeout, random
// skin, skin directory and skin); Save switches the boot menu on in the
// flash's init script and writes the configuration.
#pragma once

#include "elistbox.h"
#include "ewindow.h"

class eCheckbox;
class eNumber;
class eStatusBar;
class eTextInputField;

class setup_kx : public eWindow {
  public:
    setup_kx();
    ~setup_kx() override;

    void load_sliste();
    void okselected();

    eListBox<eListBoxEntryText> *medium;
    eListBox<eListBoxEntryText> *skins;
    eStatusBar *status;
    eNumber *timeout;
    eCheckbox *randomSkin;
    eTextInputField *skinPath;
};
