// info_kx: the configured medium, the images installed on it and the
// plug-in's version, read-only.
#pragma once

#include "elistbox.h"
#include "ewindow.h"

class eLabel;

class info_kx : public eWindow {
  public:
    info_kx();
    ~info_kx() override;

    void Listeselchanged(eListBoxEntryText *entry);

    eLabel *version;
    eString versionText;
};
