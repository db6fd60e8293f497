// What reaches the screen: windows, the focus, hidden widgets left out.
#include "hostfixture.h"

#include "ebutton.h"
#include "ehost.h"
#include "elook.h"
#include "ewindow.h"

TEST_F(HostTest, ScreenShowsVisibleWindowsWithTheFocusAndNothingHidden) {
    eWindow w;
    w.cmove(ePoint(100, 100));
    w.cresize(eSize(300, 200));
    auto *first = new eButton(&w);
    first->move(ePoint(10, 10));
    first->resize(eSize(100, 30));
    auto *second = new eButton(&w);
    second->move(ePoint(10, 60));
    second->resize(eSize(100, 30));
    const gPixmap &screen = host->screen();
    // The window's client area starts at (100, 100). The first button covers x 110 to 210 and y
    // 110 to 140, and the second covers y 160 to 190. So (150, 125) samples the first button and
    // (150, 175) samples the second.
    auto at = [&](int x, int y) { return screen.pixel(x, y); };

    eHost::redrawNow();
    EXPECT_EQ(eLook::colour("desktop"), at(150, 125)) << "nothing before show";
    w.show();
    EXPECT_EQ(eLook::colour("focus.background"), at(150, 125)) << "first button focused";
    EXPECT_EQ(eLook::colour("button.background"), at(150, 175));
    // The title bar lies above the client area, so half its height above y 100 is its middle.
    EXPECT_EQ(eLook::colour("window.title"), at(200, 100 - eWindow::titleHeight() / 2));
    host->press("down");
    EXPECT_EQ(eLook::colour("button.background"), at(150, 125));
    EXPECT_EQ(eLook::colour("focus.background"), at(150, 175));
    // Hiding the focused button has to move the focus back to the first button, not leave it on a
    // widget that no longer shows.
    second->hide();
    EXPECT_EQ(eLook::colour("window.background"), at(150, 175)) << "a hidden widget is not drawn";
    EXPECT_EQ(eLook::colour("focus.background"), at(150, 125)) << "and the focus went back";
    w.hide();
    EXPECT_EQ(eLook::colour("desktop"), at(150, 125));
}
