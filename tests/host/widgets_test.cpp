// Widgets driven with keys on the test thread: focus, lists, numbers, text
// entry, status bar, what the front display names.
#include "hostfixture.h"

#include "ebutton.h"
#include "echeckbox.h"
#include "ehost.h"
#include "elabel.h"
#include "elistbox.h"
#include "emessagebox.h"
#include "enumber.h"
#include "estatusbar.h"
#include "etextinputfield.h"
#include "ewindow.h"

#include <vector>

namespace {

// Form builds one window with one widget of each kind. The focus tests depend on the order the
// children are created in: label, list, field, number, check, button, status. Because the
// selchanged handler captures this, a Form must stay where it was built and must not be copied or
// moved.
struct Form {
    eWindow window;
    eLabel *label;
    eListBox<eListBoxEntryText> *list;
    eTextInputField *field;
    eNumber *number;
    eCheckbox *check;
    eButton *button;
    eStatusBar *status;
    std::vector<std::string> changes; // texts reported by selchanged ("null" for none)

    Form() {
        window.cmove(ePoint(100, 100));
        window.cresize(eSize(400, 300));
        label = new eLabel(&window);
        label->setName("label");
        // The label handed to the list here is the one the one-line list test expects to be
        // highlighted while the list holds the focus, and not highlighted once it leaves.
        list = new eListBox<eListBoxEntryText>(&window, label);
        list->setName("list");
        // With this flag the list steps with left and right, and up and down move the focus out of
        // it, as OneLineListStepsWithLeftAndRightAndReportsEachStep checks; the box list test
        // further down uses no flag and gets the opposite.
        list->setFlags(1);
        list->setHelpText("list help");
        for (const char *t : {"one", "two", "three"})
            new eListBoxEntryText(list, t);
        // A null entry is recorded as the text "null" so that the vector of strings can still show
        // a report that carried no entry.
        list->selchanged.connect([this](eListBoxEntryText *e) {
            changes.push_back(e ? e->getText() : std::string("null"));
        });
        field = new eTextInputField(&window);
        field->setName("field");
        field->setHelpText("field help");
        field->setEditHelpText("field editing");
        // NumberKeepsItsBounds expects this number to read 10 before any key and to stay between 1
        // and 19 whatever is typed or stepped.
        number = new eNumber(&window, 1, 1, 19, 2, 10, 0, 0);
        number->setName("number");
        number->setHelpText("number help");
        check = new eCheckbox(&window, 0);
        check->setName("check");
        button = new eButton(&window);
        button->setName("button");
        button->setHelpText("button help");
        status = new eStatusBar(&window);
        status->setName("status");
        window.show();
    }
    // An empty name means no widget holds the focus, so comparisons against a widget name fail
    // plainly instead of dereferencing null.
    std::string focused() const {
        return window.getFocus() ? std::string(window.getFocus()->getName()) : "";
    }
};

} // namespace

// The label is skipped, leaving five focusable widgets; down from button wraps to list, and up
// from list goes back to button.
TEST_F(HostTest, FocusStartsAtFirstFocusableAndMovesInCreationOrder) {
    Form f;
    EXPECT_EQ("list", f.focused()) << "the label before it takes no focus";
    const struct {
        const char *key, *focus;
    } steps[] = {
        {"down", "field"},  {"down", "number"}, {"down", "check"},
        {"down", "button"}, {"down", "list"}, // wraps to the first
        {"up", "button"},   {"up", "check"},
    };
    for (const auto &s : steps) {
        host->press(s.key);
        EXPECT_EQ(s.focus, f.focused()) << "after " << s.key;
    }
}

// Trace: with field hidden, down from list lands on number; hiding the focused number sends the
// focus back to list, the first focusable widget, not on to check; after number is shown again,
// down from list skips the still hidden field.
TEST_F(HostTest, HiddenWidgetsAreSkippedAndLoseTheFocus) {
    Form f;
    f.field->hide();
    host->press("down");
    EXPECT_EQ("number", f.focused());
    f.number->hide();
    EXPECT_EQ("list", f.focused()) << "focus leaves a widget that is hidden";
    f.number->show();
    host->press("down");
    EXPECT_EQ("number", f.focused());
}

// The group is a plain eWidget with no focus of its own. Deleting it must clear the window's focus
// pointer, because that pointer would otherwise point into freed memory. The next down then counts
// from list and lands on field.
TEST_F(HostTest, DeletedGroupTakesTheFocusOfAWidgetInsideItAlong) {
    Form f;
    auto *group = new eWidget(&f.window);
    auto *inner = new eButton(group);
    inner->setName("inner");
    inner->setFocus();
    ASSERT_EQ("inner", f.focused());
    delete group;
    ASSERT_EQ(nullptr, f.window.getFocus()) << "no focus on a deleted widget";
    host->press("down");
    EXPECT_EQ("field", f.focused()) << "the next key starts again at the first";
}

// Trace: list help at start; down gives field help; ok enters edit mode and shows the edit help
// text; ok leaves it; three downs pass number and check to button.
TEST_F(HostTest, StatusBarShowsTheFocusedWidgetsHelp) {
    Form f;
    EXPECT_EQ("list help", f.status->shownText());
    host->press("down");
    EXPECT_EQ("field help", f.status->shownText());
    host->press("ok");
    EXPECT_EQ("field editing", f.status->shownText());
    host->press("ok");
    host->press("down");
    host->press("down");
    host->press("down");
    EXPECT_EQ("button help", f.status->shownText());
}

// Trace: right goes to two, right to three, right again stays on three but still reports it, left
// goes back to two; ok adds no report, giving four entries.
TEST_F(HostTest, OneLineListStepsWithLeftAndRightAndReportsEachStep) {
    Form f;
    EXPECT_EQ("one", f.list->getCurrent()->getText()) << "first entry current from the start";
    for (const char *k : {"right", "right", "right", "left", "ok"})
        host->press(k);
    EXPECT_EQ((std::vector<std::string>{"two", "three", "three", "two"}), f.changes)
        << "at the end the list stays and still reports";
    EXPECT_EQ("two", f.list->getCurrent()->getText());
    EXPECT_TRUE(f.label->highlighted) << "the description label shows whose it is";
    host->press("down");
    EXPECT_FALSE(f.label->highlighted);
    EXPECT_EQ("field", f.focused()) << "up and down leave a one-line list";
}

// A separator is never made current: adding it leaves the current entry null, and adding a makes a
// current. Passing null as the entry falls back to the first selectable entry, and asking for the
// separator leaves the current entry unchanged.
TEST_F(HostTest, SetCurrentNullMakesTheFirstSelectableEntryCurrent) {
    eWindow w;
    auto *list = new eListBox<eListBoxEntryText>(&w);
    EXPECT_EQ(nullptr, list->getCurrent());
    new eListBoxEntryTextSeparator(list, nullptr, 0, 1);
    EXPECT_EQ(nullptr, list->getCurrent()) << "a separator is never current";
    auto *a = new eListBoxEntryText(list, "a");
    auto *b = new eListBoxEntryText(list, "b");
    EXPECT_EQ(a, list->getCurrent());
    list->setCurrent(b);
    EXPECT_EQ(b, list->getCurrent());
    list->setCurrent(nullptr, false);
    EXPECT_EQ(a, list->getCurrent());
    list->setCurrent(list->getEntries()[0]);
    EXPECT_EQ(a, list->getCurrent()) << "the separator cannot be made current";
}

// Even an empty list reports through selchanged, so seen starts with null. Adding a makes it
// current without a report, goNext steps over the separator to b, goNext at the end reports b
// again, and goPrev skips back over the separator to a.
TEST_F(HostTest, GoNextAndGoPrevReportTheNewCurrentEntry) {
    eWindow w;
    auto *list = new eListBox<eListBoxEntryText>(&w);
    std::vector<eListBoxEntryText *> seen;
    list->selchanged.connect([&](eListBoxEntryText *e) { seen.push_back(e); });
    EXPECT_EQ(nullptr, list->goNext()) << "an empty list reports null";
    auto *a = new eListBoxEntryText(list, "a");
    new eListBoxEntryTextSeparator(list, nullptr);
    auto *b = new eListBoxEntryText(list, "b");
    EXPECT_EQ(b, list->goNext()) << "the separator is stepped over";
    EXPECT_EQ(b, list->goNext());
    EXPECT_EQ(a, list->goPrev());
    EXPECT_EQ((std::vector<eListBoxEntryText *>{nullptr, b, b, a}), seen);
}

// Everything between beginAtomic and endAtomic, the clear, the two new entries and the setCurrent,
// must reach selchanged as no report at all, while the count and the current entry already read
// correctly afterwards.
TEST_F(HostTest, AtomicRefillAndClearList) {
    eWindow w;
    auto *list = new eListBox<eListBoxEntryText>(&w);
    int changes = 0;
    list->selchanged.connect([&](eListBoxEntryText *) { ++changes; });
    new eListBoxEntryText(list, "old", new eString("old key"), 0, "",
                          eListBoxEntryText::keytypeOwnedString);
    list->beginAtomic();
    list->clearList();
    EXPECT_EQ(0, list->getCount());
    EXPECT_EQ(nullptr, list->getCurrent());
    new eListBoxEntryText(list, "x");
    auto *y = new eListBoxEntryText(list, "y");
    list->setCurrent(y);
    list->endAtomic();
    EXPECT_EQ(2, list->getCount());
    EXPECT_EQ(y, list->getCurrent());
    EXPECT_EQ(0, changes) << "refilling reports nothing";
}

// Without the one-line flag, down moves inside the list from a to b, ok reports b through
// selected, and down on the last entry hands the focus to the button. With flagWrap, down on the
// last entry goes back to a and the list keeps the focus.
TEST_F(HostTest, BoxListMovesWithUpDownAndHandsTheFocusOnAtItsEnds) {
    eWindow w;
    auto *list = new eListBox<eListBoxEntryText>(&w);
    list->setName("list");
    auto *button = new eButton(&w);
    for (const char *t : {"a", "b"})
        new eListBoxEntryText(list, t);
    std::vector<eListBoxEntryText *> chosen;
    list->selected.connect([&](eListBoxEntryText *e) { chosen.push_back(e); });
    w.show();
    host->press("down");
    EXPECT_EQ("b", list->getCurrent()->getText());
    host->press("ok");
    host->press("down");
    EXPECT_EQ(button, w.getFocus());
    ASSERT_EQ(1u, chosen.size());
    EXPECT_EQ("b", chosen[0]->getText());

    list->setFlags(eListBoxBase::flagWrap);
    list->setFocus();
    host->press("down");
    EXPECT_EQ("a", list->getCurrent()->getText()) << "flag 2 wraps around";
    EXPECT_EQ(list, w.getFocus());
}

TEST_F(HostTest, NumberKeepsItsBounds) {
    const struct {
        std::vector<const char *> keys;
        int expected;
    } cases[] = {
        {{"7"}, 7},
        {{"1", "5"}, 15},
        {{"2", "5"}, 19}, // above max: max
        {{"0"}, 1},
        {{"right"}, 11},
        {{"left", "left"}, 8},
        {{"1", "9", "right"}, 19}, // stepping stops at max
        {{"1", "9", "3"}, 3},      // a third digit starts anew
        {{"red"}, 10},             // keys it does not take change nothing
    };
    // Each case builds a fresh Form, so every one starts from 10. Trace: 2 then 5 makes 25 and is
    // held at 19; 0 is raised to 1; right steps 10 to 11; two lefts give 8; a third digit starts a
    // new number.
    for (const auto &c : cases) {
        Form f;
        f.number->setFlags(eNumber::flagStep);
        f.number->setFocus();
        for (const char *k : c.keys)
            host->press(k);
        EXPECT_EQ(c.expected, f.number->getNumber()) << "keys starting " << c.keys[0];
        host->press("down"); // committing on focus loss keeps the value
        EXPECT_EQ(c.expected, f.number->getNumber());
    }
}

TEST_F(HostTest, CheckboxTogglesOnOk) {
    Form f;
    f.check->setFocus();
    host->press("ok");
    EXPECT_EQ(1, f.check->isChecked());
    host->press("ok");
    EXPECT_EQ(0, f.check->isChecked());
}

// Each key cycles through its letters and then its digit, and another key or right accepts the
// pending letter. For example, 7 pressed five times gives p, q, r, s, then 7, and a sixth press
// gives p again. Yellow switches case, red deletes the character before the cursor, and exit
// restores the text.
TEST_F(HostTest, TextFieldTakesLettersAsOnAPhoneKeypad) {
    const struct {
        std::vector<const char *> keys;
        const char *text;
    } cases[] = {
        {{"2", "2", "right", "3"}, "xbd"},
        {{"2", "3"}, "xad"},                    // another key moves on by itself
        {{"7", "7", "7", "7", "7"}, "x7"},      // the digit comes last
        {{"7", "7", "7", "7", "7", "7"}, "xp"}, // and then round again
        {{"yellow", "4", "right", "yellow", "4", "4"}, "xGh"},
        {{"2", "yellow"}, "xA"}, // switching case changes the pending letter
        {{"1", "1", "1"}, "x-"},
        {{"0"}, "x "},
        {{"2", "3", "red"}, "xa"},
        {{"2", "3", "left", "4"}, "xagd"}, // inserts at the cursor
        {{"2", "exit"}, "x"},              // exit restores the text
    };
    // Each case starts from the text x with the cursor at its end. A final ok is pressed only if
    // the keys left the field still editing, because exit has already left edit mode.
    for (const auto &c : cases) {
        Form f;
        f.field->setText("x");
        f.field->setFocus();
        host->press("ok");
        ASSERT_TRUE(f.field->inEditMode());
        for (const char *k : c.keys)
            host->press(k);
        if (f.field->inEditMode()) host->press("ok");
        EXPECT_EQ(c.text, f.field->getText()) << "keys starting " << c.keys[0];
    }
}

// Per the test's own comment, the two escaped bytes form one umlaut character. Red deletes k, then
// c, then both bytes at once; three lefts put the cursor in front of the pair; one right
// afterwards moves past both bytes.
TEST_F(HostTest, TextFieldCursorStepsOverWholeUtf8Characters) {
    const struct {
        std::vector<const char *> keys;
        const char *text;
    } cases[] = {
        {{"red", "red", "red"}, "zur"}, // "ck", then the whole umlaut
        {{"left", "left", "left", "2"},
         "zura\xC3\xBC"
         "ck"}, // in front of it
        {{"left", "left", "left", "right", "2"},
         "zur\xC3\xBC"
         "ack"}, // and past it
    };
    for (const auto &c : cases) {
        Form f;
        // The literal is split because c is a hex digit: a single literal would read it as part of
        // the \xBC escape.
        f.field->setText("zur\xC3\xBC"
                         "ck");
        f.field->setFocus();
        host->press("ok");
        for (const char *k : c.keys)
            host->press(k);
        host->press("ok");
        EXPECT_EQ(c.text, f.field->getText()) << "keys starting " << c.keys[0];
    }
}

// With at most three characters, typing abcde keeps abc. While editing, down stays in the field,
// and only the ok that ends editing fires selected, exactly once.
TEST_F(HostTest, TextFieldRefusesLettersPastItsMaximumAndKeepsTheFocusWhileEditing) {
    Form f;
    f.field->setMaxChars(3);
    int selected = 0;
    f.field->selected.connect([&] { ++selected; });
    f.field->setFocus();
    host->press("ok");
    host->type("abcde");
    EXPECT_EQ("abc", f.field->getText());
    host->press("down");
    EXPECT_EQ("field", f.focused()) << "up and down stay in the field while editing";
    host->press("ok");
    EXPECT_FALSE(f.field->inEditMode());
    EXPECT_EQ(1, selected) << "leaving edit mode with ok is the field's selected";
}

TEST_F(HostTest, TypedTextArrivesAsWritten) {
    Form f;
    f.field->setFocus();
    host->press("ok");
    host->type("Hello World/1");
    host->press("ok");
    EXPECT_EQ("Hello World/1", f.field->getText());
}

// Trace: a window shows its text; a message box shows its caption, or the first line of its
// message when the caption is empty; an empty box and nullptr both show the empty string.
TEST_F(HostTest, FrontDisplayNamesTheWindowOrTheMessageBoxInFront) {
    eWindow window;
    window.setText("Functions");
    eMessageBox captioned("Delete \"backup\"?\nIt goes with all it holds.", "Delete Image?",
                          eMessageBox::btYes | eMessageBox::btNo);
    eMessageBox bare("Please wait\nwhile the image is installed", "", eMessageBox::iconInfo);
    eMessageBox empty("", "", eMessageBox::btOK);
    const struct {
        const eWidget *window;
        const char *shown;
    } cases[] = {
        {&window, "Functions"}, {&captioned, "Delete Image?"}, {&bare, "Please wait"}, {&empty, ""},
        {nullptr, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.shown, std::string(eHost::frontText(c.window))) << c.shown;
}
