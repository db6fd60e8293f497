// The installation's two screens while the GUI host is down: the image's
// name, a bar and the percentage on the TV and the front display, then the
// outcome in plain words. Drawn with the boot menu's own devices.
#pragma once

#include "estring.h"
#include "progressreport.h"

#include <functional>
#include <vector>

class FrameBuffer;
class CLCDDisplay;

// The words in the GUI host's language (its LANGUAGE, handed on to the
// installer), from the host's catalogue; English where it has none.
void useHostLanguage();

// The whole picture. While the TV still shows it (showsInstalling), a step
// from one percentage to another redraws only what moves (showPercent), so
// that it costs the unpack next to nothing on the box's one core.
void drawInstalling(FrameBuffer &fb, CLCDDisplay &lcd, const eString &name, int percent);
bool showsInstalling(FrameBuffer &fb);
void showPercent(FrameBuffer &fb, CLCDDisplay &lcd, int from, int to);
void drawOutcome(FrameBuffer &fb, CLCDDisplay &lcd, const eString &name,
                 const InstallReport &report);

// The outcome's words: a headline and the sentence that explains it.
struct OutcomeText {
    eString headline, reason, consequence;
};
OutcomeText outcomeText(const InstallReport &report);

// Splits `text` at spaces into at most `maxLines` lines that `measure` finds
// no wider than `width`; a word wider than that stands alone (the drawing
// cuts it), and what does not fit ends the last line with "...".
std::vector<eString> wrapText(const eString &text, int width, size_t maxLines,
                              const std::function<int(const eString &)> &measure);
