// The progress program's reading of imgunpack's stream and its pictures,
// drawn in memory as the box's screens would show them.
#include "framebuffer.h"
#include "lcddisplay.h"
#include "progressreport.h"
#include "progressscreens.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Each line is passed with its own length, so a NUL inside a line reaches the parser, and all
// lines update one report in order, so a later line can change what an earlier one set; no lines
// leave the default report.
InstallReport readAll(const std::vector<std::string> &lines) {
    InstallReport report;
    for (const std::string &l : lines)
        readProgressLine(l.data(), l.size(), report);
    return report;
}

} // namespace

// Each case feeds its lines and then checks every field and the percentage; a line that is
// rejected must leave the earlier values untouched, which is why most bad-input cases start with a
// good "unpacked 5 100".
TEST(ProgressStream, LinesAreReadAsTheyStandOrChangeNothing) {
    // Nineteen nines fit in unsigned long long, but done times 100 would not, and the case still
    // expects 100 percent; the twenty-digit counts in the malformed case exceed the type and are
    // rejected.
    const std::string big = "unpacked 9999999999999999999 9999999999999999999";
    // Worked percentages: 50 of 100 gives 50, 1 of 4 gives 25, and an installed outcome gives 100
    // even at 3 of 7. A count of 101 over 100, a sign, a doubled or trailing space, a missing
    // total, letters, an exponent or an overflow each keep 5 of 100. "failed" without a reason and
    // "installed!" are unknown. In the last case the 17 bytes hold an escape, a NUL and a tab, and
    // the expected reason has a space for each.
    const struct Case {
        const char *label;
        std::vector<std::string> lines;
        unsigned long long done, total;
        InstallReport::Outcome outcome;
        std::string reason;
        int percent;
    } cases[] = {
        {"nothing yet", {}, 0, 0, InstallReport::running, "", 0},
        {"half-way",
         {"unpacked 10 100", "unpacked 50 100"},
         50,
         100,
         InstallReport::running,
         "",
         50},
        {"installed", {"unpacked 3 7", "installed"}, 3, 7, InstallReport::installed, "", 100},
        {"failed with its reason",
         {"unpacked 1 4", "failed the squashfs part is damaged"},
         1,
         4,
         InstallReport::failed,
         "the squashfs part is damaged",
         25},
        {"more done than there is",
         {"unpacked 5 100", "unpacked 101 100"},
         5,
         100,
         InstallReport::running,
         "",
         5},
        {"malformed counts",
         {"unpacked 5 100", "unpacked -1 100", "unpacked 1  100", "unpacked 1 100 ", "unpacked 1",
          "unpacked x 100", "unpacked 1 1e9", "unpacked 99999999999999999999 99999999999999999999"},
         5,
         100,
         InstallReport::running,
         "",
         5},
        {"the largest counts",
         {big},
         9999999999999999999ULL,
         9999999999999999999ULL,
         InstallReport::running,
         "",
         100},
        {"unknown lines",
         {"hello", "installed!", "failed", "imgunpack: no", ""},
         0,
         0,
         InstallReport::running,
         "",
         0},
        {"control bytes in the reason",
         {std::string("failed a\033[2Jb\0c\td", 17)},
         0,
         0,
         InstallReport::failed,
         "a [2Jb c d",
         0},
    };
    // The trace names the case, so a failure in the shared checks below says which row broke.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const InstallReport r = readAll(c.lines);
        EXPECT_EQ(r.done, c.done);
        EXPECT_EQ(r.total, c.total);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.reason, c.reason);
        EXPECT_EQ(progressPercent(r), c.percent);
    }
}

// The single 'a' puts the first byte of each two-byte pair at an odd offset, so a cut to an even
// length would end on 0xc3 and leave half a character.
TEST(ProgressStream, ALongReasonIsCutWithoutSplittingACharacter) {
    std::string reason;
    while (reason.size() < 400)
        reason += "\xc3\xa4"; // two bytes each: the limit may fall inside one
    // "x" is an unknown line and must change nothing before the failure line.
    const InstallReport r = readAll({"x", "failed " + std::string(1, 'a') + reason});
    EXPECT_LE(r.reason.size(), progressReasonLimit);
    // The reason is exactly the limit, or one byte shorter when the limit falls inside a pair and
    // that pair's first byte is dropped too.
    EXPECT_GE(r.reason.size(), progressReasonLimit - 1);
    EXPECT_NE(static_cast<unsigned char>(r.reason.back()), 0xc3) << "a sequence cut in two";
}

TEST(ProgressScreens, OutcomeWordsTellWhatHappenedAndThatTheFileIsKept) {
    InstallReport r;
    r.outcome = InstallReport::installed;
    EXPECT_EQ(outcomeText(r).headline, "Image installed");
    // The expected text shows the stream's reason given a capital first letter and a closing full
    // stop.
    r = readAll({"failed the squashfs part is damaged"});
    OutcomeText t = outcomeText(r);
    EXPECT_EQ(t.headline, "Installation failed");
    EXPECT_EQ(t.reason, "The squashfs part is damaged.");
    EXPECT_NE(t.consequence.find("image file is kept"), std::string::npos) << t.consequence;
    // A stream that ends without its outcome (the unpack killed) is no
    // success.
    t = outcomeText(readAll({"unpacked 100 100"}));
    // A report still running when the stream ends gets the failure headline and its own reason,
    // not the success words.
    EXPECT_EQ(t.headline, "Installation failed");
    EXPECT_EQ(t.reason, "The installation stopped before it ended.");
}

TEST(ProgressScreens, OutcomeWordsAreInTheLanguageTheHostHandsOn) {
    const std::string mo = sandbox::binaryDir() + "/share/locale/de/LC_MESSAGES/guihost.mo";
    // Without the built catalogue the German strings cannot come out, so the test is skipped
    // rather than failed.
    if (!sandbox::exists(mo)) GTEST_SKIP() << "no message catalogue built (msgfmt missing)";
    sandbox::makeDirs("/share/locale/de/LC_MESSAGES");
    // The catalogue is copied into the private root, under the same locale path the test creates
    // there.
    sandbox::writeFile("/share/locale/de/LC_MESSAGES/guihost.mo", sandbox::readFile(mo));
    setenv("LANGUAGE", "de", 1);
    useHostLanguage();
    InstallReport r;
    r.outcome = InstallReport::installed;
    EXPECT_EQ(outcomeText(r).headline, "Image installiert");
    OutcomeText t = outcomeText(readAll({"unpacked 100 100"}));
    EXPECT_EQ(t.headline, "Installation fehlgeschlagen");
    EXPECT_EQ(t.reason, "Die Installation hat vor ihrem Ende aufgeh\xC3\xB6rt.");
    EXPECT_EQ(t.consequence, "Es wurde nichts installiert; die Image-Datei bleibt erhalten.");
    // The environment and locale are restored so that later tests in the same process get the
    // English words they expect.
    unsetenv("LANGUAGE");
    setlocale(LC_ALL, "C");
}

TEST(ProgressScreens, TextIsWrappedAtSpacesWithinTheWidth) {
    // One unit per byte.
    const auto measure = [](const eString &s) { return int(s.size()); };
    // A width of 7 fits "one two" exactly, doubled spaces vanish, and a word longer than the width
    // keeps its own line uncut. When the lines run out, "..." joins the last line even past the
    // width, as "c d ..." at width 3. Empty text, or zero lines, gives no lines at all.
    const struct Case {
        const char *text;
        int width;
        size_t lines;
        std::vector<eString> expected;
    } cases[] = {
        {"one two three", 20, 3, {"one two three"}},
        {"one two three", 7, 3, {"one two", "three"}},
        {"one  two", 3, 3, {"one", "two"}},
        {"unbreakable word", 4, 3, {"unbreakable", "word"}},
        {"a b c d e f", 3, 2, {"a b", "c d ..."}},
        {"", 10, 3, {}},
        {"text", 10, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(wrapText(c.text, c.width, c.lines, measure), c.expected);
    }
}

class ProgressPictures : public ::testing::Test {
  protected:
    // The program's font name in the private root is filled with the system's DejaVu Sans before
    // each test.
    void SetUp() override {
        sandbox::writeFile("/share/fonts/pakenham.ttf",
                           sandbox::readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    }
};

// The bar grows with the percentage on both screens, and the screens hold
// text; a failure shows its reason on the display too.
TEST_F(ProgressPictures, TheBarFollowsThePercentageOnBothScreens) {
    // One 16-bit screen of 720 by 576 pixels, two bytes each, so the frame buffer draws into
    // memory the test can read.
    std::vector<unsigned char> memory(720 * 576 * 2);
    FrameBuffer fb(memory.data(), uint32_t(memory.size()));
    ASSERT_NE(fb.screen, nullptr) << "no font";
    ASSERT_EQ(fb.SetMode(720, 576, 16), 0);
    CLCDDisplay lcd{CLCDDisplay::InMemory()};
    ASSERT_TRUE(lcd.available);
    // Pixels lie row after row, 720 two-byte pixels to a row, read in the CPU's own byte order.
    const auto tvPixel = [&](int x, int y) {
        uint16_t v;
        memcpy(&v, memory.data() + (size_t(y) * 720 + x) * 2, 2);
        return v;
    };
    // Counts lit dots in row y from x0 up to x1; the dots are added up, so each holds 0 or 1.
    const auto lcdLit = [&](int x0, int x1, int y) {
        int n = 0;
        for (int x = x0; x < x1; ++x)
            n += lcd.dots[y * lcdWidth + x];
        return n;
    };
    // The bar's middle row, across the bar.
    const int barRow = 316, lcdBarRow = 30;
    uint16_t full = 0, empty = 0;
    // The middle pixel at 0 and at 100 percent gives the bar's empty and full colours, which the
    // scan further down relies on.
    for (int percent : {0, 30, 100}) {
        SCOPED_TRACE(percent);
        drawInstalling(fb, lcd, "backup", percent);
        if (percent == 0) empty = tvPixel(360, barRow);
        if (percent == 100) full = tvPixel(360, barRow);
        // The display's bar spans 110 dots from column 5, so 30 percent expects about 33 lit, give
        // or take 2.
        EXPECT_NEAR(lcdLit(5, 116, lcdBarRow), 110 * percent / 100, 2);
        EXPECT_GT(lcdLit(0, lcdWidth, 8), 0) << "the name on the display";
    }
    EXPECT_NE(full, empty);
    drawInstalling(fb, lcd, "backup", 30);
    // The TV bar runs from x 113 to 607, 494 pixels wide; at 30 percent the full colour should
    // stop after about 148 of them.
    int greenUntil = 113;
    while (greenUntil < 607 && tvPixel(greenUntil, barRow) == full)
        ++greenUntil;
    EXPECT_NEAR(greenUntil - 113, 494 * 30 / 100, 3);

    // A step redraws only what moves, and ends on the very picture a whole
    // drawing at that percentage makes, also after a step back.
    const std::vector<unsigned char> whole = memory;
    // The pages are copied right after a whole drawing at 30 percent, to compare with the result
    // of the steps.
    const std::vector<unsigned char> wholeLcd(lcd.pages, lcd.pages + lcdPageBytes);
    drawInstalling(fb, lcd, "backup", 7);
    int from = 7;
    // The steps go up, then back from 45 to 19, and end at 30, so the final picture must match the
    // copy taken after the whole drawing.
    for (int percent : {8, 45, 19, 30}) {
        EXPECT_TRUE(showsInstalling(fb)) << percent;
        showPercent(fb, lcd, from, percent);
        from = percent;
    }
    EXPECT_TRUE(memory == whole) << "the TV after steps";
    EXPECT_TRUE(std::equal(wholeLcd.begin(), wholeLcd.end(), lcd.pages))
        << "the display after steps";
    // Someone else's picture over ours (the host's last frame) is noticed.
    fb.fillRect(0, 0, 720, 576, 0, 0, 0);
    // Filling the whole screen with black must make the check fail, so a frame drawn by someone
    // else is noticed.
    EXPECT_FALSE(showsInstalling(fb));

    drawOutcome(fb, lcd, "backup", readAll({"failed the cramfs part is damaged"}));
    int lit = 0;
    // Rows from 28 down are counted, so the lit dots there come from the failure's reason, below
    // the name.
    for (int y = 28; y < lcdHeight; ++y)
        lit += lcdLit(0, lcdWidth, y);
    EXPECT_GT(lit, 0) << "the reason on the display";
}
