// Lists: entries, the current entry, stepping and drawing.
#include "elistbox.h"

#include "ecanvas.h"
#include "ehost.h"
#include "ekeys.h"
#include "elabel.h"
#include "eskin.h"

#include <algorithm>

// An entry joins its list on construction and leaves it in the destructor, which keeps the list's
// current index in step.
eListBoxEntry::eListBoxEntry(eListBoxBase *lb, const eString &help, int sel)
    : listbox(lb), helptext(help), selectable(sel) {
    if (listbox) listbox->append(this);
}

eListBoxEntry::~eListBoxEntry() {
    if (listbox) listbox->remove(this);
}

void eListBoxEntry::redraw(eCanvas &, const eRect &, bool) {}

eListBoxEntryText::eListBoxEntryText(eListBoxBase *lb, const char *t, void *k, int a,
                                     const eString &help, int kt)
    : eListBoxEntry(nullptr, help, 1), text(t ? t : ""), key(k), align(a), keytype(kt) {
    // Appended only now that its text is there: the list may draw it at once.
    listbox = lb;
    if (listbox) listbox->append(this);
}

eListBoxEntryText::eListBoxEntryText(eListBoxBase *lb, const eString &t, void *k, int a,
                                     const eString &help, int kt)
    : eListBoxEntryText(lb, t.c_str(), k, a, help, kt) {}

// The entry owns key as an eString only for this keytype, and deletes it only then.
eListBoxEntryText::~eListBoxEntryText() {
    if (keytype == keytypeOwnedString) delete static_cast<eString *>(key);
}

void eListBoxEntryText::redraw(eCanvas &canvas, const eRect &area, bool current) {
    canvas.text(eRect(area.left() + 6, area.top(), area.width() - 12, area.height()), text,
                eLook::colour(current ? "focus.text" : "text"), align);
}

// Built unattached and appended only after it is made unselectable, so append does not make it the
// current entry.
eListBoxEntryTextSeparator::eListBoxEntryTextSeparator(eListBoxBase *lb, gPixmap *p,
                                                       unsigned char off, unsigned char alpha)
    : eListBoxEntryText(nullptr, "", nullptr, 0, "", 0), separator(p), offset(off),
      alphatest(alpha) {
    selectable = 0;
    listbox = lb;
    if (listbox) listbox->append(this);
}

void eListBoxEntryTextSeparator::redraw(eCanvas &canvas, const eRect &area, bool) {
    if (separator) {
        canvas.blit(*separator, area.left() + offset,
                    area.top() + (area.height() - separator->y) / 2);
        return;
    }
    // No picture in the skin: a plain line.
    canvas.fill(eRect(area.left() + 6 + offset, area.top() + area.height() / 2,
                      area.width() - 12 - 2 * offset, 2),
                eLook::colour("separator"));
}

eListBoxBase::eListBoxBase(eWidget *parent, eLabel *d, int takefocus, const char *deco)
    : eDecoWidget(parent, takefocus, deco), descr(d) {}

// Destroys every entry still in the list.
eListBoxBase::~eListBoxBase() {
    clearList();
}

void eListBoxBase::setFlags(int f) {
    flags = f;
    eHost::invalidate();
}

// The first selectable entry appended while there is no current entry becomes current. Between
// beginAtomic and endAtomic, no repaint is requested per entry.
void eListBoxBase::append(eListBoxEntry *entry) {
    entries.push_back(entry);
    if (current < 0 && entry->selectable) current = int(entries.size()) - 1;
    if (!atomic) eHost::invalidate();
}

// Removing an earlier entry shifts current so it stays on the same entry. Removing the current
// entry moves current to the first selectable entry, or -1 if there is none.
void eListBoxBase::remove(eListBoxEntry *entry) {
    auto at = std::find(entries.begin(), entries.end(), entry);
    if (at == entries.end()) return;
    int index = int(at - entries.begin());
    entries.erase(at);
    if (index < current) {
        --current;
    } else if (index == current) {
        current = -1;
        setCurrent(nullptr);
    }
    if (!atomic) eHost::invalidate();
}

// The vector is swapped out and each entry unhooked before deletion, so the destructors' remove
// calls find no list.
void eListBoxBase::clearList() {
    std::vector<eListBoxEntry *> old;
    old.swap(entries);
    current = -1;
    top = 0;
    for (eListBoxEntry *e : old) {
        e->listbox = nullptr;
        delete e;
    }
    if (!atomic) eHost::invalidate();
}

// Calls nest: only the endAtomic that brings the count back to zero scrolls and repaints, and an
// unmatched one does not drive the count below zero.
void eListBoxBase::beginAtomic() {
    ++atomic;
}

void eListBoxBase::endAtomic() {
    if (atomic > 0) --atomic;
    if (!atomic) {
        keepCurrentShown();
        eHost::invalidate();
    }
}

// A null entry selects the first selectable entry, or -1 when there is none. The list then scrolls
// to it and repaints; the signal is sent only on request.
void eListBoxBase::setCurrent(eListBoxEntry *entry, bool sendSignal) {
    int index = -1;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entry ? entries[i] == entry : entries[i]->selectable) {
            index = int(i);
            break;
        }
    // An entry that is not here or cannot be chosen changes nothing.
    if (entry && (index < 0 || !entry->selectable)) return;
    current = index;
    keepCurrentShown();
    eHost::invalidate();
    if (sendSignal) emitSelchanged(getCurrentEntry());
}

eListBoxEntry *eListBoxBase::getCurrentEntry() const {
    return current >= 0 && current < int(entries.size()) ? entries[size_t(current)] : nullptr;
}

// Moves to the next selectable entry in the given direction without wrapping; at either end it
// returns 0 and leaves current alone. From current -1, stepping +1 starts at index 0.
int eListBoxBase::step(int direction) {
    for (int i = current + direction; i >= 0 && i < int(entries.size()); i += direction)
        if (entries[size_t(i)]->selectable) {
            current = i;
            keepCurrentShown();
            eHost::invalidate();
            return 1;
        }
    return 0;
}

// selchanged is emitted even when step found nothing to move to.
eListBoxEntry *eListBoxBase::goNextEntry() {
    step(+1);
    emitSelchanged(getCurrentEntry());
    return getCurrentEntry();
}

eListBoxEntry *eListBoxBase::goPrevEntry() {
    step(-1);
    emitSelchanged(getCurrentEntry());
    return getCurrentEntry();
}

int eListBoxBase::entryHeight() const {
    return eLook::fontSize() + 10;
}

// Scrolls top as little as needed to bring current into the visible rows. E.g. 5 rows, top 0,
// current 7: top becomes 3, showing rows 3 to 7.
void eListBoxBase::keepCurrentShown() {
    int lines = std::max(1, (size.height() - 2 * decoBorder) / entryHeight());
    if (current < 0) {
        top = 0;
        return;
    }
    if (current < top) top = current;
    if (current >= top + lines) top = current - lines + 1;
}

// ok is always taken, and selected is emitted only when there is a current entry. One-line lists
// step with left and right and never wrap. Other lists step with up and down; at an end, a
// wrapping list restarts from the other end, and otherwise the key is refused.
int eListBoxBase::keyDown(int key) {
    if (key == eRCKey::ok) {
        if (getCurrentEntry()) emitSelected(getCurrentEntry());
        return 1;
    }
    if (flags & flagOneLine) {
        if (key == eRCKey::left) return goPrevEntry(), 1;
        if (key == eRCKey::right) return goNextEntry(), 1;
        return 0;
    }
    if (key != eRCKey::up && key != eRCKey::down) return 0;
    int direction = key == eRCKey::down ? 1 : -1;
    if (!step(direction)) {
        if (!(flags & flagWrap) || current < 0) return 0; // the window moves the focus on
        int saved = current;
        // Puts current just outside the list so that step starts from the first or last entry; if
        // none is selectable, the old current comes back.
        current = direction > 0 ? -1 : int(entries.size());
        if (!step(direction)) current = saved;
    }
    emitSelchanged(getCurrentEntry());
    return 1;
}

void eListBoxBase::focusChanged(int gained) {
    if (descr) descr->highlighted = gained;
    eHost::invalidate();
}

// An entry's own help wins over the list's.
eString eListBoxBase::currentHelpText() const {
    eListBoxEntry *e = getCurrentEntry();
    return e && !e->helptext.empty() ? e->helptext : helptext;
}

// A one-line list draws only its current entry, between "<" and ">" arrows. Other lists draw rows
// from top until the inner area is full, filling the current row with the focus or list colour.
void eListBoxBase::redrawWidget(eCanvas &canvas) {
    eRect r(getAbsolutePosition(), getSize());
    bool focused = hasFocus();
    canvas.fill(r, eLook::colour("list.background"));
    const eSkin::Deco *d = decoLoaded ? eSkin::getActive()->queryDeco(deco) : nullptr;
    int b = d ? d->border : 1;
    canvas.frame(r, b, d ? d->colour : eLook::colour("window.border"));
    eRect in(r.left() + b, r.top() + b, r.width() - 2 * b, r.height() - 2 * b);
    if (flags & flagOneLine) {
        eListBoxEntry *e = getCurrentEntry();
        if (focused) canvas.fill(in, eLook::colour("focus.background"));
        gRGB arrows = eLook::colour(focused ? "focus.text" : "text");
        int aw = in.height();
        canvas.text(eRect(in.left() + 4, in.top(), aw, in.height()), "<", arrows);
        canvas.text(eRect(in.right() - aw - 4, in.top(), aw, in.height()), ">", arrows, 2);
        if (e)
            canvas.text(eRect(in.left() + aw + 8, in.top(), in.width() - 2 * aw - 16, in.height()),
                        e->getText(), arrows, 1);
        return;
    }
    // Scrolling is corrected here too, because the size may have changed since current was set.
    keepCurrentShown();
    int h = entryHeight();
    // Entries are clipped to the inside of the frame.
    eCanvas inside(canvas.target, in.intersect(canvas.clip));
    for (int i = top, y = in.top(); i < int(entries.size()) && y < in.bottom(); ++i, y += h) {
        eRect line(in.left(), y, in.width(), h);
        bool isCurrent = i == current;
        if (isCurrent)
            inside.fill(line, eLook::colour(focused ? "focus.background" : "list.current"));
        entries[size_t(i)]->redraw(inside, line, isCurrent && focused);
    }
}

void eListBoxBase::describe(std::vector<eString> &lines) const {
    lines.push_back(
        eString().sprintf("entries=%d current=%d flags=%d", getCount(), current, flags));
    for (size_t i = 0; i < entries.size(); ++i) {
        const eListBoxEntry *e = entries[i];
        eString mark = int(i) == current ? "> " : "  ";
        if (auto *sep = dynamic_cast<const eListBoxEntryTextSeparator *>(e)) {
            lines.push_back(mark + (sep->separator
                                        ? eString().sprintf("---- separator %dx%d",
                                                            sep->separator->x, sep->separator->y)
                                        : eString("---- separator")));
            continue;
        }
        eString line = mark + "\"" + e->getText() + "\"";
        if (!e->selectable) line += " (not selectable)";
        if (!e->helptext.empty()) line += " help=\"" + e->helptext + "\"";
        lines.push_back(line);
    }
}
