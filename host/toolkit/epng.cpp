// PNG files into pixmaps: palette pictures stay 8-bit with their colour
// table (and transparency), everything else becomes 32-bit.
#include "epng.h"

#include <csetjmp>
#include <cstdio>
#include <png.h>

namespace {

// Closes the file on every return path from loadPNG and savePNG.
struct File {
    FILE *f;
    explicit File(const char *path, const char *mode) : f(fopen(path, mode)) {}
    ~File() {
        if (f) fclose(f);
    }
};

// Upper bound of what the box's memory takes for one picture.
constexpr png_uint_32 maxSide = 4096;

bool decode(FILE *f, gPixmap &out) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // libpng jumps back here on any read error, and so does the size check below. Either way the
    // structs are freed and false is returned.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    int type = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
    // Sides of 0 or above 4096 are refused. A 4096×4096 picture at 32 bits already takes 64 MiB,
    // and the RGBA buffer takes as much again.
    if (w == 0 || h == 0 || w > maxSide || h > maxSide) longjmp(png_jmpbuf(png), 1);
    bool palette = type == PNG_COLOR_TYPE_PALETTE;
    if (palette) {
        // Spreads 1-, 2- and 4-bit palette indices to one byte each.
        if (depth < 8) png_set_packing(png);
    } else {
        // The steps below bring every other type to 8-bit RGBA. 16 bits are cut to 8, grey becomes
        // RGB, low depths expand, and tRNS becomes alpha. The filler adds an opaque alpha byte
        // where none exists, so each row is w * 4 bytes.
        if (depth == 16) png_set_strip_16(png);
        if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA)
            png_set_gray_to_rgb(png);
        if (depth < 8) png_set_expand(png);
        if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    // With interlaced files, png_read_image still delivers whole finished rows.
    png_set_interlace_handling(png);
    // Applies the transforms set above to the info before rows are read.
    png_read_update_info(png, info);
    out = gPixmap(eSize(int(w), int(h)), palette ? 8 : 32);
    std::vector<png_bytep> rows(h);
    std::vector<unsigned char> rgba;
    if (palette) {
        for (png_uint_32 i = 0; i < h; ++i)
            rows[i] = out.data.data() + size_t(i) * out.stride;
        png_colorp colours = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &colours, &count);
        png_bytep alpha = nullptr;
        int alphas = 0;
        png_get_tRNS(png, info, &alpha, &alphas, nullptr);
        // tRNS gives alpha for the first alphas palette entries; the rest are opaque.
        for (int i = 0; i < count; ++i)
            out.clut.push_back(gRGB(colours[i].red, colours[i].green, colours[i].blue,
                                    i < alphas ? alpha[i] : 255));
    } else {
        rgba.resize(size_t(w) * h * 4);
        for (png_uint_32 i = 0; i < h; ++i)
            rows[i] = rgba.data() + size_t(i) * w * 4;
    }
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    if (!palette)
        for (png_uint_32 i = 0; i < w * h; ++i) {
            const unsigned char *p = &rgba[i * 4];
            out.setPixel(int(i % w), int(i / w), gRGB(p[0], p[1], p[2], p[3]).argb());
        }
    return true;
}

} // namespace

// Returns null on a null name, a file that will not open, a bad signature or a failed decode;
// otherwise the caller owns the pixmap.
gPixmap *loadPNG(const char *filename) {
    if (!filename) return nullptr;
    File file(filename, "rb");
    if (!file.f) return nullptr;
    unsigned char sig[8];
    if (fread(sig, 1, 8, file.f) != 8 || png_sig_cmp(sig, 0, 8)) return nullptr;
    // decode reads the signature again, since libpng is not told that 8 bytes were already
    // consumed.
    rewind(file.f);
    gPixmap *pixmap = new gPixmap;
    if (!decode(file.f, *pixmap)) {
        delete pixmap;
        return nullptr;
    }
    return pixmap;
}

// Writes 8-bit RGB and drops alpha. Returns 0 on success and 1 on any failure.
int savePNG(const char *filename, const gPixmap &pixmap) {
    File file(filename, "wb");
    if (!file.f) return 1;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Write errors inside libpng land here and return 1.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return 1;
    }
    png_init_io(png, file.f);
    png_set_IHDR(png, info, png_uint_32(pixmap.x), png_uint_32(pixmap.y), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<unsigned char> row(size_t(pixmap.x) * 3);
    for (int y = 0; y < pixmap.y; ++y) {
        for (int x = 0; x < pixmap.x; ++x) {
            gRGB c = pixmap.pixel(x, y);
            row[x * 3] = c.r, row[x * 3 + 1] = c.g, row[x * 3 + 2] = c.b;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // The file's last bytes are written only now; a medium that is full
    // refuses them here.
    FILE *written = file.f;
    // Taken from File so its destructor does not close the file again; the result of this close
    // decides success.
    file.f = nullptr;
    return fclose(written) == 0 ? 0 : 1;
}
