// Number fields typed with the digit keys, kept within their bounds.
#include "enumber.h"

#include "ecanvas.h"
#include "ehost.h"
#include "ekeys.h"

namespace {
// Gives lo when v is below it, otherwise hi when v is above it. The constructor keeps max >= min.
int clamp(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}
} // namespace

eNumber::eNumber(eWidget *parent, int len, int mn, int mx, int digits, int *init, int active_,
                 eLabel *d, int takefocus, const char *deco)
    : eDecoWidget(parent, takefocus, deco), min(mn), max(mx), maxdigits(digits), isactive(active_),
      descr(d) {
    // At least one field, since redrawWidget divides by the count and keyDown indexes the active
    // field.
    if (len < 1) len = 1;
    if (max < min) max = min;
    // With a non-null init, the array must hold len entries; without one, each field starts at
    // min.
    for (int i = 0; i < len; ++i)
        values.push_back(clamp(init ? init[i] : min, min, max));
}

eNumber::eNumber(eWidget *parent, int len, int mn, int mx, int digits, int init, int active_,
                 eLabel *d, int takefocus, const char *deco)
    : eNumber(parent, len, mn, mx, digits, nullptr, active_, d, takefocus, deco) {
    // Overwrites the delegated constructor's min values with the single init, clamped.
    for (int &v : values)
        v = clamp(init, min, max);
}

int eNumber::getNumber(int field) const {
    if (field < 0 || field >= int(values.size())) return 0;
    // Clamped again because typed digits may pass max before a commit.
    return clamp(values[size_t(field)], min, max);
}

void eNumber::setNumber(int field, int value) {
    if (field < 0 || field >= int(values.size())) return;
    values[size_t(field)] = clamp(value, min, max);
    eHost::invalidate();
}

void eNumber::setFlags(int f) {
    flags = f;
}

void eNumber::commit() {
    for (int &v : values)
        v = clamp(v, min, max);
    typed = 0;
    numberChanged.emit();
}

int eNumber::keyDown(int key) {
    int &value = values[size_t(active)];
    if (eRCKey::isDigit(key)) {
        int digit = key - eRCKey::digit0;
        // The first digit replaces the field and later ones append. Example: maxdigits 2, max 59,
        // typing 7 then 8 gives 7, then 78. The commit clamps that to 59 and moves on to the next
        // field.
        value = typed == 0 ? digit : value * 10 + digit;
        if (++typed >= maxdigits) {
            commit();
            if (active + 1 < int(values.size())) ++active;
        }
        return 1;
    }
    switch (key) {
    case eRCKey::left:
    case eRCKey::right: {
        int direction = key == eRCKey::right ? 1 : -1;
        // In step mode, left and right change the value by one instead of moving between fields.
        if (flags & flagStep) {
            commit();
            value = clamp(value + direction, min, max);
            numberChanged.emit();
            return 1;
        }
        int next = active + direction;
        // At either end the key returns 0, so it is left for other handlers.
        if (next < 0 || next >= int(values.size())) return 0;
        commit();
        active = next;
        return 1;
    }
    case eRCKey::ok:
        commit();
        selected.emit();
        return 1;
    default:
        return 0;
    }
}

void eNumber::focusChanged(int gained) {
    // Losing focus commits half-typed digits. The reset of typed makes the next digit replace the
    // value.
    if (!gained) commit();
    typed = 0;
    if (descr) descr->highlighted = gained;
    eHost::invalidate();
}

void eNumber::redrawWidget(eCanvas &canvas) {
    eRect r(getAbsolutePosition(), getSize());
    bool focused = hasFocus();
    canvas.fill(r, eLook::colour(focused ? "focus.background" : "list.background"));
    canvas.frame(r, decoLoaded && decoBorder ? decoBorder : 1, eLook::colour("window.border"));
    // Equal shares of the width; pixels left over by the integer division stay on the right.
    int w = r.width() / int(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        eRect field(r.left() + int(i) * w, r.top(), w, r.height());
        canvas.text(field, eString().sprintf("%d", values[i]),
                    eLook::colour(focused ? "focus.text" : "text"), 1);
        // The underline marks the active field only while digits are being typed into it.
        if (focused && int(i) == active && typed)
            canvas.fill(eRect(field.left() + 4, field.bottom() - 5, field.width() - 8, 2),
                        eLook::colour("cursor"));
    }
}

void eNumber::describe(std::vector<eString> &lines) const {
    eString v;
    for (size_t i = 0; i < values.size(); ++i)
        v += eString().sprintf(i ? ",%d" : "%d", getNumber(int(i)));
    lines.push_back(
        eString().sprintf("number=%s min=%d max=%d flags=%d", v.c_str(), min, max, flags));
}
