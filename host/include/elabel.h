// eLabel: a line or block of text, or a picture (setPixmap), never focused
// unless asked for.
#pragma once

#include "ewidget.h"

class eLabel : public eDecoWidget {
  public:
    // flags: 0 left-aligned text; flagCentre centres it.
    enum { flagCentre = 1 };
    explicit eLabel(eWidget *parent = 0, int flags = 0, int takefocus = 0,
                    const char *deco = "eLabel");
    const char *className() const override { return "eLabel"; }
    void redrawWidget(eCanvas &canvas) override;
    int flags;
    // Set by a focusable widget it describes, while that widget has the focus.
    bool highlighted = false;
};
