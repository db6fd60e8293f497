// The menu's arithmetic and the skin file rules, without any device.
#include "menulayout.h"
#include "sandbox.h"

#include <vector>

// Entries are paged in fours: first is selected rounded down to a multiple of four, last is first
// plus three cut to lastentry, so entry 4 of 0..5 gives page 4..5.
TEST(MenuLayout, PagesHoldFourEntries) {
    struct Case {
        int selected, lastentry, first, last;
    } cases[] = {
        {0, 1, 0, 1}, {3, 5, 0, 3}, {4, 5, 4, 5}, {5, 5, 4, 5},
        {4, 8, 4, 7}, {8, 8, 8, 8}, {0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        MenuPage p = menuPage(c.selected, c.lastentry);
        EXPECT_EQ(p.first, c.first) << "selected " << c.selected << " of " << c.lastentry;
        EXPECT_EQ(p.last, c.last) << "selected " << c.selected << " of " << c.lastentry;
    }
}

// Rows count from the page's first entry, so entry 5 on the page starting at 4 is row 1; a
// baseline is the top plus row times line height plus one line height.
TEST(MenuLayout, WorkedExampleOfTheMenuRectangle) {
    // Menu at 100,200 sized 400x200, entry 5 of 6 highlighted.
    int lineH = menuLineHeight(200);
    EXPECT_EQ(lineH, 48);
    MenuPage p = menuPage(5, 5);
    ASSERT_EQ(p.first, 4);
    EXPECT_EQ(200 + 0 * lineH + lineH, 248) << "baseline of entry 4";
    EXPECT_EQ(200 + 1 * lineH + lineH, 296) << "baseline of entry 5";
    // The dot's top sits two thirds of a line into its row, less 2: 200 + 48 + 16 * 2 - 2 = 278.
    EXPECT_EQ(200 + 1 * lineH + (lineH / 3) * 2 - 2, 278) << "top of the dot";
    // The line height is a quarter of the menu height less 2: 200 / 4 - 2 = 48, while 6 / 4 - 2 =
    // -1.
    EXPECT_EQ(menuLineHeight(6), -1) << "integer division before the minus 2";
}

// A name keeps size 13 while it fits 120, then tries 11, then 9, and is cut and ended with "..."
// only at 9; 19 bytes take 123 at 13 but 104 at 11.
TEST(MenuLayout, FrontDisplayNamesShrinkBeforeTheyAreCut) {
    // Half the size per character (a byte here), as wide as the display.
    const auto measure = [](const eString &text, int size) { return int(text.size()) * size / 2; };
    struct Case {
        const char *name, *shown;
        int size;
    } cases[] = {
        {"Flash-Image", "Flash-Image", 13},                 // 71 of 120
        {"Testing build 2.1", "Testing build 2.1", 13},     // 110
        {"Testing build 2.1 b", "Testing build 2.1 b", 11}, // 104 at 11
        {"A name of twenty-five ch", "A name of twenty-five ch", 9},
        {"A name far too long for the display", "A name far too long for...", 9},
        // Never half a character: each "Ä" is two bytes.
        {"\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84"
         "\xC3\x84\xC3\x84\xC3\x84\xC3\x84",
         "\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84"
         "\xC3\x84...",
         9},
    };
    for (const Case &c : cases) {
        // The cut keeps the most whole characters that fit with the dots: 23 bytes and the dots
        // take 117 at size 9, where 24 would take 121; eleven Ä and the dots make 25 bytes, 112.
        LcdName shown = fitLcdName(c.name, 120, measure);
        EXPECT_EQ(shown.text, c.shown) << c.name;
        EXPECT_EQ(shown.size, c.size) << c.name;
        EXPECT_LE(measure(shown.text, shown.size), 120) << c.name;
    }
}

// Below 0 wraps to last and anything above last to 0, not by remainder: 4 in 0..2 gives 0, not 1.
TEST(MenuLayout, WrapAroundAtBothEnds) {
    struct Case {
        int value, last, expected;
    } cases[] = {
        {-1, 2, 2}, {3, 2, 0}, {1, 2, 1}, {0, 2, 0}, {2, 2, 2}, {4, 2, 0}, {-1, 0, 0}, {1, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(wrapIndex(c.value, c.last), c.expected) << c.value << " in 0.." << c.last;
}

// The first ".skin" anywhere in the path becomes ".png", even in a folder name; splitSkinPath cuts
// at the last slash, and a bare name gets an empty path.
TEST(MenuLayout, SkinPaths) {
    EXPECT_EQ(pictureFor("/var/tuxbox/config/enigma/boot/blank.skin"),
              "/var/tuxbox/config/enigma/boot/blank.png");
    EXPECT_EQ(pictureFor("/var/mnt/usb/my.skins/a.skin"), "/var/mnt/usb/my.pngs/a.skin")
        << "only the first .skin is replaced";
    EXPECT_EQ(pictureFor("/var/tuxbox/config/enigma/boot/blank"), "")
        << "no .skin: no picture of its own";

    eString path, name;
    splitSkinPath("/var/mnt/usb/boot/skins/stick.skin", path, name);
    EXPECT_EQ(path, "/var/mnt/usb/boot/skins");
    EXPECT_EQ(name, "stick.skin");
    splitSkinPath("loose.skin", path, name);
    EXPECT_EQ(path, "");
    EXPECT_EQ(name, "loose.skin");
}

// Cases follow sscanf with "key=%d,%d,...": no blank before "=", blanks and a sign allowed before
// a number, the scan stopping at the first mismatch and ignoring what trails, at most count values
// read, and numbers beyond plus or minus 1000000 limited to it.
TEST(MenuLayout, SkinLinesScanLikeTheFormattedScan) {
    struct Case {
        const char *line;
        const char *key;
        int count;
        std::vector<int> expected;
    } cases[] = {
        {"menu-size=100,200,400,200\n", "menu-size", 4, {100, 200, 400, 200}},
        {"menu-size=10,20,30\n", "menu-size", 4, {10, 20, 30}},
        {"menu-size = 10,20,30,40\n", "menu-size", 4, {}},
        {"menu-size= 10, +20,-30,40 trailing\n", "menu-size", 4, {10, 20, -30, 40}},
        {"menu-size=10 ,20,30,40\n", "menu-size", 4, {10}},
        {"menu-size=10,,30,40\n", "menu-size", 4, {10}},
        {"menu-size=x\n", "menu-size", 4, {}},
        {"menu-size=99999999999999999999,-99999999999,5,6",
         "menu-size",
         4,
         {1000000, -1000000, 5, 6}},
        {"string-color=1,2,3,4,5\r\n", "string-color", 3, {1, 2, 3}},
        {"first-line=-1,-1,36,255,255,255", "first-line", 6, {-1, -1, 36, 255, 255, 255}},
    };
    for (const Case &c : cases) {
        // The 7s show which slots the scan left alone.
        int values[6] = {7, 7, 7, 7, 7, 7};
        int n = scanSkinLine(c.line, c.key, values, c.count);
        EXPECT_EQ(std::vector<int>(values, values + n), c.expected) << c.line;
        for (int i = n; i < 6; ++i)
            EXPECT_EQ(values[i], 7) << c.line << ": value " << i << " must stay";
    }
}

class SkinFileTest : public SandboxTest {};

// A line counts only when it starts with the key in this exact case followed by "=", and a later
// line overwrites only the values it scans, so menu keeps its 4 and select-color its 3, even from
// a last line without a newline.
TEST_F(SkinFileTest, WholeFilesKeepWhatDoesNotScan) {
    std::string longLine(100 * 1024, '9');
    sandbox::writeFile("/tmp/a.skin", "# comment\n"
                                      " menu-size=1,1,1,1\n"
                                      "menu-size=10,20,30\n"
                                      "string-color=0,0,0\n"
                                      "string-color=255,255,255\n"
                                      "select-color=1,2,3\r\n"
                                      "Menu-size=5,5,5,5\n"
                                      "first-line=" +
                                          longLine +
                                          "\n"
                                          "menu-size" +
                                          longLine +
                                          "\n"
                                          "select-color=9,8");
    int first[6] = {-1, -1, 0, 0, 0, 0}, menu[4] = {1, 2, 3, 4}, str[3] = {}, sel[3] = {};
    readSkinFile("/tmp/a.skin", first, menu, str, sel);
    EXPECT_EQ(std::vector<int>(menu, menu + 4), (std::vector<int>{10, 20, 30, 4}));
    EXPECT_EQ(std::vector<int>(str, str + 3), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(std::vector<int>(sel, sel + 3), (std::vector<int>{9, 8, 3}));
    // The 100 KiB number is one value limited to 1000000; the "menu-size" line without "=" changes
    // nothing.
    EXPECT_EQ(first[0], 1000000);
    EXPECT_EQ(first[1], -1);

    readSkinFile("/tmp/missing.skin", first, menu, str, sel);
    EXPECT_EQ(menu[3], 4) << "a missing file changes nothing";
}
