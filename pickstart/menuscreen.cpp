// The menu screen: title, kept background and the page of entries, on the
// TV and mirrored on the front display.
#include "menuapp.h"

#include "framebuffer.h"
#include "lcddisplay.h"
#include "menulayout.h"

namespace {
const char title[] = "Vazuroduvad - ";
const char version[] = "0.5";
} // namespace

void MenuApp::drawTitle() {
    eString text;
    if (firstline[0] != -1 && firstline[1] != -1) text = eString(title) + version;
    fb->drawString(text, firstline[0] + 35, firstline[1], menusize[2] - 35, 0, firstline[2],
                   firstline[3], firstline[4], firstline[5]);
    // Everything under the menu now is what each redraw starts from.
    fb->saveArea(menusize[0] - 5, menusize[1] - 5, menusize[2] + 10, menusize[3] + 10);
}

void MenuApp::drawMenu() {
    fb->restoreArea(menusize[0] - 5, menusize[1] - 5, menusize[2] + 10, menusize[3] + 10);
    drawEntries();
}

void MenuApp::drawTitleAndMenu() {
    drawTitle();
    drawEntries();
}

void MenuApp::drawEntries() {
    MenuPage page = menuPage(selected, lastentry);
    // The display's boxes paint strictly inside their borders: -1 reaches
    // its first row and column, which would otherwise keep the last page's
    // dots.
    lcd->fillBox(-1, -1, lcdWidth, lcdHeight, 0);
    int lineH = menuLineHeight(menusize[3]);
    int barTop = -1;
    for (int i = page.first; i <= page.last; ++i) {
        int k = i - page.first;
        int lcdTop = 15 * k;
        int lineTop = menusize[1] + k * lineH;
        const eString &name = imagelist->images[i].name;
        // The baseline 12 dots below the line's top: the tallest letters start below
        // it and descenders end above the next line.
        const LcdName &shown = lcdName(i);
        lcd->drawString(shown.text, 0, lcdTop + 2, lcdWidth, 1, shown.size, 1);
        if (i == selected) {
            barTop = lcdTop;
            fb->paintDot(menusize[0] + 10, lineTop + (lineH / 3) * 2 - 2, selectcolor[0],
                         selectcolor[1], selectcolor[2]);
        }
        fb->drawString(name, menusize[0] + 35, lineTop + lineH, menusize[2] - 35, 0, lineH,
                       stringcolor[0], stringcolor[1], stringcolor[2]);
    }
    // Inverted once every name is there: the glyphs of the line below reach
    // into the bar and are inverted with it, instead of vanishing in it.
    if (barTop >= 0) lcd->fillBox(-1, barTop, lcdWidth, barTop + 15, 2);
    lcd->update();
}

const LcdName &MenuApp::lcdName(int entry) {
    const eString &name = imagelist->images[entry].name;
    if (lcdNames.size() <= size_t(entry)) lcdNames.resize(entry + 1);
    std::pair<eString, LcdName> &fitted = lcdNames[entry];
    if (fitted.second.size == 0 || fitted.first != name) {
        fitted.first = name;
        fitted.second = fitLcdName(name, lcdWidth, [this](const eString &text, int size) {
            lcd->drawString(text, 0, 0, 0, 0, size, -1);
            return lcd->stringWidth(text);
        });
    }
    return fitted.second;
}
