/*
 * Turns text into dots for a GlyphPainter through FreeType's cache. setup builds a library over
 * zero-filled memory, a cache manager whose face requester opens fontPath, a monochrome bitmap
 * cache and the face; share borrows another engine's set instead. drawString sets the pixel size,
 * measures with stringWidth when it must align, then decodes characters with TextCharacters and
 * hands each to drawChar. drawChar looks the glyph up, kerns it against the previous one and
 * paints its set bits as runs. previousGlyph and imageType are shared by these calls, and each
 * string starts by resetting previousGlyph.
 */
#include "fontengine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include FT_MODULE_H

// Its pointer value also serves as the cache's face ID, stored in imageType by setup.
const char *FontEngine::fontPath = "/share/fonts/pakenham.ttf";

namespace {

// The box has little memory: one font, a handful of sizes.
const FT_UInt maxFaces = 10;
const FT_UInt maxSizes = 20;
// 4194304 is 4 × 1024 × 1024, the cache manager's byte budget.
const FT_ULong maxBytes = 4194304;

// The installed FreeType takes its cache manager's record from the heap
// without clearing all of it; a leftover weight there makes the manager
// flush the glyph cache at every lookup, so each glyph would be rendered
// anew on every key. Memory that comes zeroed keeps the cache working.
void *zeroedAlloc(FT_Memory, long size) {
    return calloc(1, size_t(size));
}

void zeroedFree(FT_Memory, void *block) {
    free(block);
}

void *zeroedRealloc(FT_Memory, long oldSize, long newSize, void *block) {
    unsigned char *grown = static_cast<unsigned char *>(realloc(block, size_t(newSize)));
    // realloc leaves the new bytes undefined, so only the grown tail from oldSize on is cleared;
    // for example, growing from 16 to 24 bytes clears bytes 16 to 23. On failure null is returned
    // and the old block is left as it was.
    if (grown && newSize > oldSize) memset(grown + oldSize, 0, size_t(newSize - oldSize));
    return grown;
}

// The fields are user data (unused here), alloc, free and realloc. The record is a namespace-scope
// object, so it outlives every library made over it.
FT_MemoryRec_ zeroedMemory = {nullptr, zeroedAlloc, zeroedFree, zeroedRealloc};

// FT_Init_FreeType over zeroed memory.
FT_Error newLibrary(FT_Library *library) {
    // FT_New_Library takes the custom memory but, unlike FT_Init_FreeType, adds no modules, so the
    // drivers and their default properties are added here before any face can be opened.
    FT_Error error = FT_New_Library(&zeroedMemory, library);
    if (error) return error;
    FT_Add_Default_Modules(*library);
    FT_Set_Default_Properties(*library);
    return 0;
}

// A character as the log shows it: a byte (as the box always printed it) or,
// for a code point beyond ISO 8859-1, its UTF-8 bytes.
const char *logForm(unsigned long ch, char (&out)[5]) {
    // Below 0x100 the byte itself is printed, whatever the terminal's encoding.
    if (ch < 0x100) {
        out[0] = char(ch);
        out[1] = 0;
        return out;
    }
    const int length = ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4;
    const unsigned char lead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    // Example: 0x20AC has length 3. Byte 2 is 0x80 | 0x2C = 0xAC, then byte 1 is 0x80 | 0x02 =
    // 0x82, and the lead is 0xE0 | 0x2 = 0xE2.
    for (int i = length - 1; i > 0; --i, ch >>= 6)
        out[i] = char(0x80 | (ch & 0x3F));
    out[0] = char(lead[length] | ch);
    out[length] = 0;
    return out;
}

} // namespace

// Example: C3 A9 starts with code 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9, which is at least
// 0x80, so the length is 2. Leads below 0xC2 (ASCII, continuation bytes, C0 and C1) and above 0xF4
// give 0 at once.
int TextCharacters::sequence(const unsigned char *text, unsigned long &code) {
    const unsigned char lead = text[0];
    int length;
    unsigned long least;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, least = 0x80, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, least = 0x800, code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, least = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    // A zero byte is no continuation byte: a text never ends inside one.
    for (int i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80) return 0;
        code = (code << 6) | (text[i] & 0x3F);
    }
    // least rejects overlong forms that the lead ranges let through; for example, E0 80 80 decodes
    // to 0, which is below 0x800.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// The whole text is checked up front, so the choice between UTF-8 and byte-wise reading holds for
// every character; the first bad sequence settles it.
TextCharacters::TextCharacters(const char *text)
    : at(reinterpret_cast<const unsigned char *>(text)), isUtf8(true) {
    unsigned long code;
    for (const unsigned char *p = at; *p;) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const int length = sequence(p, code);
        if (!length) {
            isUtf8 = false;
            break;
        }
        p += length;
    }
}

unsigned long TextCharacters::next() {
    unsigned long code = *at;
    if (!code) return 0;
    // In UTF-8 mode the constructor has already checked every sequence, so sequence returns a
    // nonzero length here. In byte mode each byte is its own code point.
    if (isUtf8 && code >= 0x80)
        at += sequence(at, code);
    else
        ++at;
    return code;
}

FontEngine::~FontEngine() {
    release();
}

int FontEngine::setup() {
    // Each later failure calls release, which tears down what was made so far; face is set only at
    // the end, so ready() stays false.
    FT_Error error = newLibrary(&library);
    if (error) {
        printf("[FONT] <FT_Init_FreeType failed with Errorcode 0x%.2X>", error);
        library = nullptr;
        return error;
    }
    // this is passed to requestFace as request data, which is why the engine can be neither copied
    // nor moved.
    error = FTC_Manager_New(library, maxFaces, maxSizes, maxBytes, requestFace, this, &manager);
    if (error) {
        printf("[FONT] <FTC_Manager_New failed with Errorcode 0x%.2X>\n", error);
        manager = nullptr;
        release();
        return error;
    }
    error = FTC_SBitCache_New(manager, &bitmapCache);
    if (error) {
        printf("[FONT] <FTC_SBitCache_New failed with Errorcode 0x%.2X>\n", error);
        release();
        return error;
    }
    FT_Face found = nullptr;
    // Looking the face up now opens the font through requestFace, so a missing font fails setup
    // rather than the first draw.
    error = FTC_Manager_LookupFace(manager, (FTC_FaceID)fontPath, &found);
    if (error) {
        printf("[FONT] <FTC_Manager_Lookup_Face failed with Errorcode 0x%.2X>\n", error);
        release();
        return error;
    }
    face = found;
    // Kerning is used only when the font has a kerning table. Glyphs are loaded as 1-bit bitmaps,
    // which paintBitmap reads bit by bit. The width and height are filled in later by drawString.
    useKerning = (face->face_flags & FT_FACE_FLAG_KERNING) ? 1 : 0;
    imageType.face_id = (FTC_FaceID)fontPath;
    imageType.flags = FT_LOAD_MONOCHROME | FT_LOAD_TARGET_MONO;
    return 0;
}

int FontEngine::share(const FontEngine &owner) {
    if (!owner.ready()) return -1;
    // Any objects of its own are dropped first. shared is set after the copies, so a later release
    // never frees the owner's objects.
    release();
    library = owner.library;
    manager = owner.manager;
    bitmapCache = owner.bitmapCache;
    face = owner.face;
    useKerning = owner.useKerning;
    imageType = owner.imageType;
    shared = true;
    return 0;
}

void FontEngine::release() {
    // The manager goes first, because its faces belong to the library and FTC_Manager_Done closes
    // them.
    if (!shared && manager) FTC_Manager_Done(manager);
    if (!shared && library) FT_Done_Library(library);
    shared = false;
    manager = nullptr;
    library = nullptr;
    bitmapCache = nullptr;
    glyph = nullptr;
    face = nullptr;
    useKerning = 0;
}

FT_Error FontEngine::requestFace(FTC_FaceID, FT_Library, FT_Pointer requestData, FT_Face *face) {
    FontEngine *engine = static_cast<FontEngine *>(requestData);
    FT_Error error = FT_New_Face(engine->library, fontPath, 0, face);
    if (error) {
        printf(" failed: %s", strerror(error));
        return error;
    }
    // The Unicode charmap is selected so that drawChar's code points index the font.
    FT_Select_Charmap(*face, FT_ENCODING_UNICODE);
    return 0;
}

int FontEngine::kerning(FT_UInt glyphIndex) {
    // Kerning is scaled by the face's active size, which is the size last
    // rasterised, not the one drawn now when the glyph came from the cache.
    FTC_ScalerRec scaler = {imageType.face_id, imageType.width, imageType.height, 1, 0, 0};
    FT_Size size;
    FT_Vector delta = {0, 0};
    if (FTC_Manager_LookupSize(manager, &scaler, &size) == 0)
        FT_Get_Kerning(face, previousGlyph, glyphIndex, FT_KERNING_DEFAULT, &delta);
    // This is updated even when the size lookup fails, so the next pair still starts from this
    // glyph.
    previousGlyph = glyphIndex;
    // Whole pixels; a negative kerning rounds down.
    return int(delta.x >> 6);
}

void FontEngine::paintBitmap(int x, int y, GlyphPainter &painter) const {
    // A glyph without a bitmap paints nothing; drawChar still returns its advance.
    if (!glyph->buffer) return;
    const int left = x + glyph->left;
    // glyph->top counts upward from the baseline while rows count downward, so the first row lies
    // top rows above y.
    const int top = y - glyph->top;
    for (int r = 0; r < glyph->height; ++r) {
        // Rows are pitch bytes apart, with one bit per dot, most significant bit first.
        const unsigned char *row = glyph->buffer + r * glyph->pitch;
        for (int c = 0; c < glyph->width;) {
            // Most of a glyph's box is blank: eight dots at a time where a
            // whole byte of the row is.
            if (!(c & 7) && !row[c >> 3]) {
                c += 8;
                continue;
            }
            if (!(row[c >> 3] & (0x80 >> (c & 7)))) {
                ++c;
                continue;
            }
            // Example: a row byte of 0x3C at c = 0 steps past bits 0 and 1, then runs from 2 to 5,
            // giving one paintRun at left + 2 with length 4.
            const int start = c;
            while (c < glyph->width && (row[c >> 3] & (0x80 >> (c & 7))))
                ++c;
            painter.paintRun(left + start, top + r, c - start);
        }
    }
}

int FontEngine::drawChar(int ch, int x, int y, int limit, GlyphPainter *painter) {
    if (!ready()) return 0;
    // Index 0 means the font has no glyph for the character. It is logged and skipped, adds
    // nothing to the width and leaves previousGlyph as it was.
    FT_UInt index = FT_Get_Char_Index(face, FT_ULong(ch));
    char shown[5];
    if (!index) {
        printf("Norvik <FT_Get_Char_Index for Char \"%s\" failed: \"undefined character code\">\n",
               logForm((unsigned long)ch, shown));
        return 0;
    }
    FTC_SBit found = nullptr;
    FT_Error error = FTC_SBitCache_Lookup(bitmapCache, &imageType, index, &found, nullptr);
    if (error) {
        printf("Norvik <FTC_SBitCache_Lookup for Char \"%s\" failed with Errorcode 0x%.2X>\n",
               logForm((unsigned long)ch, shown), error);
        return 0;
    }
    glyph = found;
    // Kerning runs before the limit check, so previousGlyph moves on even for a character that is
    // then refused.
    const int kern = useKerning ? kerning(index) : 0;
    // Measuring ignores limit, so stringWidth gets the full width.
    if (!painter) return glyph->xadvance + kern;
    // The check uses the unkerned pen position. For example, with x = 90, an advance of 10 and a
    // limit of 100, the character is refused.
    if (x + glyph->xadvance >= limit) return -1;
    paintBitmap(x + kern, y, *painter);
    return glyph->xadvance + kern;
}

int FontEngine::stringWidth(const eString &text) {
    // Reset so that the first character is not kerned against a glyph from an earlier string.
    previousGlyph = 0;
    int width = 0;
    TextCharacters characters(text.c_str());
    while (unsigned long ch = characters.next())
        width += drawChar(int(ch), 0, 0, 0, nullptr);
    return width;
}

void FontEngine::drawString(const eString &text, int x, int y, int maxWidth, int layout, int size,
                            GlyphPainter *painter) {
    // Set before measuring, so alignment uses the size that will be drawn.
    imageType.width = FT_UInt(size);
    imageType.height = FT_UInt(size);
    if (layout != 0) {
        const int width = stringWidth(text);
        // Example: a width of 120 in a maxWidth of 200 moves x by 40 when centred or by 80 when
        // right-aligned. A text as wide or wider stays at x and is cut at the limit.
        if (width < maxWidth) {
            if (layout == 1)
                x += (maxWidth - width) / 2;
            else if (layout == 2)
                x += maxWidth - width;
        }
    }
    // Reset again because stringWidth left it at the last glyph of the text.
    previousGlyph = 0;
    const int limit = x + maxWidth;
    TextCharacters characters(text.c_str());
    while (unsigned long ch = characters.next()) {
        const int advance = drawChar(int(ch), x, y, limit, painter);
        // -1 ends the text at the first character that would reach the limit, while the 0 of a
        // skipped character just adds nothing.
        if (advance == -1) break;
        x += advance;
    }
}
