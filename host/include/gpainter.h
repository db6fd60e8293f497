// Device contexts and the painter: what a plug-in uses to adapt a picture to
// the screen before showing it.
#pragma once

#include "erect.h"
#include "gpixmap.h"

// Something that can be painted on: it holds a pixmap.
class gDC {
  public:
    virtual ~gDC() = default;
    virtual gPixmap &getPixmap() = 0;
};

// The screen: the host's one 720 x 576 pixmap that becomes the framebuffer's
// picture (or stays in memory when the host runs headless).
class gFBDC : public gDC {
  public:
    static gFBDC *getInstance();
    gPixmap &getPixmap() override { return screen; }
    gPixmap screen;

  private:
    gFBDC();
};

// A device context on a picture of the caller's; the picture is not owned.
class gPixmapDC : public gDC {
  public:
    explicit gPixmapDC(gPixmap *pixmap) : pixmap(pixmap) {}
    gPixmap &getPixmap() override { return *pixmap; }
    gPixmap *pixmap;
};

class gPainter {
  public:
    // `rect` limits the painting; an empty one means the whole pixmap.
    explicit gPainter(gDC &dc, eRect rect = eRect());
    // Makes the pixmap's colours fit the target: an 8-bit picture gets the
    // target's colour table entries nearest to its own when the target has
    // one; against a 32-bit target every colour is already shown as it is,
    // so nothing changes.
    void mergePalette(gPixmap &target);
    void fill(const eRect &area, const gRGB &colour);
    void blit(const gPixmap &src, ePoint at);

    gDC &dc;
    eRect clip;
};
