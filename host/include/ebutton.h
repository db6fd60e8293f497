// eButton: a focusable label that emits `selected` on ok. A description
// label, when given, is highlighted while the button has the focus.
#pragma once

#include "elabel.h"

class eButton : public eLabel {
  public:
    explicit eButton(eWidget *parent = 0, eLabel *descr = 0, int takefocus = 1,
                     const char *deco = "eButton");
    const char *className() const override { return "eButton"; }
    int keyDown(int key) override;
    void focusChanged(int gained) override;
    void redrawWidget(eCanvas &canvas) override;
    eRect textArea() const override;
    bool wraps() const override { return false; }

    SigC::Signal0<void> selected;
    eLabel *descr;
};
