/*
 * A painter that draws into a device context's pixmap: fills and blits are cut to its clip
 * rectangle. The framebuffer's context is one shared 720 x 576, 32-bit pixmap, and drawing into it
 * marks the host for a repaint. mergePalette maps the context's 8-bit palette onto another
 * pixmap's colours.
 */
#include "gpainter.h"

#include "ehost.h"

gFBDC::gFBDC() : screen(eSize(720, 576), 32) {}

gFBDC *gFBDC::getInstance() {
    // A function-local static, made on the first call and never deleted; every caller gets the
    // same pointer, which fill and blit compare against.
    static gFBDC *instance = new gFBDC;
    return instance;
}

gPainter::gPainter(gDC &dc, eRect rect) : dc(dc), clip(rect) {
    gPixmap &p = dc.getPixmap();
    // An empty clip means the whole pixmap.
    if (clip.isEmpty()) clip = eRect(0, 0, p.x, p.y);
}

// Each colour of the own palette becomes the target's entry with the least squared RGB distance,
// keeping its own alpha; on a tie the lower index wins. Nothing changes unless both are 8-bit and
// the target has a palette.
void gPainter::mergePalette(gPixmap &target) {
    gPixmap &own = dc.getPixmap();
    if (own.bpp != 8 || target.bpp != 8 || target.clut.empty()) return;
    for (gRGB &c : own.clut) {
        size_t best = 0;
        long bestDistance = -1;
        for (size_t i = 0; i < target.clut.size(); ++i) {
            const gRGB &t = target.clut[i];
            long d = long(c.r - t.r) * (c.r - t.r) + long(c.g - t.g) * (c.g - t.g) +
                     long(c.b - t.b) * (c.b - t.b);
            if (bestDistance < 0 || d < bestDistance) bestDistance = d, best = i;
        }
        unsigned char alpha = c.a;
        c = target.clut[best];
        c.a = alpha;
    }
}

void gPainter::fill(const eRect &area, const gRGB &colour) {
    dc.getPixmap().fill(area.intersect(clip), colour.argb());
    // Only drawing on the screen's context asks the host to repaint; off-screen pixmaps change
    // silently.
    if (&dc == gFBDC::getInstance()) eHost::invalidate();
}

void gPainter::blit(const gPixmap &src, ePoint at) {
    dc.getPixmap().blit(src, at.x(), at.y(), clip);
    if (&dc == gFBDC::getInstance()) eHost::invalidate();
}
