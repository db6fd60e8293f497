// Message boxes: text, icon and a row of buttons, centred on the screen.
#include "emessagebox.h"

#include "ebutton.h"
#include "ecanvas.h"
#include "ekeys.h"
#include "emainloop.h"
#include "etextfit.h"

#include <algorithm>
#include <libintl.h>

// Marks a text for the catalogue; it is translated where it is shown.
#define N_(text) text

namespace {

// Table order sets both the order in which buttons are counted and their left-to-right order in
// the row. Labels stay untranslated here and are translated when the button is built.
const struct {
    int value;
    const char *label;
} buttonTable[] = {
    {eMessageBox::btYes, N_("Yes")},
    {eMessageBox::btNo, N_("No")},
    {eMessageBox::btOK, N_("OK")},
    {eMessageBox::btCancel, N_("Cancel")},
};

// Each entry is matched only when the icon bits of the flags equal its flag exactly. The colour is
// a name looked up in the look, and the glyph is drawn inside the coloured square.
const struct {
    int flag;
    const char *name, *colour, *glyph;
} iconTable[] = {
    {eMessageBox::iconInfo, "info", "icon.info", "i"},
    {eMessageBox::iconWarning, "warning", "icon.warning", "!"},
    {eMessageBox::iconQuestion, "question", "icon.info", "?"},
    {eMessageBox::iconError, "error", "icon.error", "x"},
};

// Icon square side, the spacing used around and between everything, and the fixed width of each
// button, all in pixels.
constexpr int iconSize = 40, margin = 14, buttonWidth = 110;
// The largest box: the part of the screen a TV is sure to show.
constexpr int screenWidth = 720, screenHeight = 576, maxWidth = 606, maxHeight = 528;

} // namespace

eMessageBox::eMessageBox(eString message, eString caption, int f, int def, int t)
    : eWindow(0), flags(f), timeout(t) {
    setText(caption);
    int fs = eLook::fontSize(), lineHeight = fs + 6;
    int frameWidth = 2 * borderWidth(), frameHeight = 2 * borderWidth() + titleHeight();
    bool icon = (flags & iconMask) != 0;
    int textX = margin + (icon ? iconSize + margin : 0);
    int buttonCount = 0;
    for (const auto &b : buttonTable)
        if (flags & b.value) ++buttonCount;
    // Height of one button (fs + 15) plus the margin below it; 0 when no button flag is set, so
    // the box then ends right after the text.
    int buttonRow = buttonCount ? fs + 15 + margin : 0;
    // The text's label keeps 2 pixels inside each edge, and 4 more so that
    // a line measured to fit is drawn whole.
    const int labelSlack = 8;
    // Room for one line of text inside the widest box. Example without icon: textX = 14, so
    // textRoom = 606 - frameWidth - 14 - 14 - 8 = 570 - frameWidth.
    int textRoom = maxWidth - frameWidth - textX - margin - labelSlack;
    // At least one line even when the frame and button row leave less than a line's height.
    size_t maxLines =
        size_t(std::max(1, (maxHeight - frameHeight - 2 * margin - buttonRow) / lineHeight));
    // Lines broken between words where the text is wider than the box may be.
    std::vector<eString> textLines = wrapText(message, textRoom + 4, 0, maxLines);
    int textWidth = 0;
    for (const eString &l : textLines)
        textWidth = std::max(textWidth, eCanvas::textWidth(l));
    // Never shorter than the icon, so an icon beside a one-line text still fits.
    int textHeight = std::max(int(textLines.size()) * lineHeight, icon ? iconSize : 0);
    // Width is the largest of text, button row, caption and 200. Example: two buttons need 2 *
    // (110 + 14) + 14 = 262.
    int cw = std::max({textX + textWidth + margin + labelSlack,
                       buttonCount * (buttonWidth + margin) + margin,
                       eCanvas::textWidth(caption) + 2 * margin, 200});
    cw = std::min(cw, maxWidth - frameWidth);
    int ch = margin + textHeight + margin + buttonRow;
    cresize(eSize(cw, ch));
    // Centred on the 720×576 screen using the window's outer size after the client resize.
    move(ePoint((screenWidth - size.width()) / 2, (screenHeight - size.height()) / 2));

    textLabel = new eLabel(this);
    textLabel->move(ePoint(textX, margin));
    textLabel->resize(eSize(cw - textX - margin, textHeight));
    // The label gets the whole message; the wrapped lines were only used to measure the box.
    textLabel->setText(message);
    textLabel->setName("text");

    // Centres the row, whose width is buttonCount * (buttonWidth + margin) - margin. Example: cw =
    // 300 with two buttons gives (300 - 248 + 14) / 2 = 33, so 33 pixels stay free on each side.
    int x = (cw - buttonCount * (buttonWidth + margin) + margin) / 2;
    eButton *defaultButton = nullptr;
    for (const auto &b : buttonTable) {
        if (!(flags & b.value)) continue;
        eButton *button = new eButton(this);
        button->move(ePoint(x, ch - buttonRow));
        button->resize(eSize(buttonWidth, fs + 15));
        button->setText(dcgettext(nullptr, b.label, LC_MESSAGES));
        // The name stays the untranslated label, so it does not depend on the language shown.
        button->setName(b.label);
        int value = b.value;
        // Pressing a button closes the box with that button's flag value.
        button->selected.connect([this, value] { close(value); });
        buttons.push_back(button);
        buttonValues.push_back(value);
        // The first button built is the fallback; a button whose value equals def replaces it.
        // Example: btYes|btNo with def = btNo focuses No.
        if (value == def || !defaultButton) defaultButton = button;
        x += buttonWidth + margin;
    }
    if (defaultButton) defaultButton->setFocus();
}

eMessageBox::~eMessageBox() {
    // The timer's callback captures this, so it must not outlive the box.
    if (timerId) eMainloop::getInstance()->removeTimer(timerId);
}

// Each show starts a fresh timer (timeout in seconds, converted to ms) and each hide removes it; a
// timeout of 0 or less never closes the box.
void eMessageBox::shownChanged() {
    if (timerId) eMainloop::getInstance()->removeTimer(timerId);
    timerId = 0;
    if (shown && timeout > 0)
        timerId = eMainloop::getInstance()->addTimer(timeout * 1000, [this] {
            // Cleared first, so neither the destructor nor shownChanged removes a timer that has
            // already fired. The box closes with -1 rather than a button's value.
            timerId = 0;
            close(-1);
        });
}

int eMessageBox::keyDown(int key) {
    // Left and right walk the button row as up and down do.
    if (key != eRCKey::left && key != eRCKey::right) return 0;
    // When focus is on no button, the key is still taken but nothing moves; at either end of the
    // row the focus stays put.
    auto at = std::find(buttons.begin(), buttons.end(), focus);
    if (at == buttons.end()) return 1;
    int index = int(at - buttons.begin()) + (key == eRCKey::right ? 1 : -1);
    if (index >= 0 && index < int(buttons.size())) buttons[size_t(index)]->setFocus();
    return 1;
}

void eMessageBox::redrawWidget(eCanvas &canvas) {
    eWindow::redrawWidget(canvas);
    // A combination of several icon bits matches no entry, and then no icon is drawn.
    for (const auto &i : iconTable)
        if ((flags & iconMask) == i.flag) {
            // The canvas works in screen coordinates, hence the absolute client position.
            ePoint at = getAbsoluteClientPosition();
            eRect box(at.x() + margin, at.y() + margin, iconSize, iconSize);
            canvas.fill(box, eLook::colour(i.colour));
            canvas.text(box, i.glyph, gRGB(255, 255, 255), 1, iconSize - 8);
        }
}

void eMessageBox::describe(std::vector<eString> &out) const {
    // Stays "none" when no icon bit or a combination is set, exactly as in redrawWidget.
    eString icon = "none";
    for (const auto &i : iconTable)
        if ((flags & iconMask) == i.flag) icon = i.name;
    out.push_back(eString().sprintf("flags=%d icon=%s timeout=%d", flags, icon.c_str(), timeout));
}
