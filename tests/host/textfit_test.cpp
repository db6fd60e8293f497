// How texts fit the widgets that show them: message boxes grow to their
// text within the screen, broken into lines between words; a text field
// too narrow for its value shows its end, and the part around the cursor
// while it is edited.
#include "hostfixture.h"

#include "ebutton.h"
#include "ehost.h"
#include "elabel.h"
#include "elook.h"
#include "emessagebox.h"
#include "etextinputfield.h"
#include "ewindow.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Gives the tests the font the host measures with, so widths here match what the box shows.
class TextFitTest : public HostTest {
  protected:
    void SetUp() override {
        HostTest::SetUp();
        if (IsSkipped()) return;
        // The box's font, so that texts are measured as they show.
        sandbox::writeFile("/share/fonts/pakenham.ttf",
                           sandbox::readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    }
};

// Spaces and line breaks are dropped so that the joined lines can be compared letter by letter
// with the text, wherever it was broken.
std::string withoutBlanks(std::string s) {
    s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\n'; }),
            s.end());
    return s;
}

// Whether one line of the text shows whole in a label `width` pixels wide.
bool fitsOneLine(const eString &text, int width) {
    eLabel label;
    label.resize(eSize(width, 30));
    label.setText(text);
    bool cut = false;
    // The returned lines are not needed; only the `cut` flag says whether anything was left out.
    label.shownLines(&cut);
    return !cut;
}

// The question has three paragraphs, and the middle one is too long for one line, so the case
// expects at least four lines.
const char *const question =
    "Image installation is about to start...\nEnigma will shut down and restart automatically "
    "when installation is complete.\nPress YES to continue, NO to abort.";

} // namespace

TEST_F(TextFitTest, MessageBoxGrowsToItsTextBrokenBetweenWordsWithinTheScreen) {
    const struct {
        const char *what;
        std::string text;
        int flags;
        size_t lines;      // at least
        const char *first; // its first line, when given
    } cases[] = {
        {"a short text", "Done.", eMessageBox::btOK, 1, "Done."},
        {"the question before installing", question,
         eMessageBox::btYes | eMessageBox::btNo | eMessageBox::iconWarning, 4,
         "Image installation is about to start..."},
        {"an error code with a sentence under it",
         "Error: -6\nThe file holds no image: its two parts do not carry the signatures of their "
         "file systems.",
         eMessageBox::btOK | eMessageBox::iconError, 3, "Error: -6"},
        {"a word wider than the box", "/var/mnt/usb/" + std::string(120, 'x'), eMessageBox::btOK, 2,
         nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        eMessageBox box(c.text, "Caption", c.flags, 1, 0);
        // `cut` starts as true, so the check below proves that `shownLines` cleared it.
        bool cut = true;
        std::vector<eString> lines = box.textLabel->shownLines(&cut);
        EXPECT_FALSE(cut) << eHost::dumpWidget(&box);
        EXPECT_GE(lines.size(), c.lines) << eHost::dumpWidget(&box);
        if (c.first) {
            EXPECT_EQ(lines.front(), c.first);
        }
        std::string joined;
        for (const eString &l : lines)
            joined += l;
        EXPECT_EQ(withoutBlanks(joined), withoutBlanks(c.text)) << "every letter shows once";
        // Each line took as many words as fit: the next one would not.
        int width = box.textLabel->textArea().width();
        for (size_t i = 0; i + 1 < lines.size(); ++i) {
            eString next = lines[i + 1].substr(0, lines[i + 1].find(' '));
            // A line that ends a paragraph was broken by the text itself. A line containing '/'
            // belongs to the long word, which breaks inside itself. Neither is checked.
            bool paragraphEnds = c.text.find(lines[i] + "\n") != std::string::npos;
            if (!paragraphEnds && lines[i].find('/') == eString::npos) {
                // Even with 4 pixels to spare, the line plus the next word must not fit, or the
                // break came too early.
                EXPECT_FALSE(fitsOneLine(lines[i] + " " + next, width + 4))
                    << "\"" << lines[i] << "\" could take \"" << next << "\"";
            }
        }
        // Within the part of the screen a TV shows, centred.
        eRect frame(box.getPosition(), box.getSize());
        EXPECT_LE(frame.width(), 606);
        EXPECT_LE(frame.height(), 528);
        // The centre must lie within one pixel of (360, 288); halving an odd size may round.
        EXPECT_LE(std::abs(frame.left() + frame.width() / 2 - 360), 1);
        EXPECT_LE(std::abs(frame.top() + frame.height() / 2 - 288), 1);
        // The label holds its lines, below it the buttons.
        eRect label(box.textLabel->getPosition(), box.textLabel->getSize());
        // Each shown line needs at least the font size plus 6 pixels.
        EXPECT_GE(label.height(), int(lines.size()) * (eLook::fontSize() + 6));
        for (eButton *b : box.buttons)
            EXPECT_GE(b->getPosition().y(), label.bottom());
    }
}

TEST_F(TextFitTest, MessageBoxTooLongForTheScreenStopsAtItsEdgeAndSaysSo) {
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += "line " + std::to_string(i) + "\n";
    // Sixty lines are more than 528 pixels can hold, so the box stops at that height and still
    // starts on screen.
    eMessageBox box(text, "Caption", eMessageBox::btOK, 1, 0);
    EXPECT_LE(box.getSize().height(), 528);
    EXPECT_GE(box.getPosition().y(), 0);
    bool cut = false;
    std::vector<eString> lines = box.textLabel->shownLines(&cut);
    EXPECT_TRUE(cut);
    EXPECT_EQ(lines.front(), "line 0");
    EXPECT_NE(eHost::dumpWidget(&box).find("| cut: the rest does not show"), std::string::npos);
}

TEST_F(TextFitTest, TextFieldShowsTheEndOfALongValueAndTheCursorWhileEditing) {
    eWindow w;
    w.cmove(ePoint(100, 100));
    w.cresize(eSize(330, 200));
    auto *field = new eTextInputField(&w);
    field->move(ePoint(10, 10));
    field->resize(eSize(310, 35));
    const eString path = "/var/mnt/usb/tuxbox/config/enigma/boot";
    field->setText(path);
    w.show();
    // Takes the text from the `describe` line starting `shows "`, cutting its 7-character prefix
    // and closing quote. Without such a line, the field shows its whole value.
    auto shows = [&] {
        std::vector<eString> lines;
        field->describe(lines);
        for (const eString &l : lines)
            if (l.compare(0, 7, "shows \"") == 0) return eString(l.substr(7, l.size() - 8));
        return eString(field->getText());
    };

    // `shownFrom` is the index of the first character of the value that shows.
    size_t from = field->shownFrom();
    ASSERT_GT(from, 0u) << "the value is longer than the field";
    EXPECT_EQ(shows(), "..." + path.substr(from)) << "at rest: the end, whole, marked as cut";
    // Starting one character earlier would no longer fit, so as much of the end is shown as the
    // width allows.
    EXPECT_FALSE(fitsOneLine("..." + path.substr(from - 1), field->textArea().width() + 4))
        << "and no more of it than fits";

    host->press("ok");
    ASSERT_TRUE(field->inEditMode());
    EXPECT_EQ(shows().substr(shows().size() - 4), "boot") << "the cursor at the end is in view";
    // Pressing left once per character reaches the start from wherever the cursor stood.
    for (size_t i = 0; i < path.size(); ++i)
        host->press("left");
    EXPECT_EQ(field->shownFrom(), 0u) << "the cursor at the start is in view";
    EXPECT_EQ(path.compare(0, shows().size(), shows()), 0) << shows();
    // Leaving with "exit" keeps the value unchanged.
    host->press("exit");
    EXPECT_EQ(field->getText(), path);

    field->setText("/short");
    std::vector<eString> lines;
    field->describe(lines);
    // `describe` gives no lines for a value that fits, which is when `shows` falls back to
    // `getText`.
    EXPECT_TRUE(lines.empty()) << "a value that fits shows as it is";
}
