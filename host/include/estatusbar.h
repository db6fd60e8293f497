// eStatusBar: shows the help text of the focused widget of its window (a
// text field in edit mode shows its edit-mode help instead).
#pragma once

#include "elabel.h"

class eStatusBar : public eLabel {
  public:
    explicit eStatusBar(eWidget *parent = 0, const char *deco = "eStatusBar");
    eStatusBar(eWidget *parent, int flags, const char *deco = "eStatusBar");
    const char *className() const override { return "eStatusBar"; }
    void redrawWidget(eCanvas &canvas) override;
    // What the bar shows now.
    eString shownText() const;
    void describe(std::vector<eString> &lines) const override;
};
