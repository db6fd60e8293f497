// Modal loops on the GUI thread: exec and close, cancelling, the main loop's
// quit through nested loops, message boxes.
#include "hostfixture.h"

#include "ebutton.h"
#include "elistbox.h"
#include "emainloop.h"
#include "emessagebox.h"
#include "ewindow.h"
#include "ezap.h"

#include <atomic>
#include <vector>

namespace {

// A window with one button; ok on it runs `onOk`.
struct ButtonWindow : eWindow {
    eButton *button;
    // The tests press "ok" to run `onOk` through the button's `selected` signal. Further handlers
    // can be connected to `button->selected` after construction, and they run on the same press.
    explicit ButtonWindow(const char *name, std::function<void()> onOk) : eWindow(0) {
        setName(name);
        cresize(eSize(200, 100));
        button = new eButton(this);
        button->resize(eSize(100, 30));
        button->selected.connect(onOk);
    }
};

} // namespace

TEST_F(HostTest, NestedExecReturnsEachLevelsCloseValue) {
    std::vector<int> results;
    host->start([&] {
        ButtonWindow *outerPtr = nullptr;
        // `outerPtr` is assigned only after `outer` is built. The inner handler captures it by
        // reference and reads it only when "ok" is pressed, so by then it holds outer's address.
        ButtonWindow outer("outer", [&] {
            ButtonWindow inner("inner", [&] { outerPtr->close(99); });
            // Inner's button now has two handlers, and one press runs both: one closes outer with
            // 99 and the other closes inner with 7.
            inner.button->selected.connect([&] { inner.close(7); });
            // Inner's exec returns 7 before outer's exec returns 99, so 7 is pushed first.
            results.push_back(inner.exec());
            inner.hide();
        });
        outerPtr = &outer;
        outer.show();
        // Outer's result, 99, is both pushed and returned, which makes it the value `host->wait()`
        // reports.
        int r = outer.exec();
        results.push_back(r);
        return r;
    });
    ASSERT_TRUE(host->waitIdle());
    EXPECT_EQ("outer", std::string(host->active()->getName()));
    keys({"ok"});
    EXPECT_EQ("inner", std::string(host->active()->getName()));
    keys({"ok"}); // closes outer (not yet looked at) and inner
    EXPECT_EQ(99, host->wait());
    EXPECT_EQ((std::vector<int>{7, 99}), results) << "the inner loop returns first";
}

TEST_F(HostTest, ExitCancelsAWindowAndAFocusedListReportsNull) {
    // `expected` is what exec returns after "exit". `nullReports` is how many times the list
    // signalled a null entry.
    const struct {
        bool withList, handlerCloses;
        int expected;
        int nullReports;
    } cases[] = {
        {false, false, -1, 0}, // a window without OK is left only by cancelling
        {true, false, -1, 1},  // the list reports null, then the window is cancelled
        {true, true, 0, 1},    // the handler closes with its own result
    };
    for (const auto &c : cases) {
        // The handler runs on the GUI thread while the test thread reads the count, hence the
        // atomic.
        std::atomic<int> nulls{0};
        host->start([&] {
            eWindow w(0);
            w.cresize(eSize(200, 200));
            if (c.withList) {
                auto *list = new eListBox<eListBoxEntryText>(&w);
                list->resize(eSize(100, 100));
                new eListBoxEntryText(list, "a");
                list->selected.connect([&](eListBoxEntryText *e) {
                    // A real entry is ignored; only the null report that "exit" on the list
                    // produces is counted.
                    if (e) return;
                    ++nulls;
                    // Closing with 0 makes exec return 0 rather than the -1 of a cancelled window.
                    if (c.handlerCloses) w.close(0);
                });
            }
            w.show();
            return w.exec();
        });
        ASSERT_TRUE(host->waitIdle());
        host->press("exit");
        EXPECT_EQ(c.expected, host->wait()) << "list " << c.withList;
        EXPECT_EQ(c.nullReports, nulls.load());
        // Each case runs on a new host, since the previous case's started function has already
        // returned.
        host.reset();
        host = std::make_unique<headless::Host>();
    }
}

TEST_F(HostTest, QuitUnwindsThreeNestedLoopsWithItsCode) {
    std::vector<std::string> unwound;
    host->start([&] {
        // "ok" at depth 1 or 2 opens the next level from inside its button handler, which nests
        // the exec calls three deep. At depth 3, "ok" quits the main loop with 2.
        std::function<int(int)> level = [&](int depth) -> int {
            ButtonWindow w(depth == 3 ? "deepest" : "level", [&] {
                if (depth < 3)
                    level(depth + 1);
                else
                    eZap::getInstance()->getMainloop()->quit(2);
            });
            w.show();
            int r = w.exec();
            // Each level records its result as its exec returns, so the deepest comes first and
            // every level reports the quit code 2.
            unwound.push_back("level " + std::to_string(depth) + " -> " + std::to_string(r));
            return r;
        };
        level(1);
        // After a quit every further loop returns at once.
        eWindow late(0);
        late.show();
        late.exec();
        // This 5 is what `wait()` returns, which is separate from the quit code 2 that
        // `quitCode()` reports.
        return 5;
    });
    // The first "ok" opens level 2, the second opens level 3, and the third quits.
    for (int i = 0; i < 3; ++i)
        keys({"ok"});
    EXPECT_EQ(5, host->wait());
    EXPECT_EQ(2, host->quitCode());
    EXPECT_EQ((std::vector<std::string>{"level 3 -> 2", "level 2 -> 2", "level 1 -> 2"}), unwound);
}

TEST_F(HostTest, MessageBoxReturnsTheButtonPressed) {
    // `flags` picks the buttons and icon, and `def` the button that has the focus at first. `keys`
    // are pressed in order, and `expected` is exec's result.
    const struct {
        int flags, def;
        std::vector<const char *> keys;
        int expected;
    } cases[] = {
        {eMessageBox::btOK, eMessageBox::btOK, {"ok"}, eMessageBox::btOK},
        {eMessageBox::btYes | eMessageBox::btNo | eMessageBox::iconWarning,
         eMessageBox::btNo,
         {"ok"},
         eMessageBox::btNo}, // the default has the focus
        {eMessageBox::btYes | eMessageBox::btNo,
         eMessageBox::btNo,
         {"left", "ok"},
         eMessageBox::btYes},
        {eMessageBox::btYes | eMessageBox::btNo,
         eMessageBox::btYes,
         {"right", "ok"},
         eMessageBox::btNo},
        {eMessageBox::btYes | eMessageBox::btNo, eMessageBox::btNo, {"exit"}, -1},
        {eMessageBox::btOK | eMessageBox::iconError, 1, {"7", "red", "ok"}, eMessageBox::btOK},
        {eMessageBox::iconInfo, 1, {"ok", "exit"}, -1}, // no buttons: only cancelling
    };
    for (const auto &c : cases) {
        host->start([&] {
            // The last argument is 0 here; the timeout test below passes 1 and expects the box to
            // cancel itself.
            eMessageBox box("Text\nsecond line", "Caption", c.flags, c.def, 0);
            box.show();
            int r = box.exec();
            box.hide();
            return r;
        });
        ASSERT_TRUE(host->waitIdle());
        for (const char *k : c.keys)
            host->press(k);
        // Every case names at least one key, so `c.keys[0]` exists.
        EXPECT_EQ(c.expected, host->wait()) << "flags " << c.flags << " first key " << c.keys[0];
        host.reset();
        host = std::make_unique<headless::Host>();
    }
}

TEST_F(HostTest, MessageBoxTimeoutCancelsIt) {
    host->start([] {
        eMessageBox box("Closing by itself", "Timeout", eMessageBox::btOK, eMessageBox::btOK, 1);
        box.show();
        return box.exec();
    });
    // The wait gets a long limit so the box has time to close by itself with -1.
    EXPECT_EQ(-1, host->wait(30000));
}

TEST_F(HostTest, ExecRaisesAWindowShownEarlierSoItGetsTheKeys) {
    host->start([] {
        ButtonWindow below("below", [] {});
        // The `onOk` handler given to the constructor does nothing; this second handler closes
        // `below` with 3.
        below.button->selected.connect([&below] { below.close(3); });
        ButtonWindow above("above", [] {});
        below.show();
        // `above` is shown last, yet exec on `below` must make it the active window, so "ok"
        // reaches its button and exec returns 3.
        above.show();
        return below.exec();
    });
    ASSERT_TRUE(host->waitIdle());
    EXPECT_EQ("below", std::string(host->active()->getName()));
    host->press("ok");
    EXPECT_EQ(3, host->wait());
}
