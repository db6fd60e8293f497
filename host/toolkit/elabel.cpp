// Labels and what is built on them: buttons, check boxes, the status bar.
#include "elabel.h"

#include "ebutton.h"
#include "ecanvas.h"
#include "echeckbox.h"
#include "ehost.h"
#include "ekeys.h"
#include "eskin.h"
#include "estatusbar.h"

namespace {

// The widget's own rectangle on the screen, inside its decoration.
eRect inner(const eDecoWidget &w) {
    return eRect(w.getAbsolutePosition(), w.getSize());
}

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

void eLabel::redrawWidget(eCanvas &canvas) {
    eRect r = inner(*this);
    paintDeco(canvas, *this, eLook::colour("window.border"), false);
    if (highlighted) canvas.fill(r, eLook::colour("list.current"));
    eWidget::redrawWidget(canvas);
    int pad = decoLoaded ? decoBorder + 2 : 2;
    int lineHeight = eLook::fontSize() + 6;
    if (text.find('\n') == eString::npos || r.height() < 2 * lineHeight) {
        canvas.text(eRect(r.left() + pad, r.top(), r.width() - 2 * pad, r.height()), text,
                    eLook::colour("text"), flags & flagCentre ? 1 : 0);
        return;
    }
    // Several lines from the top, as far as the label reaches.
    int y = r.top();
    for (const eString &line : splitLines(text)) {
        if (y + lineHeight > r.bottom()) break;
        canvas.text(eRect(r.left() + pad, y, r.width() - 2 * pad, lineHeight), line,
                    eLook::colour("text"), flags & flagCentre ? 1 : 0);
        y += lineHeight;
    }
}

eButton::eButton(eWidget *parent, eLabel *d, int takefocus, const char *deco)
    : eLabel(parent, 0, takefocus, deco), descr(d) {}

int eButton::keyDown(int key) {
    if (key != eRCKey::ok) return 0;
    selected.emit();
    return 1;
}

void eButton::focusChanged(int gained) {
    if (descr) descr->highlighted = gained;
    eHost::invalidate();
}

void eButton::redrawWidget(eCanvas &canvas) {
    eRect r = inner(*this);
    bool focused = hasFocus();
    canvas.fill(r, eLook::colour(focused ? "focus.background" : "button.background"));
    paintDeco(canvas, *this, eLook::colour("window.border"), true);
    canvas.text(r, text, eLook::colour(focused ? "focus.text" : "text"), 1);
}

eCheckbox::eCheckbox(eWidget *parent, int checked, int takefocus, bool swap, const char *deco)
    : eButton(parent, 0, takefocus, deco), ischecked(checked ? 1 : 0), swapTxtPixmap(swap) {}

void eCheckbox::setCheck(int c) {
    ischecked = c ? 1 : 0;
    eHost::invalidate();
}

int eCheckbox::keyDown(int key) {
    if (key != eRCKey::ok) return 0;
    setCheck(!ischecked);
    checked.emit(ischecked);
    selected.emit();
    return 1;
}

void eCheckbox::redrawWidget(eCanvas &canvas) {
    eRect r = inner(*this);
    bool focused = hasFocus();
    if (focused) canvas.fill(r, eLook::colour("focus.background"));
    int box = r.height() - 8 > 8 ? r.height() - 8 : 8;
    int boxX = swapTxtPixmap ? r.right() - box - 4 : r.left() + 4;
    eRect tick(boxX, r.top() + (r.height() - box) / 2, box, box);
    canvas.fill(tick, eLook::colour("edit.background"));
    canvas.frame(tick, 2, eLook::colour("window.border"));
    if (ischecked)
        canvas.fill(eRect(tick.left() + 5, tick.top() + 5, box - 10, box - 10),
                    eLook::colour("edit.text"));
    int textX = swapTxtPixmap ? r.left() + 4 : tick.right() + 8;
    canvas.text(eRect(textX, r.top(), r.width() - box - 16, r.height()), text,
                eLook::colour(focused ? "focus.text" : "text"));
}

void eCheckbox::describe(std::vector<eString> &lines) const {
    lines.push_back(ischecked ? "checked=1" : "checked=0");
}

eStatusBar::eStatusBar(eWidget *parent, const char *deco) : eLabel(parent, 0, 0, deco) {}
eStatusBar::eStatusBar(eWidget *parent, int f, const char *deco) : eLabel(parent, f, 0, deco) {}

eString eStatusBar::shownText() const {
    const eWidget *tlw = getTLW();
    if (tlw->focus && tlw->focus->isVisible()) return tlw->focus->currentHelpText();
    return text;
}

void eStatusBar::redrawWidget(eCanvas &canvas) {
    eRect r = inner(*this);
    canvas.fill(r, eLook::colour("statusbar.background"));
    paintDeco(canvas, *this, eLook::colour("window.border"), false);
    canvas.text(eRect(r.left() + 8, r.top(), r.width() - 16, r.height()), shownText(),
                eLook::colour("statusbar.text"));
}

void eStatusBar::describe(std::vector<eString> &lines) const {
    lines.push_back("shows=\"" + shownText() + "\"");
}
