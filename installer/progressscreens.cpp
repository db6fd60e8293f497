/*
 * Draws the installer's pictures on the TV framebuffer and the front display. drawInstalling
 * paints the whole progress picture. showPercent repaints only the bar strip and the numbers that
 * change, and showsInstalling samples pixels to tell whether that picture is still on screen.
 * drawOutcome replaces it with the result and a wrapped reason. Words come from the host's
 * catalogue once useHostLanguage has bound it.
 */
#include "progressscreens.h"

#include "framebuffer.h"
#include "lcddisplay.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libintl.h>
#include <vector>

namespace {

// The GUI host's catalogue: the owner reads these words in the language the
// host shows, which the host hands on to the programs it starts.
const char textDomain[] = "guihost";
const char localeDir[] = "/share/locale";

// dgettext hands back the English text itself when the catalogue has no translation.
const char *tr(const char *text) {
    return dgettext(textDomain, text);
}

// The screen's layout, for the 720 x 576 mode the boot menu uses too.
const int screenW = 720, screenH = 576;
// The frame is drawn inside the bar, so the part that fills is 500 - 2 * 3 = 494 pixels wide.
const int barX = 110, barY = 300, barW = 500, barH = 32, frame = 3, percentY = 380;
struct Colour {
    int r, g, b;
};
const Colour background = {16, 32, 72}, text = {240, 240, 240}, hint = {170, 180, 200};
const Colour barEmpty = {40, 56, 100}, barFull = {80, 200, 110}, failedColour = {250, 110, 90};
// Two sizes of letters on the TV: every size is set up once when first
// drawn, and that costs the unpack more than the letters themselves.
const int large = 32, small = 22;

void fill(FrameBuffer &fb, int x, int y, int w, int h, Colour c) {
    fb.fillRect(x, y, w, h, c.r, c.g, c.b);
}

// Every line is placed 40 pixels in from both edges of the screen.
void line(FrameBuffer &fb, const eString &s, int y, int size, Colour c) {
    fb.drawString(s, 40, y, screenW - 80, 1, size, c.r, c.g, c.b);
}

void startScreen(FrameBuffer &fb) {
    fill(fb, 0, 0, screenW, screenH, background);
}

int screenWidthAt(FrameBuffer &fb, const eString &s, int size) {
    // Measuring sets the size the width is taken at.
    fb.drawString(s, 0, 0, 0, 0, size, -1, 0, 0);
    return fb.stringWidth(s);
}

int lcdWidthAt(CLCDDisplay &lcd, const eString &s, int size) {
    lcd.drawString(s, 0, 0, 0, 0, size, -1);
    return lcd.stringWidth(s);
}

eString percentText(int percent) {
    eString s;
    return s.sprintf("%d %%", percent);
}

// Rounds down: 50 % gives 494 * 50 / 100 = 247, and 100 % gives all 494.
int filledWidth(int percent) {
    return (barW - 2 * frame) * percent / 100;
}

// from and to count from the frame's inner edge, so offset 0 is at x 113.
void fillBar(FrameBuffer &fb, int from, int to, Colour c) {
    fill(fb, barX + frame + from, barY + frame, to - from, barH - 2 * frame, c);
}

// The percentage under the bar, on a patch of background that holds
// "100 %" (the text is centred).
void drawPercent(FrameBuffer &fb, int percent) {
    // The patch runs from x 260 to 460 and from y 344 to 392, covering the old number before the
    // new one is drawn.
    fill(fb, screenW / 2 - 100, percentY - 36, 200, 48, background);
    line(fb, percentText(percent), percentY, large, text);
}

// The display's bar inside its frame and the percentage below it.
void drawLcdPercent(CLCDDisplay &lcd, int percent) {
    // The frame's inside is cleared first, so a falling percentage leaves no stale fill. At 50 %
    // the fill reaches x 5 + 55 = 60.
    lcd.fillBox(4, 23, 116, 37, 0);
    lcd.fillBox(5, 24, 5 + 110 * percent / 100, 36, 1);
    lcd.fillBox(-1, 40, lcdWidth, lcdHeight, 0);
    lcd.drawString(percentText(percent), 0, 44, lcdWidth, 1, 14, 1);
    lcd.update();
}

void drawLcdProgress(CLCDDisplay &lcd, const eString &name, int percent) {
    lcd.fillBox(-1, -1, lcdWidth, lcdHeight, 0);
    lcd.drawString(name, 0, 2, lcdWidth, 1, 14, 1);
    lcd.fillBox(3, 22, 117, 38, 1);
    drawLcdPercent(lcd, percent);
}

} // namespace

void useHostLanguage() {
    // The "C" locale would make gettext ignore the language asked for.
    const char *language = getenv("LANGUAGE");
    // If the environment names a locale that setlocale cannot use, UTF-8 output is still kept.
    if (!setlocale(LC_ALL, "")) setlocale(LC_ALL, "C.UTF-8");
    if (language && *language && strcmp(setlocale(LC_MESSAGES, nullptr), "C") == 0)
        setlocale(LC_MESSAGES, "C.UTF-8");
    // From here on, tr finds the catalogue under localeDir and returns its texts as UTF-8.
    bindtextdomain(textDomain, localeDir);
    bind_textdomain_codeset(textDomain, "UTF-8");
}

// The bar is first filled whole in the text colour; the full and empty parts drawn over it leave
// that colour showing as the frame, which showsInstalling then looks for at (barX, barY).
void drawInstalling(FrameBuffer &fb, CLCDDisplay &lcd, const eString &name, int percent) {
    startScreen(fb);
    line(fb, tr("Installing image"), 200, large, text);
    line(fb, name, 260, large, text);
    fill(fb, barX, barY, barW, barH, text);
    fillBar(fb, 0, filledWidth(percent), barFull);
    fillBar(fb, filledWidth(percent), barW - 2 * frame, barEmpty);
    drawPercent(fb, percent);
    line(fb, tr("Please do not switch the box off."), 470, small, hint);
    drawLcdProgress(lcd, name, percent);
}

bool showsInstalling(FrameBuffer &fb) {
    // Three points no other picture is likely to have in these colours.
    return fb.shows(0, 0, background.r, background.g, background.b) &&
           fb.shows(screenW - 1, screenH - 1, background.r, background.g, background.b) &&
           fb.shows(barX, barY, text.r, text.g, text.b);
}

// Only the strip between the two widths is painted: 40 % to 41 % repaints pixels 197 to 202, in
// the full colour when the bar grows and the empty colour when it shrinks.
void showPercent(FrameBuffer &fb, CLCDDisplay &lcd, int from, int to) {
    const int was = filledWidth(from), now = filledWidth(to);
    if (now > was) fillBar(fb, was, now, barFull);
    if (now < was) fillBar(fb, now, was, barEmpty);
    drawPercent(fb, to);
    drawLcdPercent(lcd, to);
}

// A finished installation has no reason. A stream that stopped while still running, or that failed
// with no reason, gets a general sentence. A given reason gets its first byte upper-cased and a
// closing full stop.
OutcomeText outcomeText(const InstallReport &report) {
    if (report.outcome == InstallReport::installed)
        return {tr("Image installed"), "", tr("The user interface comes back by itself.")};
    eString reason = report.reason;
    if (report.outcome == InstallReport::running || reason.empty())
        reason = tr("The installation stopped before it ended.");
    else
        reason[0] = char(toupper(static_cast<unsigned char>(reason[0])));
    // The reason cannot be empty at this point, since an empty one was replaced above.
    if (reason.back() != '.') reason += '.';
    return {tr("Installation failed"), reason,
            tr("Nothing was installed; the image file is kept.")};
}

// Greedy wrapping: runs of spaces give empty words, which are skipped. With maxLines of 0 the
// result is empty. For "aa bb cc", when two words fit, the lines are "aa bb" and "cc".
std::vector<eString> wrapText(const eString &text, int width, size_t maxLines,
                              const std::function<int(const eString &)> &measure) {
    std::vector<eString> lines;
    eString current;
    size_t at = 0;
    while (at < text.size() && maxLines > 0) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const eString word = text.substr(at, end - at);
        at = end + 1;
        if (word.empty()) continue;
        const eString longer = current.empty() ? word : eString(current + " " + word);
        // The first word of a line is always taken, even when it alone is wider than the width.
        if (current.empty() || measure(longer) <= width) {
            current = longer;
            continue;
        }
        // On the last allowed line, the marker is added without measuring, and the rest of the
        // text is dropped.
        if (lines.size() + 1 == maxLines) {
            current += " ...";
            at = text.size();
            break;
        }
        lines.push_back(current);
        current = word;
    }
    if (!current.empty() && maxLines > 0) lines.push_back(current);
    return lines;
}

// On success the reason is empty, so no reason lines are drawn and the consequence sits at y 330.
// A failure's reason takes up to three lines, 34 pixels apart, on the TV and the display alike.
void drawOutcome(FrameBuffer &fb, CLCDDisplay &lcd, const eString &name,
                 const InstallReport &report) {
    const OutcomeText words = outcomeText(report);
    const bool ok = report.outcome == InstallReport::installed;
    startScreen(fb);
    line(fb, words.headline, 180, large, ok ? barFull : failedColour);
    line(fb, name, 240, large, text);
    int y = 310;
    // The width is measured at the same size the lines are drawn at, so the wrap matches what
    // appears.
    const auto onScreen = [&fb](const eString &s) { return screenWidthAt(fb, s, 24); };
    for (const eString &l : wrapText(words.reason, screenW - 80, 3, onScreen)) {
        line(fb, l, y, 24, text);
        y += 34;
    }
    line(fb, words.consequence, y + 20, small, hint);

    lcd.fillBox(-1, -1, lcdWidth, lcdHeight, 0);
    lcd.drawString(name, 0, 1, lcdWidth, 1, 12, 1);
    if (ok) {
        lcd.drawString(tr("Installed"), 0, 26, lcdWidth, 1, 16, 1);
    } else {
        lcd.drawString(tr("Failed, file kept"), 0, 13, lcdWidth, 1, 12, 1);
        const auto onLcd = [&lcd](const eString &s) { return lcdWidthAt(lcd, s, 11); };
        int row = 28;
        for (const eString &l : wrapText(words.reason, lcdWidth, 3, onLcd)) {
            lcd.drawString(l, 0, row, lcdWidth, 1, 11, 1);
            row += 12;
        }
    }
    lcd.update();
}
