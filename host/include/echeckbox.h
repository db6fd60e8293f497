// eCheckbox: a box with a tick and its text; ok toggles it.
#pragma once

#include "ebutton.h"

// Builds on eButton for focus and the description label, replacing its key handling, drawing and
// text area.
class eCheckbox : public eButton {
  public:
    explicit eCheckbox(eWidget *parent = 0, int checked = 0, int takefocus = 1,
                       bool swapTxtPixmap = false, const char *deco = "eCheckBox");
    // Both getters read ischecked, so either name gives the same value.
    int isChecked() const { return ischecked; }
    int getCheckState() const { return ischecked; }
    void setCheck(int checked);

    const char *className() const override { return "eCheckbox"; }
    int keyDown(int key) override;
    void redrawWidget(eCanvas &canvas) override;
    eRect textArea() const override;
    void describe(std::vector<eString> &lines) const override;

    // The signal carries an int state rather than a bool.
    SigC::Signal1<void, int> checked;
    int ischecked;
    bool swapTxtPixmap;
};
