// The box's front display while the host runs: the name of the window in
// front, so that the box tells from across the room what the TV shows.
#include "efrontdisplay.h"

#include "ehost.h"
#include "elabel.h"
#include "emessagebox.h"
#include "lcddisplay.h"

namespace {

CLCDDisplay *display = nullptr;
eString shown;
bool drawnOnce = false;

// The largest size whose text fits the width; the smallest cuts it.
int fittingSize(const eString &text) {
    const int largest = 16, smallest = 10;
    for (int size = largest; size > smallest; --size) {
        display->drawString(text, 0, 0, 0, 0, size, -1);
        if (display->stringWidth(text) <= lcdWidth - 4) return size;
    }
    return smallest;
}

} // namespace

eString eHost::frontText(const eWidget *window) {
    if (!window) return eString();
    const eMessageBox *box = dynamic_cast<const eMessageBox *>(window);
    if (!box || !box->getText().empty()) return window->getText();
    // A box without a caption: its first line says what it is about.
    eString text = box->textLabel ? box->textLabel->getText() : eString();
    return text.substr(0, text.find('\n'));
}

void openFrontDisplay(const FontEngine *font) {
    if (!display) display = new CLCDDisplay(font);
}

void showOnFront(const eString &text) {
    if (!display || (drawnOnce && text == shown)) return;
    shown = text;
    drawnOnce = true;
    display->fillBox(-1, -1, lcdWidth, lcdHeight, 0);
    if (!text.empty()) display->drawString(text, 2, 22, lcdWidth - 4, 1, fittingSize(text), 1);
    display->update();
}
