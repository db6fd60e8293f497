// gPixmap: a picture in memory, either 8-bit with a colour table (as palette
// PNG files decode) or 32-bit 0xAARRGGBB. The screen itself is a 32-bit one.
#pragma once

#include "erect.h"

#include <cstdint>
#include <vector>

struct gRGB {
    unsigned char r = 0, g = 0, b = 0, a = 255; // a: 255 opaque, 0 transparent
    gRGB() = default;
    gRGB(int red, int green, int blue, int alpha = 255)
        : r((unsigned char)red), g((unsigned char)green), b((unsigned char)blue),
          a((unsigned char)alpha) {}
    uint32_t argb() const { return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b; }
    bool operator==(const gRGB &o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

class gPixmap {
  public:
    int x = 0, y = 0; // size in pixels
    int bpp = 32;     // 8 or 32
    int stride = 0;   // bytes per row
    std::vector<unsigned char> data;
    std::vector<gRGB> clut; // colour table of an 8-bit pixmap

    gPixmap() = default;
    gPixmap(eSize size, int bpp);
    eSize getSize() const { return eSize(x, y); }
    // The colour of one pixel, whatever the depth; transparent outside.
    gRGB pixel(int px, int py) const;
    // 32-bit only: one pixel / a filled rectangle, clipped to the pixmap.
    void setPixel(int px, int py, uint32_t argb);
    void fill(const eRect &area, uint32_t argb);
    // Draws `src` with its top-left at (dx, dy), clipped to `clip`; pixels
    // whose alpha is below 128 are left out.
    void blit(const gPixmap &src, int dx, int dy, const eRect &clip);
    // Red, green and blue of every pixel, row by row without padding: what
    // the framebuffer is handed. Pixels are words in the CPU's own order.
    std::vector<unsigned char> rgb() const;
};
