/*
 * Converts the box's screen memory and its front display's pages into RGB Pictures, and writes
 * Pictures as PNG files. tv reads each pixel according to the colour depth. lcd draws each display
 * dot as a lcdScale-sided square. writePng streams the rows through libpng, and makeFolders
 * creates the folders of a path. A Picture holds 3 bytes per pixel, with rows from top to bottom
 * and no padding.
 */
#include "screenshot.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <sys/stat.h>

namespace screenshot {

namespace {

// 120×64 dots at scale 4 give a 480×256 picture.
constexpr int lcdWidth = 120, lcdHeight = 64, lcdScale = 4;
// A lit dot is dark on the display's pale green-grey ground.
constexpr unsigned char lcdGround[3] = {0xB4, 0xC3, 0xA5};
constexpr unsigned char lcdDot[3] = {0x1E, 0x28, 0x1E};

// Bytes a pixel of this depth takes in screen memory.
int pixelBytes(int bpp) {
    if (bpp == 8) return 1;
    if (bpp == 15 || bpp == 16) return 2;
    // Any depth other than 8, 15 or 16 is read as 4 bytes.
    return 4;
}

// Widens a colour channel of `bits` bits to 8 bits, so that full scale stays
// full scale (0x1F -> 0xFF).
unsigned char widen(unsigned value, int bits) {
    // widen(0x1F, 5): v is 0xF8, v>>5 is 0x07, and together they make 0xFF. widen(0x3F, 6): 0xFC |
    // 0x03 gives 0xFF. Zero stays 0.
    unsigned v = value << (8 - bits);
    return (unsigned char)(v | (v >> bits));
}

void pixelToRgb(const unsigned char *p, const TvScreen &s, unsigned char *out) {
    if (s.bpp == 8) {
        // At 8 bits the byte is an index into the colour map, and each entry keeps only its high
        // byte.
        out[0] = (unsigned char)(s.red[*p] >> 8);
        out[1] = (unsigned char)(s.green[*p] >> 8);
        out[2] = (unsigned char)(s.blue[*p] >> 8);
    } else if (s.bpp == 15 || s.bpp == 16) {
        uint16_t v;
        // memcpy reads the pixel in native byte order without an unaligned access.
        memcpy(&v, p, sizeof v);
        // 16 bits are 5-6-5 and 15 bits are 5-5-5, with red above green and blue in the low bits.
        int greenBits = s.bpp == 16 ? 6 : 5;
        out[0] = widen((v >> (5 + greenBits)) & 0x1F, 5);
        out[1] = widen((v >> 5) & ((1u << greenBits) - 1), greenBits);
        out[2] = widen(v & 0x1F, 5);
    } else {
        uint32_t v;
        memcpy(&v, p, sizeof v);
        // Red is bits 16–23, green 8–15 and blue 0–7; the top byte is ignored.
        out[0] = (unsigned char)(v >> 16);
        out[1] = (unsigned char)(v >> 8);
        out[2] = (unsigned char)v;
    }
}

} // namespace

Picture tv(const TvScreen &screen) {
    Picture picture;
    // A screen with no valid size gives an empty picture.
    if (screen.xres <= 0 || screen.yres <= 0 || screen.lineLength <= 0) return picture;
    std::vector<unsigned char> memory(screen.memory, screen.memory + screen.size);
    size_t need = size_t(screen.lineLength) * size_t(screen.yres);
    // If screen memory is shorter than its rows, the rest is padded with zeros, so the missing
    // rows read as pixel value 0.
    if (memory.size() < need) memory.resize(need, 0);
    int bytes = pixelBytes(screen.bpp);
    picture.width = screen.xres;
    picture.height = screen.yres;
    picture.rgb.assign(size_t(screen.xres) * size_t(screen.yres) * 3, 0);
    for (int y = 0; y < screen.yres; ++y)
        for (int x = 0; x < screen.xres; ++x)
            pixelToRgb(&memory[size_t(y) * size_t(screen.lineLength) + size_t(x) * size_t(bytes)],
                       screen, &picture.rgb[(size_t(y) * size_t(screen.xres) + size_t(x)) * 3]);
    return picture;
}

Picture lcd(const unsigned char *pages) {
    Picture picture;
    picture.width = lcdWidth * lcdScale;
    picture.height = lcdHeight * lcdScale;
    picture.rgb.resize(size_t(picture.width) * size_t(picture.height) * 3);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            int dx = x / lcdScale, dy = y / lcdScale;
            // Each page byte holds 8 dots stacked upward from bit 0. Dot (10, 13) is bit 5 of byte
            // 1*120+10 = 130. With no pages, the display is drawn blank.
            bool on = pages && (pages[(dy / 8) * lcdWidth + dx] >> (dy % 8) & 1);
            memcpy(&picture.rgb[(size_t(y) * size_t(picture.width) + size_t(x)) * 3],
                   on ? lcdDot : lcdGround, 3);
        }
    return picture;
}

namespace {

// libpng's messages, kept for the caller instead of printed.
struct PngMessage {
    char text[200];
};

void pngError(png_structp png, png_const_charp message) {
    PngMessage *kept = static_cast<PngMessage *>(png_get_error_ptr(png));
    // snprintf cuts a longer message to fit the buffer.
    snprintf(kept->text, sizeof kept->text, "%s", message);
    // Jumps back to the setjmp in writePng; libpng's error handler must not return.
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

} // namespace

// No C++ object lives in here: libpng leaves through longjmp on errors.
bool writePng(const char *path, const Picture &picture, std::string *why) {
    // Zeroed, so an empty text means libpng kept no message and creation itself failed.
    PngMessage message = {};
    FILE *file = fopen(path, "wb");
    if (!file) {
        if (why) *why = strerror(errno);
        return false;
    }
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // setjmp follows the creation of both structs, so a later libpng error lands here, frees them
    // and closes the file.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(file);
        if (why) *why = message.text[0] ? message.text : "no memory";
        return false;
    }
    png_init_io(png, file);
    // 8-bit RGB without interlace matches the Picture's byte layout, so rows are passed straight
    // from rgb.
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < picture.height; ++y)
        png_write_row(png, picture.rgb.data() + size_t(y) * size_t(picture.width) * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // fclose can fail while flushing buffered bytes, so its failure is reported too.
    if (fclose(file) == 0) return true;
    if (why) *why = strerror(errno);
    return false;
}

bool makeFolders(const std::string &folder) {
    std::string path;
    size_t at = 0;
    while (at != std::string::npos) {
        // The search starts past `at`, so a leading '/' never yields an empty prefix. For
        // "out/shots", the prefixes are "out" and then the whole path, since npos takes all of it.
        at = folder.find('/', at + 1);
        path = folder.substr(0, at);
        // EEXIST also passes when a plain file has the name; the final stat catches that for the
        // last folder.
        if (path.empty() || mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) continue;
        return false;
    }
    struct stat st;
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace screenshot
