/*
 * A pixmap stored row by row, stride bytes apart: 8-bit pixmaps hold palette indices, and all
 * others hold 4-byte ARGB words. pixel reads both kinds. setPixel, fill and blit only write 32-bit
 * pixmaps and skip any other depth. rgb flattens the picture into packed RGB bytes through pixel.
 */
#include "gpixmap.h"

#include <cstring>

gPixmap::gPixmap(eSize size, int depth) : x(size.width()), y(size.height()), bpp(depth) {
    // One byte per pixel at 8 bpp, four at any other depth: a 720-wide 32-bit pixmap has a
    // 2880-byte stride.
    stride = x * (bpp == 8 ? 1 : 4);
    // A negative height gives an empty buffer rather than a huge one.
    data.assign(size_t(stride) * size_t(y > 0 ? y : 0), 0);
}

gRGB gPixmap::pixel(int px, int py) const {
    // Points outside the pixmap read as transparent black.
    if (px < 0 || py < 0 || px >= x || py >= y) return gRGB(0, 0, 0, 0);
    const unsigned char *at = data.data() + size_t(py) * stride;
    if (bpp == 8) {
        unsigned index = at[px];
        // An index past the palette's end reads as transparent black.
        return index < clut.size() ? clut[index] : gRGB(0, 0, 0, 0);
    }
    uint32_t v;
    memcpy(&v, at + size_t(px) * 4, 4);
    // The word is ARGB in host byte order: alpha in the top byte, blue in the lowest.
    return gRGB(v >> 16 & 255, v >> 8 & 255, v & 255, v >> 24);
}

void gPixmap::setPixel(int px, int py, uint32_t argb) {
    if (bpp != 32 || px < 0 || py < 0 || px >= x || py >= y) return;
    memcpy(data.data() + size_t(py) * stride + size_t(px) * 4, &argb, 4);
}

void gPixmap::fill(const eRect &area, uint32_t argb) {
    if (bpp != 32) return;
    eRect r = area.intersect(eRect(0, 0, x, y));
    for (int row = r.top(); row < r.bottom(); ++row) {
        unsigned char *at = data.data() + size_t(row) * stride + size_t(r.left()) * 4;
        for (int col = 0; col < r.width(); ++col, at += 4)
            memcpy(at, &argb, 4);
    }
}

void gPixmap::blit(const gPixmap &src, int dx, int dy, const eRect &clip) {
    // The source's rectangle at (dx, dy) is cut by the clip and by this pixmap. Source coordinates
    // are then col - dx and row - dy.
    eRect r = eRect(dx, dy, src.x, src.y).intersect(clip).intersect(eRect(0, 0, x, y));
    for (int row = r.top(); row < r.bottom(); ++row)
        for (int col = r.left(); col < r.right(); ++col) {
            gRGB c = src.pixel(col - dx, row - dy);
            // No blending: a pixel with alpha of 128 or more is copied fully opaque, and any other
            // is skipped.
            if (c.a >= 128) setPixel(col, row, c.argb() | 0xFF000000u);
        }
}

std::vector<unsigned char> gPixmap::rgb() const {
    // Three bytes per pixel with no row padding; a negative size gives an empty vector.
    std::vector<unsigned char> out(size_t(x > 0 ? x : 0) * size_t(y > 0 ? y : 0) * 3);
    unsigned char *at = out.data();
    for (int row = 0; row < y; ++row)
        for (int col = 0; col < x; ++col, at += 3) {
            gRGB c = pixel(col, row);
            at[0] = c.r, at[1] = c.g, at[2] = c.b;
        }
    return out;
}
