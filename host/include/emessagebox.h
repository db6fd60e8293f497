// eMessageBox: a small window with a text, an optional icon and a row of
// buttons. exec() returns the value of the button pressed (btOK, btYes,
// ...), or -1 when the box is cancelled with exit or its timeout ends it.
#pragma once

#include "ewindow.h"

class eButton;
class eLabel;

class eMessageBox : public eWindow {
  public:
    enum {
        btOK = 1,
        btCancel = 2,
        btYes = 4,
        btNo = 8,
        btMask = 15,
        iconInfo = 16,
        iconWarning = 32,
        iconQuestion = 64,
        iconError = 128,
        iconMask = 240
    };
    // timeout: seconds until the box closes by itself (-1), 0 for never.
    eMessageBox(eString text, eString caption, int flags = btOK, int def = btOK, int timeout = 0);
    ~eMessageBox() override;
    const char *className() const override { return "eMessageBox"; }
    int keyDown(int key) override;
    void redrawWidget(eCanvas &canvas) override;
    void describe(std::vector<eString> &lines) const override;

    int flags;
    int timeout;
    eLabel *textLabel = 0;
    std::vector<eButton *> buttons;
    std::vector<int> buttonValues;
    int timerId = 0;

  protected:
    void shownChanged() override;
};
