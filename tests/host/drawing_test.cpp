// What reaches the screen: windows, the focus, hidden widgets left out.
#include "hostfixture.h"

#include "ebutton.h"
#include "ehost.h"
#include "elabel.h"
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
    auto at = [&](int x, int y) { return screen.pixel(x, y); };

    eHost::redrawNow();
    EXPECT_EQ(eLook::colour("desktop"), at(150, 125)) << "nothing before show";
    w.show();
    EXPECT_EQ(eLook::colour("focus.background"), at(150, 125)) << "first button focused";
    EXPECT_EQ(eLook::colour("button.background"), at(150, 175));
    EXPECT_EQ(eLook::colour("window.title"), at(200, 100 - eWindow::titleHeight() / 2));
    host->press("down");
    EXPECT_EQ(eLook::colour("button.background"), at(150, 125));
    EXPECT_EQ(eLook::colour("focus.background"), at(150, 175));
    second->hide();
    EXPECT_EQ(eLook::colour("window.background"), at(150, 175)) << "a hidden widget is not drawn";
    EXPECT_EQ(eLook::colour("focus.background"), at(150, 125)) << "and the focus went back";
    w.hide();
    EXPECT_EQ(eLook::colour("desktop"), at(150, 125));
}

TEST_F(HostTest, TextIsDrawnAsUtf8Characters) {
    sandbox::writeFile("/share/fonts/pakenham.ttf",
                       sandbox::readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    // "zurück" in UTF-8, and in its one-byte form, which stands for itself
    // where it is no UTF-8 sequence: the same letters either way.
    const char *texts[] = {"zur\xC3\xBC"
                           "ck",
                           "zur\xFC"
                           "ck",
                           "zur"
                           "ck"};
    eWindow w;
    w.cmove(ePoint(100, 100));
    w.cresize(eSize(300, 200));
    for (int i = 0; i < 3; ++i) {
        auto *label = new eLabel(&w);
        label->move(ePoint(10, 10 + 50 * i));
        label->resize(eSize(200, 30));
        label->setText(texts[i]);
    }
    w.show();
    eHost::redrawNow();
    const gPixmap &screen = host->screen();
    auto row = [&](int label) {
        std::vector<gRGB> pixels;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 200; ++x)
                pixels.push_back(screen.pixel(110 + x, 110 + 50 * label + y));
        return pixels;
    };
    EXPECT_EQ(row(1), row(0));
    EXPECT_NE(row(2), row(0)) << "the umlaut is drawn";
}
