// hostart: draws the pictures of the GUI host's default skin: the desktop
// behind the windows (720 x 576) and the list separator (260 x 8, a line
// that fades out at both ends, transparent around it). The files are kept
// in the tree; rerun after changing a picture here:
//   cmake --build BUILD --target hostart && BUILD/bin/hostart host/skin
#include <cmath>
#include <cstdio>
#include <png.h>
#include <string>
#include <vector>

namespace {

struct Picture {
    int width, height;
    std::vector<unsigned char> rgba;
    Picture(int w, int h) : width(w), height(h), rgba(size_t(w) * h * 4, 0) {}
    void set(int x, int y, int r, int g, int b, int a) {
        unsigned char *p = &rgba[(size_t(y) * width + x) * 4];
        p[0] = (unsigned char)r, p[1] = (unsigned char)g, p[2] = (unsigned char)b;
        p[3] = (unsigned char)a;
    }
};

bool save(const Picture &pic, const std::string &path) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(pic.width), png_uint_32(pic.height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < pic.height; ++y)
        png_write_row(png, const_cast<unsigned char *>(&pic.rgba[size_t(y) * pic.width * 4]));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return fclose(f) == 0;
}

int mix(int a, int b, double t) {
    return int(std::lround(a + (b - a) * t));
}

// Deep blue at the top to a dark slate at the bottom, one colour per row so
// that the host's 16-bit screen shows it without noise.
Picture desktop() {
    Picture pic(720, 576);
    for (int y = 0; y < pic.height; ++y) {
        double t = double(y) / (pic.height - 1);
        for (int x = 0; x < pic.width; ++x)
            pic.set(x, y, mix(0x14, 0x0A, t), mix(0x24, 0x10, t), mix(0x48, 0x1C, t), 255);
    }
    return pic;
}

Picture separator() {
    Picture pic(260, 8);
    for (int x = 0; x < pic.width; ++x) {
        double edge = std::sin(M_PI * (x + 0.5) / pic.width); // 0 at the ends, 1 in the middle
        int alpha = int(std::lround(255 * edge));
        for (int y = 3; y <= 4; ++y)
            pic.set(x, y, 0x8A, 0xA4, 0xD0, alpha);
    }
    return pic;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: hostart SKIN_DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    bool ok = save(desktop(), dir + "/desktop.png") && save(separator(), dir + "/separator.png");
    if (!ok) fprintf(stderr, "hostart: cannot write into %s\n", argv[1]);
    return ok ? 0 : 1;
}
