#include "pngfile.h"

#include "mediumfile.h"

#include <cerrno>
#include <cstdio>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The largest picture we agree to decode. The box has 32 MiB of RAM for
// everything, the boot menu itself needs some 7 MiB, and a picture costs its
// RGB buffer (showPicture converts the visible part straight into screen
// memory); the menu's own pictures are 720 x 576 (1.2 MiB of RGB) and only
// that much of any picture is ever seen. 4 MiB of RGB (1280 x 1024 fits) is
// three times what a background needs; 16 MiB would leave the box without
// memory. 4096 pixels a side keeps every size product (w * h * 3, and w * h
// 4-byte pixels) well inside an int. Larger sizes come from broken or
// hostile files and are refused before anything is allocated.
constexpr png_uint_32 maxSide = 4096;
constexpr unsigned long long maxRgbBytes = 4ULL << 20;

bool sizeAllowed(png_uint_32 width, png_uint_32 height) {
    return width > 0 && height > 0 && width <= maxSide && height <= maxSide &&
           3ULL * width * height <= maxRgbBytes;
}

bool fitsBuffer(png_uint_32 width, png_uint_32 height, int bufferWidth, int bufferHeight) {
    return bufferWidth > 0 && bufferHeight > 0 &&
           1ULL * width * height <= 1ULL * unsigned(bufferWidth) * unsigned(bufferHeight);
}

// Plain data only: libpng reports errors by longjmp, which would skip any
// destructor between the setjmp and the failing call.
struct Decoder {
    int fd;
    // Read from the file's start with pread, so that each query on the
    // same descriptor sees the whole file whatever the one before read.
    off_t at;
    png_structp png;
    png_infop info;
};

// A picture file past the budget is refused before its header is read, and
// one that grows while it is read ends there: a medium may hold a file of
// any length, and the boot menu has a slow bus and no one to wait for.
void readBytes(png_structp png, png_bytep out, size_t length) {
    Decoder &d = *static_cast<Decoder *>(png_get_io_ptr(png));
    if (length > pngFileLimit - size_t(d.at)) png_error(png, "the file is larger than allowed");
    while (length > 0) {
        ssize_t n = pread(d.fd, out, length, d.at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) png_error(png, "read error");
        out += n;
        length -= size_t(n);
        d.at += n;
    }
}

bool withinBudget(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= off_t(pngFileLimit);
}

int openDecoder(int fd, Decoder &d) {
    if (fd < 0) return 1;
    if (!withinBudget(fd)) return 2;
    d.fd = fd;
    d.at = 0;
    // Asked with the installed library's own version: it refuses older ones.
    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!d.png) return 2;
    d.info = png_create_info_struct(d.png);
    if (!d.info) {
        png_destroy_read_struct(&d.png, nullptr, nullptr);
        return 2;
    }
    // Lets libpng reject an oversized header as soon as it reads it.
    png_set_user_limits(d.png, maxSide, maxSide);
    png_set_read_fn(d.png, &d, readBytes);
    return 0;
}

void closeDecoder(Decoder &d) {
    png_destroy_read_struct(&d.png, &d.info, nullptr);
}

// The path versions: the picture may come from the medium, where a named
// pipe or a device would hang or never end.
template <typename Query> int withFile(const char *path, int failed, Query query) {
    int fd = openRegularFile(path);
    if (fd < 0) return failed;
    int result = query(fd);
    close(fd);
    return result;
}

int readSize(Decoder &d, png_uint_32 &width, png_uint_32 &height) {
    if (setjmp(png_jmpbuf(d.png))) return 2;
    png_read_info(d.png, d.info);
    width = png_get_image_width(d.png, d.info);
    height = png_get_image_height(d.png, d.info);
    return 0;
}

int decode(Decoder &d, const char *name, unsigned char *rgb, int bufferWidth, int bufferHeight) {
    if (setjmp(png_jmpbuf(d.png))) return 2;
    png_read_info(d.png, d.info);
    png_uint_32 width, height;
    int bitDepth, colourType;
    png_get_IHDR(d.png, d.info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
    if (!sizeAllowed(width, height) || !fitsBuffer(width, height, bufferWidth, bufferHeight))
        return 2;

    // Transparent parts of palette and grey pictures are laid on black.
    png_color_16 black = {0, 0, 0, 0, 0};
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(d.png);
        png_set_background(d.png, &black, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
    }
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(d.png);
        png_set_background(d.png, &black, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
    }
    if (colourType & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(d.png);
    if (bitDepth < 8) png_set_packing(d.png);
    if (bitDepth == 16) png_set_strip_16(d.png);
    int passes = png_set_interlace_handling(d.png);
    png_read_update_info(d.png, d.info);

    size_t rowBytes = size_t(width) * 3;
    if (png_get_rowbytes(d.png, d.info) != rowBytes) {
        printf("[png]: Error processing %s - please report (including image).\n", name);
        return 2;
    }
    // Each pass of an interlaced picture fills in more of the same rows.
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 row = 0; row < height; ++row)
            png_read_row(d.png, rgb + row * rowBytes, nullptr);
    png_read_end(d.png, nullptr);
    return 0;
}

} // namespace

int isPngAt(int fd) {
    unsigned char head[4];
    ssize_t n;
    do
        n = pread(fd, head, sizeof head, 0);
    while (n < 0 && errno == EINTR);
    return n == 4 && head[1] == 'P' && head[2] == 'N' && head[3] == 'G';
}

int getPngSizeAt(int fd, int *width, int *height) {
    Decoder d;
    int result = openDecoder(fd, d);
    if (result != 0) return result;
    png_uint_32 w = 0, h = 0;
    result = readSize(d, w, h);
    closeDecoder(d);
    if (result != 0 || !sizeAllowed(w, h)) return 2;
    *width = int(w);
    *height = int(h);
    return 0;
}

int loadPngAt(int fd, unsigned char *rgb, int width, int height, const char *name) {
    Decoder d;
    int result = openDecoder(fd, d);
    if (result != 0) return result;
    result = decode(d, name, rgb, width, height);
    closeDecoder(d);
    return result;
}

int isPng(const char *path) {
    return withFile(path, 0, [](int fd) { return isPngAt(fd); });
}

int getPngSize(const char *path, int *width, int *height) {
    return withFile(path, 1, [&](int fd) { return getPngSizeAt(fd, width, height); });
}

int loadPng(const char *path, unsigned char *rgb, int width, int height) {
    return withFile(path, 1, [&](int fd) { return loadPngAt(fd, rgb, width, height, path); });
}
