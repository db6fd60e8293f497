// Text laid out to fit its widget, measured by the engine that draws it.
#include "etextfit.h"

#include "ecanvas.h"

namespace {

bool continuation(const eString &text, size_t at) {
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

size_t nextStart(const eString &text, size_t at) {
    do
        ++at;
    while (continuation(text, at));
    return at;
}

} // namespace

std::vector<eString> wrapText(const eString &text, int width, int size, size_t maxLines) {
    std::vector<eString> lines;
    size_t start = 0;
    while (lines.size() < maxLines) {
        size_t end = text.find('\n', start);
        if (end == eString::npos) end = text.size();
        // One paragraph, line by line; every round takes one character at least.
        size_t at = start;
        do {
            size_t fits = eCanvas::fittingEnd(text, at, end, width, size);
            size_t next = fits;
            if (fits < end) {
                // The last blank up to the character that did not fit, with a
                // word before it on this line.
                size_t blank = text.rfind(' ', fits);
                size_t word = text.find_first_not_of(' ', at);
                if (blank != eString::npos && blank >= at && word < blank) {
                    fits = blank;
                    next = text.find_first_not_of(' ', blank);
                    if (next == eString::npos || next > end) next = end;
                } else if (fits == at) {
                    fits = next = nextStart(text, at);
                }
                while (fits > at && text[fits - 1] == ' ')
                    --fits;
            }
            lines.push_back(text.substr(at, fits - at));
            at = next;
        } while (at < end && lines.size() < maxLines);
        if (end == text.size()) break;
        start = end + 1;
    }
    return lines;
}

size_t fittingStart(const eString &text, size_t end, int width, int size) {
    if (end > text.size()) end = text.size();
    if (eCanvas::fittingEnd(text, 0, end, width, size) == end) return 0;
    // The ends of a text that fit grow shorter towards its start: halve the
    // range of character starts between one that fails and one that fits.
    size_t fails = 0, fitting = end;
    while (nextStart(text, fails) < fitting) {
        size_t middle = fails + (fitting - fails) / 2;
        while (continuation(text, middle))
            --middle;
        if (middle == fails) middle = nextStart(text, fails);
        if (eCanvas::fittingEnd(text, middle, end, width, size) == end)
            fitting = middle;
        else
            fails = middle;
    }
    return fitting;
}
