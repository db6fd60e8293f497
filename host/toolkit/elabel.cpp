// Labels and what is built on them: buttons, check boxes, the status bar.
#include "elabel.h"

#include "ebutton.h"
#include "ecanvas.h"
#include "echeckbox.h"
#include "ehost.h"
#include "ekeys.h"
#include "eskin.h"
#include "estatusbar.h"
#include "etextfit.h"

#include <algorithm>

namespace {

// The widget's own rectangle on the screen, inside its decoration.
eRect inner(const eDecoWidget &w) {
    return eRect(w.getAbsolutePosition(), w.getSize());
}

// Frames the widget with the skin's decoration when it was loaded and the skin still defines it.
// Otherwise it draws a one-pixel frame in the fallback colour, and only when always is set: labels
// and the status bar pass false, buttons pass true.
void paintDeco(eCanvas &canvas, const eDecoWidget &w, const gRGB &fallback, bool always) {
    const eSkin::Deco *d = eSkin::getActive()->queryDeco(w.deco);
    if (w.decoLoaded && d)
        canvas.frame(inner(w), d->border, d->colour);
    else if (always)
        canvas.frame(inner(w), 1, fallback);
}

} // namespace

eLabel::eLabel(eWidget *parent, int f, int takefocus, const char *deco)
    : eDecoWidget(parent, takefocus, deco), flags(f) {}

// Insets left and right by the decoration border plus 2, or by 2 without decoration, and keeps the
// full height. E.g. width 200 with border 3 gives x + 5 and width 190.
eRect eLabel::textArea() const {
    eRect r = inner(*this);
    int pad = decoLoaded ? decoBorder + 2 : 2;
    return eRect(r.left() + pad, r.top(), r.width() - 2 * pad, r.height());
}

int eLabel::textSize() const {
    return eLook::fontSize();
}

// Returns the lines as drawn and, through cut, whether any text was lost. A wrapping label gets
// one line per size + 6 pixels of height, at least one; e.g. height 70 at size 20 gives 70 / 26 =
// 2 lines. When wrapping gives a single line, or there is no room for two, the text is cut where
// the width ends.
std::vector<eString> eLabel::shownLines(bool *cut) const {
    eRect area = textArea();
    eString shown = shownText();
    int size = textSize(), lineHeight = size + 6;
    size_t room = wraps() ? size_t(std::max(1, area.height() / lineHeight)) : 1;
    std::vector<eString> lines;
    if (room > 1) {
        // One line more than there is room for tells whether all of it shows.
        lines = wrapText(shown, area.width(), size, room + 1);
        if (lines.size() > 1) {
            if (cut) *cut = lines.size() > room;
            if (lines.size() > room) lines.pop_back();
            return lines;
        }
    }
    // One line, drawn as far as it reaches.
    size_t end = eCanvas::fittingEnd(shown, 0, shown.size(), area.width(), size);
    if (cut) *cut = end < shown.size();
    return {shown.substr(0, end)};
}

// A single line is drawn from the full text and clipped by the canvas, not from the cut string.
// Several lines are stacked size + 6 pixels apart, starting at the top of the area.
void eLabel::drawText(eCanvas &canvas, const gRGB &colour) const {
    eRect area = textArea();
    int align = flags & flagCentre ? 1 : 0, size = textSize();
    std::vector<eString> lines = shownLines();
    if (lines.size() == 1) {
        canvas.text(area, shownText(), colour, align, size);
        return;
    }
    int lineHeight = size + 6, y = area.top();
    for (const eString &line : lines) {
        canvas.text(eRect(area.left(), y, area.width(), lineHeight), line, colour, align, size);
        y += lineHeight;
    }
}

// highlighted is set by the button or list that this label describes while that widget holds the
// focus.
void eLabel::redrawWidget(eCanvas &canvas) {
    eRect r = inner(*this);
    paintDeco(canvas, *this, eLook::colour("window.border"), false);
    if (highlighted) canvas.fill(r, eLook::colour("list.current"));
    eWidget::redrawWidget(canvas);
    drawText(canvas, eLook::colour("text"));
}

// Adds nothing for an uncut single line. Wrapped text is listed line by line, with a note when
// more text follows.
void eLabel::describe(std::vector<eString> &out) const {
    bool cut = false;
    std::vector<eString> lines = shownLines(&cut);
    if (lines.size() > 1) {
        for (const eString &line : lines)
            out.push_back("line \"" + line + "\"");
        if (cut) out.push_back("cut: the rest does not show");
    } else if (cut) {
        out.push_back("cut \"" + lines.front() + "\"");
    }
}

eButton::eButton(eWidget *parent, eLabel *d, int takefocus, const char *deco)
    : eLabel(parent, 0, takefocus, deco), descr(d) {}

// Takes only ok; every other key returns 0, so the window can move the focus.
int eButton::keyDown(int key) {
    if (key != eRCKey::ok) return 0;
    selected.emit();
    return 1;
}

// The repaint is needed because the button's focus colours change.
void eButton::focusChanged(int gained) {
    if (descr) descr->highlighted = gained;
    eHost::invalidate();
}

void eButton::redrawWidget(eCanvas &canvas) {
    eRect r = inner(*this);
    bool focused = hasFocus();
    canvas.fill(r, eLook::colour(focused ? "focus.background" : "button.background"));
    paintDeco(canvas, *this, eLook::colour("window.border"), true);
    // The text is centred in the whole inner rectangle, since a button's textArea has no padding.
    canvas.text(textArea(), text, eLook::colour(focused ? "focus.text" : "text"), 1);
}

eRect eButton::textArea() const {
    return inner(*this);
}

eCheckbox::eCheckbox(eWidget *parent, int checked, int takefocus, bool swap, const char *deco)
    : eButton(parent, 0, takefocus, deco), ischecked(checked ? 1 : 0), swapTxtPixmap(swap) {}

void eCheckbox::setCheck(int c) {
    ischecked = c ? 1 : 0;
    eHost::invalidate();
}

// ok toggles the box, then emits checked with the new state before selected.
int eCheckbox::keyDown(int key) {
    if (key != eRCKey::ok) return 0;
    setCheck(!ischecked);
    checked.emit(ischecked);
    selected.emit();
    return 1;
}

namespace {

// The square of a check box's tick.
eRect tickBox(const eRect &r, bool swap) {
    // The square is the height minus 8, at least 8, centred vertically and 4 pixels from the left
    // edge, or from the right when swap is set. E.g. height 30 gives a 22-pixel square at top + 4.
    int box = r.height() - 8 > 8 ? r.height() - 8 : 8;
    int boxX = swap ? r.right() - box - 4 : r.left() + 4;
    return eRect(boxX, r.top() + (r.height() - box) / 2, box, box);
}

} // namespace

eRect eCheckbox::textArea() const {
    eRect r = inner(*this);
    eRect tick = tickBox(r, swapTxtPixmap);
    // The text starts 8 pixels right of the tick, or at left + 4 when swapped; its width leaves
    // room for the tick and 16 pixels of margin.
    int textX = swapTxtPixmap ? r.left() + 4 : tick.right() + 8;
    return eRect(textX, r.top(), r.width() - tick.width() - 16, r.height());
}

void eCheckbox::redrawWidget(eCanvas &canvas) {
    eRect r = inner(*this);
    bool focused = hasFocus();
    if (focused) canvas.fill(r, eLook::colour("focus.background"));
    eRect tick = tickBox(r, swapTxtPixmap);
    int box = tick.width();
    canvas.fill(tick, eLook::colour("edit.background"));
    canvas.frame(tick, 2, eLook::colour("window.border"));
    if (ischecked)
        canvas.fill(eRect(tick.left() + 5, tick.top() + 5, box - 10, box - 10),
                    eLook::colour("edit.text"));
    canvas.text(textArea(), text, eLook::colour(focused ? "focus.text" : "text"));
}

void eCheckbox::describe(std::vector<eString> &lines) const {
    lines.push_back(ischecked ? "checked=1" : "checked=0");
    eButton::describe(lines);
}

eStatusBar::eStatusBar(eWidget *parent, const char *deco) : eLabel(parent, 0, 0, deco) {}
eStatusBar::eStatusBar(eWidget *parent, int f, const char *deco) : eLabel(parent, f, 0, deco) {}

// Shows the help of its window's focused widget while that widget is visible, otherwise its own
// text; it therefore follows focus changes at each repaint.
eString eStatusBar::shownText() const {
    const eWidget *tlw = getTLW();
    if (tlw->focus && tlw->focus->isVisible()) return tlw->focus->currentHelpText();
    return text;
}

void eStatusBar::redrawWidget(eCanvas &canvas) {
    eRect r = inner(*this);
    canvas.fill(r, eLook::colour("statusbar.background"));
    paintDeco(canvas, *this, eLook::colour("window.border"), false);
    drawText(canvas, eLook::colour("statusbar.text"));
}

// Keeps the normal size when two lines fit or the text fits on one line; otherwise it shrinks
// until two lines fit, but not below 10. E.g. size 20 and height 40 with long text: 40 < 52, so
// the size is min(20, 40 / 2 - 6) = 14.
int eStatusBar::textSize() const {
    int size = eLabel::textSize();
    eRect area = textArea();
    eString shown = shownText();
    if (area.height() >= 2 * (size + 6) ||
        eCanvas::fittingEnd(shown, 0, shown.size(), area.width(), size) == shown.size())
        return size;
    return std::max(10, std::min(size, area.height() / 2 - 6));
}

eRect eStatusBar::textArea() const {
    eRect r = inner(*this);
    return eRect(r.left() + 8, r.top(), r.width() - 16, r.height());
}

// The size line appears only when the text was shrunk.
void eStatusBar::describe(std::vector<eString> &lines) const {
    lines.push_back("shows=\"" + shownText() + "\"");
    if (textSize() != eLabel::textSize()) lines.push_back(eString().sprintf("size=%d", textSize()));
    eLabel::describe(lines);
}
