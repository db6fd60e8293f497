// Top-level windows: border, title bar and client area.
#include "ewindow.h"

#include "ecanvas.h"
#include "eskin.h"

eWindow::eWindow(int takefocus) : eWidget(nullptr, takefocus) {}

eWindow::~eWindow() = default;

int eWindow::titleHeight() {
    return eSkin::getActive()->queryValue("window.titleheight", eLook::fontSize() + 14);
}

int eWindow::borderWidth() {
    return eSkin::getActive()->queryValue("window.border", 3);
}

eRect eWindow::getClientRect() const {
    int b = borderWidth();
    return eRect(b, b + titleHeight(), size.width() - 2 * b, size.height() - 2 * b - titleHeight());
}

void eWindow::cmove(const ePoint &p) {
    move(ePoint(p.x() - borderWidth(), p.y() - borderWidth() - titleHeight()));
}

void eWindow::cresize(const eSize &s) {
    resize(eSize(s.width() + 2 * borderWidth(), s.height() + 2 * borderWidth() + titleHeight()));
}

void eWindow::redrawWidget(eCanvas &canvas) {
    ePoint at = getAbsolutePosition();
    int b = borderWidth(), t = titleHeight();
    canvas.fill(eRect(at, size), eLook::colour("window.border"));
    eRect title(at.x() + b, at.y() + b, size.width() - 2 * b, t);
    canvas.fill(title, eLook::colour("window.title"));
    canvas.text(eRect(title.left() + 10, title.top(), title.width() - 20, title.height()), text,
                eLook::colour("window.titletext"));
    canvas.fill(eRect(getAbsoluteClientPosition(), getClientSize()),
                eLook::colour("window.background"));
    eWidget::redrawWidget(canvas);
}
