// The widget tree: geometry, texts, visibility, focus and the modal loop.
#include "ewidget.h"

#include "ecanvas.h"
#include "ehost.h"
#include "emainloop.h"
#include "eskin.h"

#include <algorithm>

eWidget::eWidget(eWidget *parent, int takefocus) : parent(parent), focusable(takefocus) {
    if (parent)
        parent->children.push_back(this);
    else
        eHost::topLevels().push_back(this);
    // Children are visible with their parent unless hidden; top-level
    // widgets wait for show().
    shown = parent != nullptr;
}

eWidget::~eWidget() {
    // The focus may sit on this widget or anywhere below it; the children
    // are cut off from the tree before they go, so it is let go here.
    if (parent) {
        eWidget *tlw = getTLW();
        for (const eWidget *w = tlw->focus; w; w = w->parent)
            if (w == this) {
                tlw->focus = nullptr;
                break;
            }
    }
    std::vector<eWidget *> owned;
    owned.swap(children);
    for (eWidget *child : owned) {
        child->parent = nullptr;
        delete child;
    }
    if (parent) {
        auto &siblings = parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    } else {
        auto &tops = eHost::topLevels();
        tops.erase(std::remove(tops.begin(), tops.end(), this), tops.end());
    }
    eHost::invalidate();
}

void eWidget::move(const ePoint &p) {
    position = p;
    eHost::invalidate();
}

void eWidget::resize(const eSize &s) {
    size = s;
    eHost::invalidate();
}

void eWidget::cmove(const ePoint &p) {
    move(p);
}

void eWidget::cresize(const eSize &s) {
    resize(s);
}

eRect eWidget::getClientRect() const {
    return eRect(0, 0, size.width(), size.height());
}

eSize eWidget::getClientSize() const {
    return getClientRect().size();
}

ePoint eWidget::getAbsolutePosition() const {
    if (!parent) return position;
    return parent->getAbsoluteClientPosition() + position;
}

ePoint eWidget::getAbsoluteClientPosition() const {
    return getAbsolutePosition() + getClientRect().topLeft();
}

void eWidget::setText(const eString &t) {
    text = t;
    eHost::invalidate();
}

void eWidget::setHelpText(const eString &help) {
    helptext = help;
    eHost::invalidate();
}

void eWidget::setName(const char *n) {
    name = n ? n : "";
}

void eWidget::setPixmap(gPixmap *p) {
    pixmap = p;
    eHost::invalidate();
}

void eWidget::show() {
    bool changed = !shown;
    if (!parent) {
        // The window shown last is on top and gets the keys.
        auto &tops = eHost::topLevels();
        changed = changed || tops.empty() || tops.back() != this;
        tops.erase(std::remove(tops.begin(), tops.end(), this), tops.end());
        tops.push_back(this);
    }
    shown = true;
    eHost::fixFocus(getTLW());
    if (!parent) shownChanged();
    // A window may be shown while its caller works without running a loop
    // (a progress box): it must reach the screen now. Showing it again, as
    // exec() does after its caller's show(), repaints only what changed.
    if (changed) eHost::invalidate();
    eHost::flush();
}

void eWidget::hide() {
    shown = false;
    eHost::fixFocus(getTLW());
    if (!parent) shownChanged();
    eHost::redrawNow();
}

bool eWidget::isVisible() const {
    for (const eWidget *w = this; w; w = w->parent)
        if (!w->shown) return false;
    return true;
}

int eWidget::exec() {
    // The window running the loop is the one on top that gets the keys,
    // also when it was shown before another one.
    show();
    running = true;
    eHost::fixFocus(this);
    eMainloop *loop = eMainloop::getInstance();
    loop->runUntil(closed);
    running = false;
    bool ended = closed;
    closed = false;
    eHost::invalidate();
    return ended ? result : loop->exitCode();
}

void eWidget::close(int r) {
    result = r;
    closed = true;
}

eWidget *eWidget::search(const eString &n) {
    if (name == n) return this;
    for (eWidget *child : children)
        if (eWidget *found = child->search(n)) return found;
    return nullptr;
}

eWidget *eWidget::getTLW() {
    return const_cast<eWidget *>(static_cast<const eWidget *>(this)->getTLW());
}

const eWidget *eWidget::getTLW() const {
    const eWidget *w = this;
    while (w->parent)
        w = w->parent;
    return w;
}

bool eWidget::hasFocus() const {
    return getTLW()->focus == this;
}

void eWidget::setFocus() {
    eWidget *tlw = getTLW();
    eWidget *old = tlw->focus;
    if (old == this) return;
    tlw->focus = this;
    if (old) old->focusChanged(0);
    focusChanged(1);
    eHost::invalidate();
}

void eWidget::describe(std::vector<eString> &) const {}

int eWidget::keyDown(int) {
    return 0;
}

void eWidget::focusChanged(int) {}

void eWidget::redrawWidget(eCanvas &canvas) {
    if (pixmap) {
        ePoint at = getAbsoluteClientPosition();
        canvas.blit(*pixmap, at.x(), at.y());
    }
}

eDecoWidget::eDecoWidget(eWidget *parent, int takefocus, const char *decoName)
    : eWidget(parent, takefocus), deco(decoName ? decoName : "") {}

int eDecoWidget::loadDeco() {
    const eSkin::Deco *found = eSkin::getActive()->queryDeco(deco);
    decoLoaded = found != nullptr;
    decoBorder = found ? found->border : 0;
    eHost::invalidate();
    return decoLoaded;
}
