// Pictures for widgets: palette pictures keep their colour table and
// transparency (a plug-in's logo is one), others become 32-bit.
#include "hostfixture.h"

#include "epng.h"
#include "gpainter.h"

#include <cstdio>
#include <png.h>
#include <sys/mount.h>

namespace {

// A 4 x 2 palette picture: red, green, blue and a fully transparent entry.
bool writePalettePng(const char *path) {
    FILE *f = fopen(path, "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, 4, 2, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
    png_set_PLTE(png, info, palette, 4);
    png_byte alpha[4] = {255, 255, 255, 0};
    png_set_tRNS(png, info, alpha, 4, nullptr);
    png_write_info(png, info);
    png_byte rows[2][4] = {{0, 1, 2, 3}, {3, 2, 1, 0}};
    for (auto &row : rows)
        png_write_row(png, row);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return fclose(f) == 0;
}

} // namespace

TEST_F(HostTest, PalettePictureKeepsItsColoursAndTransparency) {
    ASSERT_TRUE(writePalettePng("/tmp/logo.png"));
    std::unique_ptr<gPixmap> logo(loadPNG("/tmp/logo.png"));
    ASSERT_NE(nullptr, logo);
    EXPECT_EQ(8, logo->bpp);
    EXPECT_EQ(eSize(4, 2), logo->getSize());
    EXPECT_EQ(gRGB(0, 0, 255), logo->pixel(2, 0));
    EXPECT_EQ(0, logo->pixel(3, 0).a);

    // Against the 32-bit screen every colour shows as it is.
    gPixmapDC dc(logo.get());
    gPainter painter(dc, eRect(0, 0, 0, 0));
    painter.mergePalette(gFBDC::getInstance()->getPixmap());
    EXPECT_EQ(gRGB(0, 255, 0), logo->pixel(1, 0));

    // Drawn onto the screen, the transparent pixel leaves what was there.
    gPixmap screen(eSize(4, 2), 32);
    screen.fill(eRect(0, 0, 4, 2), gRGB(1, 2, 3).argb());
    screen.blit(*logo, 0, 0, eRect(0, 0, 4, 2));
    EXPECT_EQ(gRGB(255, 0, 0), screen.pixel(0, 0));
    EXPECT_EQ(gRGB(1, 2, 3), screen.pixel(3, 0));
}

TEST_F(HostTest, PictureThatCannotBeReadIsNull) {
    sandbox::writeFile("/tmp/text.png", "\x89PNG but not really a picture");
    sandbox::writeFile("/tmp/empty.png", "");
    for (const char *path : {"/tmp/none.png", "/tmp/text.png", "/tmp/empty.png", "/tmp"})
        EXPECT_EQ(nullptr, loadPNG(path)) << path;
    EXPECT_EQ(nullptr, loadPNG(nullptr));
}

TEST_F(HostTest, RgbaPictureBecomes32Bit) {
    std::unique_ptr<gPixmap> sep(
        loadPNG((sandbox::sourceDir() + "/host/skin/separator.png").c_str()));
    ASSERT_NE(nullptr, sep);
    EXPECT_EQ(32, sep->bpp);
    EXPECT_EQ(0, sep->pixel(0, 0).a) << "transparent around the line";
    EXPECT_EQ(255, sep->pixel(130, 3).a);
    ASSERT_EQ(0, savePNG("/tmp/round.png", *sep));
    std::unique_ptr<gPixmap> again(loadPNG("/tmp/round.png"));
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(sep->pixel(130, 3).r, again->pixel(130, 3).r);
}

// A picture is written whole or reported as not written: the last part of
// the file leaves the buffer only when the file is closed.
TEST_F(HostTest, PictureThatDoesNotFitIsNotReportedWritten) {
    sandbox::makeDirs("/tmp/small");
    ASSERT_EQ(0, mount("small", "/tmp/small", "tmpfs", 0, "size=4k"));
    // Noise does not compress: some 7 KB of file, more than the 4 KiB there.
    gPixmap noise(eSize(48, 48), 32);
    uint32_t seed = 12345;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            seed = seed * 1103515245u + 12345u;
            noise.setPixel(x, y, 0xFF000000u | (seed >> 8));
        }
    EXPECT_EQ(0, savePNG("/tmp/noise.png", noise)) << "fits outside";
    EXPECT_EQ(1, savePNG("/tmp/small/noise.png", noise));
    umount2("/tmp/small", MNT_DETACH);
}

// The screen's words are in the CPU's order; the framebuffer gets bytes.
TEST(PixmapRgb, ColoursInRgbOrderOnEitherCpu) {
    gPixmap screen(eSize(2, 2), 32);
    screen.setPixel(0, 0, 0xFF112233u);
    screen.setPixel(1, 0, 0x80445566u);
    screen.setPixel(1, 1, 0xFFFF0000u);
    EXPECT_EQ((std::vector<unsigned char>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, //
                                          0, 0, 0, 0xFF, 0, 0}),
              screen.rgb());

    gPixmap indexed(eSize(3, 1), 8);
    indexed.clut = {gRGB(1, 2, 3), gRGB(7, 8, 9)};
    indexed.data = {1, 0, 5}; // 5: outside the table, black
    EXPECT_EQ((std::vector<unsigned char>{7, 8, 9, 1, 2, 3, 0, 0, 0}), indexed.rgb());
}
