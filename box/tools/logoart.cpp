// logoart: draws the plug-in's logo, a 141 x 74 palette PNG with a
// transparency chunk (the host shows it on its 8-bit screen, so the picture
// brings its own palette), and writes it both as a PNG file and as the byte
// block that the plug-in carries. The files it writes are committed; rerun:
//   cmake --build BUILD --target logoart && BUILD/bin/logoart plugin/logo.png plugin/logo_png.inc
// (from the top of the tree).
//
// The picture is drawn in RGBA with soft edges, then every pixel is rounded
// to a few levels per channel, which keeps the palette well below 256.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ft2build.h>
#include <map>
#include FT_FREETYPE_H
#include <png.h>
#include <string>
#include <vector>

namespace {

constexpr int width = 141, height = 74;

struct Rgba {
    double r, g, b, a;
};

double clamp01(double v) {
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

// Coverage of a rounded box, one pixel of feathering at its edge.
double roundedBox(double x, double y, double l, double t, double r, double b, double radius) {
    double cx = std::clamp(x, l + radius, r - radius), cy = std::clamp(y, t + radius, b - radius);
    double d = std::hypot(x - cx, y - cy) - radius;
    return clamp01(0.5 - d);
}

// Coverage of a thick arc of a circle between two angles (degrees).
double arc(double x, double y, double cx, double cy, double radius, double thick, double from,
           double to) {
    double a = std::atan2(y - cy, x - cx) * 180 / M_PI;
    if (a < from || a > to) return 0;
    double d = std::fabs(std::hypot(x - cx, y - cy) - radius) - thick / 2;
    return clamp01(0.5 - d);
}

Rgba over(Rgba under, Rgba top, double coverage) {
    double a = top.a * coverage;
    double outA = a + under.a * (1 - a);
    if (outA <= 0) return {0, 0, 0, 0};
    auto mix = [&](double t, double u) { return (t * a + u * under.a * (1 - a)) / outA; };
    return {mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b), outA};
}

// A bird in flight over the product's name: two arcs and the word, simple
// shapes that stay clean on a small screen.
Rgba pixel(int px, int py, const std::vector<double> &text) {
    double x = px + 0.5, y = py + 0.5;
    Rgba c{0, 0, 0, 0};
    double badge = roundedBox(x, y, 1, 1, width - 1, height - 1, 14);
    double shade = y / height;
    c = over(c, {0.10 + 0.10 * shade, 0.22 + 0.18 * shade, 0.45 + 0.25 * shade, 0.92}, badge);
    double rim = badge - roundedBox(x, y, 3, 3, width - 3, height - 3, 12);
    Rgba gold{0.95, 0.70, 0.25, 1};
    c = over(c, gold, clamp01(rim));
    Rgba wing{0.98, 0.96, 0.90, 1};
    c = over(c, wing, arc(x, y, 57, 30, 14, 3.5, -175, -20));
    c = over(c, wing, arc(x, y, 84, 30, 14, 3.5, -160, -5));
    c = over(c, gold, text[size_t(py) * width + px]);
    return c;
}

// The name in the firmware's font, as coverage per pixel.
std::vector<double> renderName(const char *fontPath, const char *name) {
    std::vector<double> cover(size_t(width) * height, 0.0);
    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib) || FT_New_Face(lib, fontPath, 0, &face)) {
        fprintf(stderr, "logoart: cannot load %s\n", fontPath);
        return cover;
    }
    FT_Set_Pixel_Sizes(face, 0, 19);
    int pen = 0;
    for (const char *p = name; *p; ++p) {
        FT_Load_Char(face, (unsigned char)*p, FT_LOAD_DEFAULT);
        pen += int(face->glyph->advance.x >> 6);
    }
    int x0 = (width - pen) / 2, baseline = 62;
    for (const char *p = name; *p; ++p) {
        FT_Load_Char(face, (unsigned char)*p, FT_LOAD_RENDER);
        FT_GlyphSlot g = face->glyph;
        for (unsigned row = 0; row < g->bitmap.rows; ++row)
            for (unsigned col = 0; col < g->bitmap.width; ++col) {
                int x = x0 + g->bitmap_left + int(col), y = baseline - g->bitmap_top + int(row);
                if (x >= 0 && x < width && y >= 0 && y < height)
                    cover[size_t(y) * width + x] =
                        g->bitmap.buffer[row * g->bitmap.pitch + col] / 255.0;
            }
        x0 += int(g->advance.x >> 6);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return cover;
}

int level(double v, int steps) {
    return int(std::lround(clamp01(v) * (steps - 1)));
}

struct Palette {
    std::vector<png_color> colours;
    std::vector<png_byte> alpha;
    std::map<long, int> index;

    int of(const Rgba &c) {
        // Fully transparent pixels are one entry, whatever their colour.
        int a = level(c.a, 5);
        long key = a == 0 ? -1
                          : ((long)level(c.r, 16) << 16) | (level(c.g, 16) << 8) |
                                (level(c.b, 16) << 4) | a;
        auto it = index.find(key);
        if (it != index.end()) return it->second;
        int i = int(colours.size());
        index[key] = i;
        auto byte = [](int l, int steps) { return png_byte(l * 255 / (steps - 1)); };
        if (a == 0)
            colours.push_back({0, 0, 0});
        else
            colours.push_back(
                {byte(level(c.r, 16), 16), byte(level(c.g, 16), 16), byte(level(c.b, 16), 16)});
        alpha.push_back(byte(a, 5));
        return i;
    }
};

struct Buffer {
    std::vector<unsigned char> bytes;
};

void toBuffer(png_structp png, png_bytep data, png_size_t n) {
    auto *b = static_cast<Buffer *>(png_get_io_ptr(png));
    b->bytes.insert(b->bytes.end(), data, data + n);
}

void noFlush(png_structp) {}

bool encode(std::vector<png_byte> &pixels, Palette &pal, Buffer &out) {
    if (pal.colours.size() > 256) {
        fprintf(stderr, "logoart: %zu colours do not fit a palette\n", pal.colours.size());
        return false;
    }
    std::vector<png_bytep> rows(height);
    for (int y = 0; y < height; ++y)
        rows[y] = pixels.data() + size_t(y) * width;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, toBuffer, noFlush);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_PLTE(png, info, pal.colours.data(), int(pal.colours.size()));
    png_set_tRNS(png, info, pal.alpha.data(), int(pal.alpha.size()), nullptr);
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool writeFile(const std::string &path, const std::string &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) {
        perror(path.c_str());
        return false;
    }
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: logoart PNGFILE INCFILE\n");
        return 2;
    }
    Palette pal;
    std::vector<double> text =
        renderName("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "KESTRIX");
    std::vector<png_byte> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(png_byte(pal.of(pixel(x, y, text))));
    Buffer png;
    if (!encode(pixels, pal, png)) return 1;
    std::string inc = "// Written by box/tools/logoart: the plug-in's logo, " +
                      std::to_string(png.bytes.size()) + " bytes of PNG.\n";
    for (size_t i = 0; i < png.bytes.size(); ++i) {
        char hex[8];
        snprintf(hex, sizeof hex, "0x%02x,", png.bytes[i]);
        inc += hex;
        inc += (i % 16 == 15) ? "\n" : "";
    }
    inc += "\n";
    bool ok = writeFile(argv[1], std::string(png.bytes.begin(), png.bytes.end())) &&
              writeFile(argv[2], inc);
    printf("logoart: %zu bytes, %zu palette entries\n", png.bytes.size(), pal.colours.size());
    return ok ? 0 : 1;
}
