// kx_main: the plug-in's main window, a list of its functions with the logo
// below it.
#pragma once

#include "elistbox.h"
#include "ewindow.h"

class kx_main : public eWindow {
  public:
    kx_main();
    ~kx_main() override;

    void Listeselected(eListBoxEntryText *entry);

    eListBox<eListBoxEntryText> *list;

  private:
    gPixmap *logo = 0;
};
