// Text entry with the remote control's digit keys, as on a phone keypad.
#include "etextinputfield.h"

#include "ecanvas.h"
#include "ehost.h"
#include "ekeys.h"
#include "emainloop.h"
#include "etextfit.h"

#include <cctype>
#include <cstring>

namespace {

const char *const letters[10] = {" 0",   "./-_1", "abc2",  "def3", "ghi4",
                                 "jkl5", "mno6",  "pqrs7", "tuv8", "wxyz9"};
// Stands before a value whose start is out of view, so that the end shown
// is not taken for the whole.
const char cutMark[] = "...";
// A pause this long after a press keeps the letter and moves on.
constexpr int pauseMs = 1000;

char cased(char c, bool upper) {
    return char(upper ? toupper((unsigned char)c) : tolower((unsigned char)c));
}

// The cursor moves over whole UTF-8 characters: a byte 10xxxxxx continues
// the character before it.
bool continuation(const eString &text, int at) {
    return at > 0 && at < int(text.size()) &&
           (static_cast<unsigned char>(text[size_t(at)]) & 0xC0) == 0x80;
}

int previousCharacter(const eString &text, int at) {
    do
        --at;
    while (continuation(text, at));
    return at;
}

int nextCharacter(const eString &text, int at) {
    do
        ++at;
    while (continuation(text, at));
    return at;
}

} // namespace

const char *eTextInputField::keyLetters(int digit) {
    return digit >= 0 && digit <= 9 ? letters[digit] : "";
}

eTextInputField::eTextInputField(eWidget *parent, eLabel *descr, eStatusBar *help, const char *deco)
    : eButton(parent, descr, 1, deco), helpwidget(help) {}

eTextInputField::~eTextInputField() {
    if (pauseTimer) eMainloop::getInstance()->removeTimer(pauseTimer);
    pauseTimer = 0;
}

void eTextInputField::commitPending() {
    pendingDigit = -1;
    if (pauseTimer) eMainloop::getInstance()->removeTimer(pauseTimer);
    pauseTimer = 0;
}

void eTextInputField::typeDigit(int digit) {
    const char *set = keyLetters(digit);
    if (pendingDigit == digit && cursor > 0) {
        pendingIndex = (pendingIndex + 1) % int(strlen(set));
        text[size_t(cursor - 1)] = cased(set[pendingIndex], upperCase);
    } else {
        commitPending();
        if (maxChars > 0 && int(text.size()) >= maxChars) return; // full: refused
        text.insert(size_t(cursor), 1, cased(set[0], upperCase));
        ++cursor;
        pendingDigit = digit;
        pendingIndex = 0;
    }
    if (pauseTimer) eMainloop::getInstance()->removeTimer(pauseTimer);
    pauseTimer = eMainloop::getInstance()->addTimer(pauseMs, [this] {
        pauseTimer = 0;
        pendingDigit = -1;
        eHost::invalidate();
    });
}

int eTextInputField::keyDown(int key) {
    if (!editing) {
        if (key != eRCKey::ok) return 0;
        editing = true;
        before = text;
        cursor = int(text.size());
        pendingDigit = -1;
        return 1;
    }
    if (eRCKey::isDigit(key)) {
        typeDigit(key - eRCKey::digit0);
    } else if (key == eRCKey::yellow) {
        upperCase = !upperCase;
        if (pendingDigit >= 0 && cursor > 0)
            text[size_t(cursor - 1)] = cased(text[size_t(cursor - 1)], upperCase);
    } else if (key == eRCKey::left) {
        commitPending();
        if (cursor > 0) cursor = previousCharacter(text, cursor);
    } else if (key == eRCKey::right) {
        if (pendingDigit >= 0)
            commitPending();
        else if (cursor < int(text.size()))
            cursor = nextCharacter(text, cursor);
    } else if (key == eRCKey::red) {
        // The remote has no delete key: red removes the letter left of the cursor.
        commitPending();
        if (cursor > 0) {
            int from = previousCharacter(text, cursor);
            text.erase(size_t(from), size_t(cursor - from));
            cursor = from;
        }
    } else if (key == eRCKey::ok) {
        commitPending();
        editing = false;
        selected.emit();
    } else if (key == eRCKey::exit) {
        commitPending();
        text = before;
        editing = false;
    }
    // Everything else is swallowed while editing: the focus stays here.
    return 1;
}

void eTextInputField::focusChanged(int gained) {
    if (!gained && editing) {
        commitPending();
        editing = false;
    }
    eButton::focusChanged(gained);
}

eString eTextInputField::currentHelpText() const {
    return editing ? editHelpText : helptext;
}

eRect eTextInputField::textArea() const {
    eRect r(getAbsolutePosition(), getSize());
    return eRect(r.left() + 6, r.top(), r.width() - 12, r.height());
}

size_t eTextInputField::shownFrom() const {
    // As a line being edited scrolls: the cursor stays in view, with its
    // own width to the right; a value at rest shows its end, where a path
    // names what it is.
    size_t end = editing ? size_t(cursor) : text.size();
    int width = textArea().width() - (editing ? cursorWidth : 0);
    size_t from = fittingStart(text, end, width);
    // The mark takes its room from the text.
    return from > 0 ? fittingStart(text, end, width - eCanvas::textWidth(cutMark)) : 0;
}

eString eTextInputField::shownText(size_t from) const {
    return from > 0 ? eString(cutMark + text.substr(from)) : text;
}

void eTextInputField::redrawWidget(eCanvas &canvas) {
    eRect r(getAbsolutePosition(), getSize());
    eRect area = textArea();
    size_t from = shownFrom();
    eString shown = shownText(from);
    if (!editing) {
        bool focused = hasFocus();
        canvas.fill(r, eLook::colour(focused ? "focus.background" : "list.background"));
        canvas.frame(r, decoLoaded && decoBorder ? decoBorder : 1, eLook::colour("window.border"));
        canvas.text(area, shown, eLook::colour(focused ? "focus.text" : "text"));
        return;
    }
    canvas.fill(r, eLook::colour("edit.background"));
    canvas.frame(r, 2, eLook::colour("focus.background"));
    canvas.text(area, shown, eLook::colour("edit.text"));
    // What stands before the cursor: the shown text less what follows it.
    int x = area.left() +
            eCanvas::textWidth(shown.substr(0, shown.size() - (text.size() - size_t(cursor))));
    canvas.fill(eRect(x, r.top() + 4, cursorWidth, r.height() - 8), eLook::colour("cursor"));
}

void eTextInputField::describe(std::vector<eString> &lines) const {
    if (maxChars) lines.push_back(eString().sprintf("max=%d", maxChars));
    // Too long for the field: the part in view.
    size_t from = shownFrom();
    const eString shown = shownText(from);
    size_t end = eCanvas::fittingEnd(shown, 0, shown.size(), textArea().width());
    if (from > 0 || end < shown.size()) lines.push_back("shows \"" + shown.substr(0, end) + "\"");
    if (editing)
        lines.push_back(
            eString().sprintf("editing cursor=%d case=%s", cursor, upperCase ? "upper" : "lower"));
}
