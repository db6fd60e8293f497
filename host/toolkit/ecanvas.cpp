// Painting for widgets, and the text engine the toolkit shares with the boot
// menu (one font, monochrome glyphs).
#include "ecanvas.h"

#include "eskin.h"
#include "fontengine.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

FontEngine &engine() {
    static FontEngine *font = [] {
        FontEngine *f = new FontEngine;
        f->setup(); // without the font file the host draws no text
        return f;
    }();
    return *font;
}

class PixmapPainter : public GlyphPainter {
  public:
    PixmapPainter(gPixmap &target, const eRect &clip, uint32_t colour)
        : target(target), clip(clip), colour(colour) {}
    void paint(int x, int y) override { paintRun(x, y, 1); }
    void paintRun(int x, int y, int length) override {
        target.fill(eRect(x, y, length, 1).intersect(clip), colour);
    }

  private:
    gPixmap &target;
    eRect clip;
    uint32_t colour;
};

// The toolkit's colours where the skin names none.
const std::map<std::string, gRGB> &defaults() {
    static const std::map<std::string, gRGB> table = {
        {"desktop", gRGB(0x10, 0x18, 0x2C)},
        {"desktop.text", gRGB(0x9C, 0xA8, 0xC4)},
        {"window.background", gRGB(0x24, 0x30, 0x48)},
        {"window.border", gRGB(0x5E, 0x7E, 0xB4)},
        {"window.title", gRGB(0x34, 0x52, 0x86)},
        {"window.titletext", gRGB(0xFF, 0xFF, 0xFF)},
        {"text", gRGB(0xE8, 0xEC, 0xF4)},
        {"focus.background", gRGB(0xE8, 0xA8, 0x30)},
        {"focus.text", gRGB(0x10, 0x10, 0x10)},
        {"list.background", gRGB(0x1C, 0x26, 0x3A)},
        {"list.current", gRGB(0x48, 0x6C, 0xA8)},
        {"button.background", gRGB(0x3A, 0x4A, 0x6A)},
        {"edit.background", gRGB(0xF4, 0xF4, 0xF4)},
        {"edit.text", gRGB(0x10, 0x10, 0x10)},
        {"cursor", gRGB(0xD0, 0x20, 0x20)},
        {"statusbar.background", gRGB(0x16, 0x1E, 0x30)},
        {"statusbar.text", gRGB(0xD8, 0xDE, 0xEA)},
        {"icon.info", gRGB(0x40, 0x90, 0xE0)},
        {"icon.warning", gRGB(0xF0, 0xC0, 0x20)},
        {"icon.error", gRGB(0xE0, 0x30, 0x30)},
        {"separator", gRGB(0x5E, 0x7E, 0xB4)},
    };
    return table;
}

// The character at p of a UTF-8 text ending at end; p moves past it. A
// byte that does not start a well-formed sequence stands for itself, so an
// 8-bit text still shows.
int nextCharacter(const unsigned char *&p, const unsigned char *end) {
    int length = *p >= 0xF0 && *p <= 0xF4 ? 4 : *p >= 0xE0 ? 3 : *p >= 0xC2 ? 2 : 1;
    if (*p >= 0xF5) length = 1;
    int code = length == 1 ? *p : *p & (0x7F >> length);
    bool wellFormed = length <= end - p;
    for (int i = 1; wellFormed && i < length; ++i) {
        wellFormed = (p[i] & 0xC0) == 0x80;
        code = code << 6 | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode.
    if (wellFormed && ((length == 3 && (code < 0x800 || (code >= 0xD800 && code < 0xE000))) ||
                       (length == 4 && (code < 0x10000 || code > 0x10FFFF))))
        wellFormed = false;
    if (!wellFormed) {
        length = 1;
        code = *p;
    }
    p += length;
    return code;
}

std::vector<int> characters(const eString &text) {
    std::vector<int> out;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text.data());
    const unsigned char *end = p + text.size();
    while (p < end)
        out.push_back(nextCharacter(p, end));
    return out;
}

// Takes the glyphs a line would draw, and draws nothing.
class NoPainter : public GlyphPainter {
  public:
    void paint(int, int) override {}
    void paintRun(int, int, int) override {}
};

int widthOf(FontEngine &font, const std::vector<int> &chars) {
    font.previousGlyph = 0;
    int width = 0;
    for (int c : chars)
        width += font.drawChar(c, 0, 0, 0, nullptr);
    return width;
}

} // namespace

gRGB eLook::colour(const char *name) {
    auto found = defaults().find(name);
    return eSkin::getActive()->queryColor(name, found != defaults().end() ? found->second
                                                                          : gRGB(255, 0, 255));
}

int eLook::fontSize() {
    return eSkin::getActive()->queryValue("fontsize", 20);
}

void eCanvas::fill(const eRect &area, const gRGB &colour) {
    target.fill(area.intersect(clip), colour.argb());
}

void eCanvas::frame(const eRect &area, int width, const gRGB &colour) {
    if (width <= 0) return;
    fill(eRect(area.left(), area.top(), area.width(), width), colour);
    fill(eRect(area.left(), area.bottom() - width, area.width(), width), colour);
    fill(eRect(area.left(), area.top(), width, area.height()), colour);
    fill(eRect(area.right() - width, area.top(), width, area.height()), colour);
}

void eCanvas::blit(const gPixmap &picture, int x, int y) {
    target.blit(picture, x, y, clip);
}

void eCanvas::text(const eRect &area, const eString &str, const gRGB &colour, int align, int size) {
    FontEngine &font = engine();
    if (!font.ready() || str.empty()) return;
    if (size <= 0) size = eLook::fontSize();
    // Baseline so that capitals sit in the middle of the box.
    int baseline = area.top() + (area.height() + size * 7 / 10) / 2;
    PixmapPainter painter(target, area.intersect(clip), colour.argb());
    font.imageType.width = font.imageType.height = FT_UInt(size);
    const std::vector<int> chars = characters(str);
    int x = area.left();
    if (align != 0) {
        const int width = widthOf(font, chars);
        if (width < area.width())
            x += align == 1 ? (area.width() - width) / 2 : area.width() - width;
    }
    // As the boot menu's engine lays out a line: it ends before the first
    // character that would reach the box's right edge.
    font.previousGlyph = 0;
    const int limit = x + area.width();
    for (int c : chars) {
        const int advance = font.drawChar(c, x, baseline, limit, &painter);
        if (advance == -1) break;
        x += advance;
    }
}

int eCanvas::textWidth(const eString &str, int size) {
    FontEngine &font = engine();
    if (size <= 0) size = eLook::fontSize();
    const std::vector<int> chars = characters(str);
    if (!font.ready()) return int(chars.size()) * size / 2;
    font.imageType.width = font.imageType.height = FT_UInt(size);
    return widthOf(font, chars);
}

size_t eCanvas::fittingEnd(const eString &str, size_t from, size_t to, int width, int size) {
    FontEngine &font = engine();
    if (size <= 0) size = eLook::fontSize();
    to = std::min(to, str.size());
    const unsigned char *begin = reinterpret_cast<const unsigned char *>(str.data());
    const unsigned char *p = begin + std::min(from, to), *end = begin + to;
    // The line is laid out as text() draws it, so that what is said to fit
    // is exactly what shows; without a font, as textWidth measures.
    NoPainter none;
    if (font.ready()) font.imageType.width = font.imageType.height = FT_UInt(size);
    font.previousGlyph = 0;
    int x = 0;
    while (p < end) {
        const unsigned char *at = p;
        const int c = nextCharacter(p, end);
        const int advance = font.ready()            ? font.drawChar(c, x, 0, width, &none)
                            : x + size / 2 >= width ? -1
                                                    : size / 2;
        if (advance == -1) return size_t(at - begin);
        x += advance;
    }
    return to;
}

std::vector<eString> splitLines(const eString &text) {
    std::vector<eString> out;
    size_t start = 0;
    for (;;) {
        size_t nl = text.find('\n', start);
        out.push_back(text.substr(start, nl == eString::npos ? eString::npos : nl - start));
        if (nl == eString::npos) return out;
        start = nl + 1;
    }
}
