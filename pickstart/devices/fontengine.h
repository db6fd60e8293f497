// FontEngine: the boot menu's one text engine. It renders the box's TrueType
// font as cached monochrome glyph bitmaps; its owner (screen or front
// display) decides what a set glyph bit becomes.
#pragma once

#include "estring.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H

// Receives the points of a glyph being drawn; each owner paints them its way.
class GlyphPainter {
  public:
    virtual void paint(int x, int y) = 0;
    // `length` set bits side by side from x on row y. Glyphs are mostly
    // runs; an owner that can fill a run at once saves a call per point.
    virtual void paintRun(int x, int y, int length) {
        for (int i = 0; i < length; ++i)
            paint(x + i, y);
    }

  protected:
    ~GlyphPainter() = default;
};

// The characters of a text, up to its first zero byte. A PC writes names in
// UTF-8, the box's own firmware byte by byte in ISO 8859-1; a text that is
// valid UTF-8 as a whole is read as UTF-8, any other byte by byte, so that a
// stray Latin-1 byte never turns a name into replacement marks.
class TextCharacters {
  public:
    explicit TextCharacters(const char *text);
    // The next character's code point, or 0 at the end.
    unsigned long next();
    bool utf8() const { return isUtf8; }

    // Length of the well-formed UTF-8 sequence at `text` that is not plain
    // ASCII (no overlong forms, no surrogates, nothing above U+10FFFF), with
    // its code point; 0 when there is none.
    static int sequence(const unsigned char *text, unsigned long &code);

  private:
    const unsigned char *at;
    bool isUtf8;
};

class FontEngine {
  public:
    FT_Library library = nullptr;
    FTC_Manager manager = nullptr;
    FTC_SBitCache bitmapCache = nullptr;
    FTC_SBit glyph = nullptr;
    FTC_ImageTypeRec imageType = {};
    FT_Face face = nullptr;
    FT_UInt previousGlyph = 0;
    int useKerning = 0;

    // The box's font. Only a tool that draws the menu off the box (the skin
    // preview) points it elsewhere, before any engine is set up.
    static const char *fontPath;

    FontEngine() = default;
    ~FontEngine();
    FontEngine(const FontEngine &) = delete;
    FontEngine &operator=(const FontEngine &) = delete;

    // Makes library, cache manager, bitmap cache and face. Result 0, or the
    // FreeType error of the step that failed (everything made so far is
    // released again, so the engine is simply not ready).
    int setup();
    // Draws with `owner`'s library, cache and face instead of making its
    // own, so that a second engine of the program (the front display's
    // beside the screen's) costs no second FreeType. `owner` must be ready,
    // stay set up while this engine is, and never draw at the same time as
    // it (FreeType's objects serve one thread at a time). Result 0, or -1
    // when `owner` is not ready.
    int share(const FontEngine &owner);
    // Releases the cache manager (and with it cache and faces), then the
    // library; an engine that shares only lets go of them. Safe to call
    // more than once.
    void release();
    bool ready() const { return face != nullptr; }

    // The cache manager's face requester; requestData is the engine.
    static FT_Error requestFace(FTC_FaceID faceId, FT_Library library, FT_Pointer requestData,
                                FT_Face *face);

    // One character (a code point) with its baseline at row y. painter
    // null: measure only.
    // Result: the pen advance, 0 for a character that is skipped, or -1 when
    // it would reach limit (then nothing is drawn).
    int drawChar(int ch, int x, int y, int limit, GlyphPainter *painter);
    // Sum of the advances of the text at the current size.
    int stringWidth(const eString &text);
    // Layout 0 left, 1 centred in maxWidth, 2 right-aligned; the text ends at
    // the last whole character before x + maxWidth. y is the baseline.
    void drawString(const eString &text, int x, int y, int maxWidth, int layout, int size,
                    GlyphPainter *painter);

  private:
    bool shared = false;

    int kerning(FT_UInt glyphIndex);
    void paintBitmap(int x, int y, GlyphPainter &painter) const;
};
