// eWindow: a top-level window with a title bar (its text is the title) and
// a border around its client area. exec() makes it modal; the exit key
// cancels it (result -1), and when the focused widget is a list, the list
// first reports `selected` with null, so its handler may close the window
// with a result of its own.
#pragma once

#include "ewidget.h"

class eWindow : public eWidget {
  public:
    explicit eWindow(int takefocus = 0);
    ~eWindow() override;

    void cmove(const ePoint &position) override;
    void cresize(const eSize &size) override;
    eRect getClientRect() const override;
    const char *className() const override { return "eWindow"; }
    void redrawWidget(eCanvas &canvas) override;

    // Title bar height and border width of the active skin.
    static int titleHeight();
    static int borderWidth();
};
