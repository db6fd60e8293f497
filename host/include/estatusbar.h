// eStatusBar: shows the help text of the focused widget of its window (a
// text field in edit mode shows its edit-mode help instead), in two lines
// of a smaller size where one line would cut it off.
#pragma once

#include "elabel.h"

class eStatusBar : public eLabel {
  public:
    explicit eStatusBar(eWidget *parent = 0, const char *deco = "eStatusBar");
    eStatusBar(eWidget *parent, int flags, const char *deco = "eStatusBar");
    const char *className() const override { return "eStatusBar"; }
    void redrawWidget(eCanvas &canvas) override;
    eRect textArea() const override;
    // A help text one line at the skin's size cannot hold takes two lines
    // in a smaller size.
    int textSize() const override;
    // The help text of the focused widget, else the bar's own text.
    eString shownText() const override;
    void describe(std::vector<eString> &lines) const override;
};
