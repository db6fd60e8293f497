// The television screen: colour conversion and palette, video modes as the
// driver grants, alters or refuses them, the picture's offsets, the kept
// menu background, the dot and text, and a box whose devices are missing.
#include "devicefixture.h"
#include "framebuffer.h"

#include <cstring>
#include <algorithm>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

namespace {

// Size of the screen memory that makeDevices writes: 720 x 576 pixels at up to 4 bytes each, so
// every depth fits. Tests compare screenSize with it and check that bytes past the part a mode
// uses stay as they were.
const size_t memorySize = 720 * 576 * 4;

// Output of a piece of code, both streams.
struct Output {
    // What the captured code printed: standard output in `out`, standard error in `err`.
    std::string out, err;
};

// Captures both streams around `f`, so constructors and drawing calls that print do not clutter
// the test log. Their text comes back for exact comparison.
template <class F> Output captured(F f) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    f();
    Output o;
    o.err = testing::internal::GetCapturedStderr();
    o.out = testing::internal::GetCapturedStdout();
    return o;
}

// A pixel of 1, 2 or 4 bytes as the native value.
uint32_t readPixel(const unsigned char *p, int size) {
    // Pixels are read in the machine's own byte order. memcpy avoids unaligned 2- and 4-byte loads
    // from screen memory.
    if (size == 1) return *p;
    if (size == 2) {
        uint16_t v;
        memcpy(&v, p, 2);
        return v;
    }
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

uint32_t pixelAt(const FrameBuffer &fb, int x, int y) {
    const int size = fb.bitsPerPixel == 8 ? 1 : fb.bitsPerPixel <= 16 ? 2 : 4;
    return readPixel(fb.screen + size_t(y) * fb.lineLength + size_t(x) * size, size);
}

// No devices are made here, so the constructor finds none and the screen stays unmapped. Colour
// conversion still works without a screen.
class FrameBufferTest : public DeviceTest {};

// Checks that the 3-3-2 palette and 8-bit conversion agree. Index 0xFF has red and green 7*9180 =
// 64260 and blue 3*21675 = 65025.
TEST_F(FrameBufferTest, EveryEightBitPixelIndexesItsOwnPaletteColour) {
    ColourMap map;
    make332Palette(map);
    EXPECT_EQ(map.red[0xFF], 7 * 9180);
    EXPECT_EQ(map.green[0xFF], 7 * 9180);
    EXPECT_EQ(map.blue[0xFF], 3 * 21675);
    EXPECT_EQ(map.red[0], 0);
    FrameBuffer *fb = nullptr;
    // The constructor's "not available" report is swallowed.
    captured([&] { fb = new FrameBuffer; }); // no screen: conversion needs none
    for (int i = 0; i < 256; ++i) {
        // Only the high byte of each 16-bit palette entry is fed back. For index 0xFF: red 251 &
        // 0xE0 gives 0xE0, green (251>>3) & 0x1C gives 0x1C, blue 254>>6 gives 3, which sums to
        // 0xFF.
        const unsigned char rgb[3] = {uint8_t(map.red[i] >> 8), uint8_t(map.green[i] >> 8),
                                      uint8_t(map.blue[i] >> 8)};
        int size = 0;
        // The buffer returned is released with free, and `size` receives the bytes per pixel.
        unsigned char *pixel = fb->convertColors(rgb, 1, 8, size);
        ASSERT_EQ(pixel[0], i);
        free(pixel);
    }
    delete fb;
}

// Worked rows: at 8 bits, 0x9F,0x5F,0x7F gives 0x80 | ((0x5F>>3) & 0x1C = 0x08) | (0x7F>>6 = 1) =
// 0x89. At 16 bits, 0x84,0x82,0x81 gives 0x8000 | 0x400 | 0x10 = 0x8410. Depth 24 is packed into 4
// bytes like 32.
TEST_F(FrameBufferTest, ColoursBecomePixelsOfEachDepth) {
    struct Case {
        int bpp;
        unsigned char r, g, b;
        int size;
        uint32_t pixel;
    } cases[] = {
        {8, 255, 255, 255, 1, 0xFF},
        {8, 255, 0, 0, 1, 0xE0},
        {8, 0, 255, 0, 1, 0x1C},
        {8, 0, 0, 255, 1, 0x03},
        {8, 0x9F, 0x5F, 0x7F, 1, 0x89},
        {15, 255, 0, 0, 2, 0x7C00},
        {15, 0, 255, 0, 2, 0x03E0},
        {15, 0, 0, 255, 2, 0x001F},
        {16, 255, 0, 0, 2, 0xF800},
        {16, 0, 255, 0, 2, 0x07E0},
        {16, 0, 0, 255, 2, 0x001F},
        {16, 0x84, 0x82, 0x81, 2, 0x8410},
        {24, 0x12, 0x34, 0x56, 4, 0x123456},
        {32, 0xAB, 0xCD, 0xEF, 4, 0xABCDEF},
    };
    FrameBuffer *fb = nullptr;
    captured([&] { fb = new FrameBuffer; });
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.bpp << " bpp " << int(c.r) << "," << int(c.g) << "," << int(c.b));
        // Two colours, black first, so the second pixel must sit exactly `size` bytes after the
        // first and the buffer is proven to be packed.
        const unsigned char rgb[6] = {0, 0, 0, c.r, c.g, c.b};
        int size = 0;
        unsigned char *pixels = fb->convertColors(rgb, 2, c.bpp, size);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(readPixel(pixels, size), 0u);
        EXPECT_EQ(readPixel(pixels + size, size), c.pixel);
        free(pixels);
    }
    delete fb;
}

// EXPECT_EXIT runs the call in a child process. The regular expression must match the whole of
// stderr: one line and nothing else.
TEST_F(FrameBufferTest, UnsupportedDepthEndsTheProgramWithStatusOne) {
    FrameBuffer *fb = nullptr;
    captured([&] { fb = new FrameBuffer; });
    const unsigned char rgb[3] = {1, 2, 3};
    int size = 0;
    EXPECT_EXIT(fb->convertColors(rgb, 1, 12, size), testing::ExitedWithCode(1),
                "^Unsupported video mode! You've got: 12bpp\n$");
    delete fb;
}

// Without devices, the constructor reports on stdout, and stderr begins with the device path.
// After that, every drawing, keeping and mode call must be silent and do nothing: SetMode gives
// -1, measuring gives 0 and setConsoleMode still returns 0.
TEST_F(FrameBufferTest, MissingDevicesAreReportedAndDrawingDoesNothing) {
    FrameBuffer *fb = nullptr;
    Output o = captured([&] { fb = new FrameBuffer; });
    EXPECT_EQ(o.out, "[Framebuffer] <not available>\n");
    EXPECT_EQ(o.err.rfind("/dev/fb/0: ", 0), 0u) << o.err;
    EXPECT_EQ(fb->screen, nullptr);
    EXPECT_FALSE(fb->font.ready());

    std::vector<unsigned char> picture(30 * 20 * 3, 200);
    o = captured([&] {
        EXPECT_EQ(fb->SetMode(720, 576, 16), -1);
        fb->showPicture(picture.data(), 30, 20, 0, 0, 0, 0);
        fb->saveArea(0, 0, 100, 100);
        fb->restoreArea(0, 0, 100, 100);
        fb->paintDot(10, 10, 255, 0, 0);
        fb->drawString("Flash-Image", 10, 50, 300, 1, 20, 255, 255, 255);
        EXPECT_EQ(fb->stringWidth("Flash-Image"), 0);
        EXPECT_EQ(fb->drawChar('A', 10, 50, 300, 255, 255, 255), 0);
        EXPECT_EQ(fb->setConsoleMode(true), 0);
    });
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
    // No area was kept, because saveArea had no screen to copy from.
    EXPECT_EQ(fb->savedArea, nullptr);

    // The video encoder is opened separately, so its absence shows only here: the result is 1 and
    // stderr carries the open error.
    int result = 0;
    o = captured([&] { result = fb->setVideoFormat(1); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(o.err.rfind("[SAA-Set] saa open: ", 0), 0u) << o.err;
    delete fb;
}

// A screen on the stand-in driver, started in the given mode.
class ScreenTest : public DeviceTest {
  protected:
    // REQUIRE_STANDIN writes the devices and fails the test from SetUp when the framebuffer ioctl
    // goes unanswered, so no test body runs on a dead driver.
    void SetUp() override {
        DeviceTest::SetUp();
        if (IsSkipped()) return;
        REQUIRE_STANDIN();
    }
    void TearDown() override {
        // Deletion is captured because it prints. Tests that delete the screen themselves set fb
        // to nullptr so it is not deleted twice.
        if (fb) captured([&] { delete fb; });
    }

    // The mode file holds width, height, bits per pixel and line length in bytes. It must be
    // written before construction, because the constructor reads the starting mode from it.
    Output start(const std::string &mode = "720 576 8 720") {
        sandbox::writeFile("/dev/.standin/fb.mode", mode + "\n");
        return captured([&] { fb = new FrameBuffer; });
    }

    // `result` is optional, so callers interested only in output or side effects can leave it out.
    Output setMode(int x, int y, int bpp, int *result = nullptr) {
        return captured([&] {
            int r = fb->SetMode(x, y, bpp);
            if (result) *result = r;
        });
    }

    // SetMode under a driver knob ("fb.grant"), which must give `expected`.
    Output setModeUnder(const std::string &grant, int x, int y, int bpp, int expected) {
        // Knob values used by the tests are "bpp 8", "fixed", "refuse" and "nofix". The knob stays
        // in force for later calls until it is rewritten or unlinked.
        sandbox::writeFile("/dev/.standin/fb.grant", grant + "\n");
        // Starts at -2, a value SetMode is never expected to give, so a result that was never
        // stored cannot pass.
        int result = -2;
        Output o = setMode(x, y, bpp, &result);
        EXPECT_EQ(result, expected);
        return o;
    }

    // Null until start() builds the screen. TearDown skips deletion while it is null.
    FrameBuffer *fb = nullptr;
};

// After construction, the console stands in mode 0 and the first mode found is kept in startVar.
TEST_F(ScreenTest, StartsMappedWithTheConsoleInTextMode) {
    Output o = start();
    EXPECT_EQ(o.out, "[Framebuffer] available.\n");
    EXPECT_EQ(o.err, "");
    ASSERT_NE(fb->screen, nullptr);
    EXPECT_EQ(fb->screenSize, memorySize);
    EXPECT_EQ(standinValue("vc.mode"), "0");
    EXPECT_EQ(fb->startVar.xres, 720u);
    EXPECT_EQ(fb->startVar.bits_per_pixel, 8u);
    // Before any mode set, drawing uses the mode found at start.
    EXPECT_EQ(fb->lineLength, 720);
    EXPECT_EQ(fb->pixelsPerLine, 720);
    // The dot's box starts at its corner, and mask row 5 is 15 pixels wide, so byte 5*720+14 is
    // its last inked pixel and byte 15 lies outside it.
    captured([&] { fb->paintDot(0, 0, 255, 255, 255); });
    EXPECT_EQ(fb->screen[5 * 720 + 14], 0xFF);
    EXPECT_EQ(fb->screen[5 * 720 + 15], 0x00);

    EXPECT_EQ(fb->setConsoleMode(false), 0);
    EXPECT_EQ(standinValue("vc.mode"), "1");
}

TEST_F(ScreenTest, GrantedModeIsReportedAndTheScreenCleared) {
    start();
    // Every byte is set to 0xAA first, so the clear can be shown to stop at the new mode's used
    // bytes: 1440*576 = 829440 of the 1658880.
    memset(fb->screen, 0xAA, memorySize);
    int result = -2;
    Output o = setMode(720, 576, 16, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(o.out, "[Framebuffer] xRes:720 yRes:576 bpp:16\n");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(standinValue("fb.mode"), "720 576 16 1440");
    EXPECT_EQ(fb->xRes, 720);
    EXPECT_EQ(fb->yRes, 576);
    EXPECT_EQ(fb->bitsPerPixel, 16);
    EXPECT_EQ(fb->lineLength, 1440);
    EXPECT_EQ(fb->pixelsPerLine, 720);
    const size_t used = 1440 * 576;
    EXPECT_EQ(std::string((char *)fb->screen, used), std::string(used, '\0'));
    EXPECT_EQ(std::string((char *)fb->screen + used, memorySize - used),
              std::string(memorySize - used, '\xAA'));
}

TEST_F(ScreenTest, OtherDepthThanAskedIsUsedAsGranted) {
    start();
    // The driver answers 8 bits when asked for 16. SetMode reports the difference, still returns 0
    // and draws at the granted depth.
    Output o = setModeUnder("bpp 8", 720, 576, 16, 0);
    EXPECT_EQ(o.out, "[FB-SET] <SetMode failed: wanted: 720x576x16, got 720x576x8>\n"
                     "[Framebuffer] xRes:720 yRes:576 bpp:8\n");
    EXPECT_EQ(fb->bitsPerPixel, 8);
    EXPECT_EQ(fb->lineLength, 720);

    captured([&] { fb->paintDot(100, 100, 255, 255, 255); });
    // (107,107) is the centre of the 15 x 15 dot drawn at (100,100).
    EXPECT_EQ(pixelAt(*fb, 107, 107), 0xFFu);
    EXPECT_EQ(fb->colourMap.red[0xFF], 7 * 9180);

    std::istringstream cmap(sandbox::readFile("/dev/.standin/fb.cmap"));
    std::vector<std::string> entries;
    for (std::string line; std::getline(cmap, line);)
        entries.push_back(line);
    ASSERT_EQ(entries.size(), 256u);
    EXPECT_EQ(entries[0x00], "0 0 0");
    EXPECT_EQ(entries[0x1C], "0 64260 0");
    EXPECT_EQ(entries[0xFF], "64260 64260 65025");
}

// A driver that answers every depth with success and stays at its own 32
// bits per pixel (the DRM drivers' framebuffer emulation does).
TEST_F(ScreenTest, DriverThatStaysAtThirtyTwoBitsIsDrawnAtThem) {
    start("720 576 32 2880");
    Output o = setModeUnder("fixed", 720, 576, 16, 0);
    EXPECT_EQ(o.out, "[FB-SET] <SetMode failed: wanted: 720x576x16, got 720x576x32>\n"
                     "[Framebuffer] xRes:720 yRes:576 bpp:32\n");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(fb->bitsPerPixel, 32);
    EXPECT_EQ(fb->lineLength, 2880);
    EXPECT_EQ(fb->pixelsPerLine, 720);
    captured([&] { fb->paintDot(100, 100, 0x12, 0x34, 0x56); });
    EXPECT_EQ(pixelAt(*fb, 107, 107), 0x123456u);
    // Mask row 0 inks only its five middle pixels, so the box corner stays black.
    EXPECT_EQ(pixelAt(*fb, 100, 100), 0u) << "the dot's corner stays black";

    // The image's 8 bits are not granted either: no palette is loaded.
    o = setModeUnder("fixed", 720, 576, 8, 0);
    EXPECT_EQ(o.out, "[FB-SET] <SetMode failed: wanted: 720x576x8, got 720x576x32>\n"
                     "[Framebuffer] xRes:720 yRes:576 bpp:32\n");
    // A palette is loaded only when 8 bits is granted, and 32 was granted here.
    EXPECT_FALSE(sandbox::exists("/dev/.standin/fb.cmap"));
    // The pixel set before is gone, so SetMode clears the screen even when the depth is not the
    // one asked for.
    EXPECT_EQ(pixelAt(*fb, 107, 107), 0u) << "the screen is cleared at 32 bits";
    captured([&] { delete fb; });
    fb = nullptr;
    // The start mode and the granted mode are the same here, so destruction leaves the device as
    // it was.
    EXPECT_EQ(standinValue("fb.mode"), "720 576 32 2880");
}

TEST_F(ScreenTest, RefusedModeKeepsDrawingInTheDevicesMode) {
    start();
    // Sets 8 bits first while the driver still grants, so the refused call starts from a known
    // mode.
    setMode(720, 576, 8);
    sandbox::writeFile("/dev/.standin/fb.grant", "refuse\n");
    int result = 0;
    Output o = setMode(720, 576, 16, &result);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.rfind("[FB-SET] <FBIOPUT_VSCREENINFO>: ", 0), 0u) << o.err;
    EXPECT_EQ(fb->bitsPerPixel, 8);
    // After the refusal, the mode is read back from the device, and drawing follows that reading,
    // not the 16 bits asked for.
    EXPECT_EQ(fb->var.bits_per_pixel, 8u) << "the device's mode is read back";
    EXPECT_EQ(standinValue("fb.mode"), "720 576 8 720");
    captured([&] { fb->paintDot(0, 0, 255, 255, 255); });
    // Row 7 of the dot, column 14, at one byte per pixel and 720 bytes per line.
    EXPECT_EQ(fb->screen[7 * 720 + 14], 0xFF) << "one byte per pixel, as the device has it";
}

// The DRM drivers' emulation refuses a mode larger than its own and shows
// nothing until a mode is set: the kept mode is set again, so that the menu
// drawn in it is seen.
TEST_F(ScreenTest, RefusedModeIsSetAgainSoThatTheScreenShowsIt) {
    start("640 480 32 2560");
    Output o = setModeUnder("fixed", 720, 576, 16, -1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.rfind("[FB-SET] <FBIOPUT_VSCREENINFO>: ", 0), 0u) << o.err;
    EXPECT_EQ(standinValue("fb.shown"), "1") << "the kept mode is on the screen";
    EXPECT_EQ(standinValue("fb.mode"), "640 480 32 2560");
    EXPECT_EQ(fb->bitsPerPixel, 32);
    EXPECT_EQ(fb->lineLength, 2560);
    captured([&] { fb->paintDot(0, 0, 255, 255, 255); });
    // (7,7) is the dot's centre in 32-bit white. (7,15) lies one row below the 15-row mask.
    EXPECT_EQ(pixelAt(*fb, 7, 7), 0xFFFFFFu);
    EXPECT_EQ(pixelAt(*fb, 7, 15), 0u);
}

TEST_F(ScreenTest, UnreadableFixedInformation) {
    sandbox::writeFile("/dev/.standin/fb.grant", "nofix\n");
    // When the fixed information cannot be read at start, the screen is never mapped and
    // screenSize stays 0.
    Output o = start("720 576 16 1440");
    EXPECT_EQ(o.out, "[Framebuffer] <not available>\n");
    EXPECT_EQ(o.err.rfind("[Framebuffer] <FBIOGET_FSCREENINFO>: ", 0), 0u) << o.err;
    EXPECT_EQ(fb->screen, nullptr);
    EXPECT_EQ(fb->screenSize, 0u);
    o = captured([&] { delete fb; });
    fb = nullptr;
    // No starting mode was kept, so destruction writes none back.
    EXPECT_EQ(standinValue("fb.mode"), "720 576 16 1440") << "no mode to put back";

    // After a mode set the packed line of the granted mode is used.
    unlink("/dev/.standin/fb.grant");
    start();
    sandbox::writeFile("/dev/.standin/fb.grant", "nofix\n");
    int result = -2;
    // The same failure during SetMode is only reported. The call still returns 0, and the line
    // length is computed packed: 720 pixels * 16 bits / 8 = 1440 bytes.
    o = setMode(720, 576, 16, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(o.err.rfind("[FB-SET] <FBIOGET_FSCREENINFO>: ", 0), 0u) << o.err;
    EXPECT_EQ(fb->lineLength, 1440);
    EXPECT_EQ(fb->pixelsPerLine, 720);
}

TEST_F(ScreenTest, DestructionPutsBackTheModeFoundAtStart) {
    start("640 480 32 2560");
    // Two mode changes, to check that destruction restores the mode found at construction and not
    // the one before the last change.
    setMode(720, 576, 16);
    setMode(720, 576, 8);
    EXPECT_EQ(standinValue("fb.mode"), "720 576 8 720");
    captured([&] { delete fb; });
    fb = nullptr;
    EXPECT_EQ(standinValue("fb.mode"), "640 480 32 2560");
}

TEST_F(ScreenTest, MissingFontReleasesTheScreen) {
    // Without the font, construction releases the screen again after mapping it, so no "available"
    // line is printed.
    unlink("/share/fonts/pakenham.ttf");
    Output o = start();
    EXPECT_NE(o.out.find("[FONT] <FTC_Manager_Lookup_Face failed with Errorcode 0x"),
              std::string::npos)
        << o.out;
    EXPECT_EQ(o.out.find("[Framebuffer] available."), std::string::npos);
    EXPECT_EQ(fb->screen, nullptr);
    EXPECT_FALSE(fb->font.ready());
    int result = 0;
    o = captured([&] {
        result = fb->SetMode(720, 576, 16);
        fb->paintDot(0, 0, 255, 255, 255);
        fb->drawString("Flash-Image", 10, 50, 300, 0, 20, 255, 255, 255);
        fb->saveArea(0, 0, 10, 10);
    });
    EXPECT_EQ(result, -1);
    // Every call afterwards must be silent, including SetMode, which gives -1.
    EXPECT_EQ(o.out + o.err, "");
}

// Picture pixels that name their own place: column and row come back out
// of a 32-bit screen pixel; black is "no picture".
std::vector<unsigned char> placedPicture(int width, int height) {
    // Red holds the low byte of the column and green the low byte of the row. Blue is 0x80 |
    // column high bits | row high bits << 4. For example, (700,575) gives red 0xBC, green 0x3F and
    // blue 0x80 | 0x02 | 0x20 = 0xA2. The 0x80 bit keeps every picture pixel non-black.
    std::vector<unsigned char> rgb(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char *p = &rgb[(size_t(y) * width + x) * 3];
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = uint8_t(0x80 | (x >> 8) | ((y >> 8) << 4));
        }
    return rgb;
}

// Decodes a 32-bit pixel packed as red<<16 | green<<8 | blue. Without the 0x80 flag in blue, the
// pixel is screen background. Only 3 bits of the row's high part are kept, which is enough for
// rows below 2048.
bool placeOf(uint32_t pixel, int &x, int &y) {
    if (!(pixel & 0x80)) return false;
    x = int((pixel >> 16) & 0xFF) | int(pixel & 0x0F) << 8;
    y = int((pixel >> 8) & 0xFF) | int((pixel >> 4) & 0x07) << 8;
    return true;
}

// Panning applies only when the picture is at least as large as the screen from that offset:
// 1000-720 = 280 allows 100 but not 400, and 700-576 = 124 allows 50 but not 200. A move applies
// only when the picture stays inside: 600+200 > 720 resets both moves to 0. Negative values are
// clamped to 0.
TEST_F(ScreenTest, PictureOffsetsApplyOnlyWhereTheyFit) {
    start();
    struct Case {
        const char *name;
        int width, height, srcX, srcY, dstX, dstY;
        int atX, atY;     // where the picture's visible part begins on the screen
        int fromX, fromY; // which picture pixel is shown there
        int shownW, shownH;
    } cases[] = {
        {"exact screen", 720, 576, 0, 0, 0, 0, 0, 0, 0, 0, 720, 576},
        {"larger, panned", 1000, 700, 100, 50, 0, 0, 0, 0, 100, 50, 720, 576},
        {"larger, pan too far", 1000, 700, 400, 200, 0, 0, 0, 0, 0, 0, 720, 576},
        {"small, moved", 200, 100, 0, 0, 500, 50, 500, 50, 0, 0, 200, 100},
        {"small, would pass the edge", 200, 100, 0, 0, 600, 500, 0, 0, 0, 0, 200, 100},
        {"small, pan ignored", 200, 100, 30, 30, 0, 0, 0, 0, 0, 0, 200, 100},
        {"negative offsets", 200, 100, -30, -30, -10, -10, 0, 0, 0, 0, 200, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Setting the mode clears the screen, so each case starts from black.
        setMode(720, 576, 32);
        std::vector<unsigned char> picture = placedPicture(c.width, c.height);
        captured([&] {
            fb->showPicture(picture.data(), c.width, c.height, c.srcX, c.srcY, c.dstX, c.dstY);
        });
        // Every wrong pixel is counted, but only the first three are reported, so one bad case
        // does not flood the log.
        int wrong = 0;
        for (int y = 0; y < 576; ++y)
            for (int x = 0; x < 720; ++x) {
                const bool inside =
                    x >= c.atX && x < c.atX + c.shownW && y >= c.atY && y < c.atY + c.shownH;
                int px = -1, py = -1;
                const bool shown = placeOf(pixelAt(*fb, x, y), px, py);
                if (inside != shown ||
                    (inside && (px != x - c.atX + c.fromX || py != y - c.atY + c.fromY))) {
                    if (++wrong < 4)
                        ADD_FAILURE() << "screen " << x << "," << y << " shows " << px << "," << py;
                }
            }
        EXPECT_EQ(wrong, 0);
    }
}

// The screen as the picture was shown before it was converted row by row
// into screen memory: the whole picture converted by the colour table first,
// then the visible rows copied.
std::vector<unsigned char> shownTheOldWay(const FrameBuffer &fb, std::vector<unsigned char> screen,
                                          const unsigned char *rgb, int width, int height,
                                          int srcX, int srcY, int dstX, int dstY) {
    // Reference result: the same bit packing as ColoursBecomePixelsOfEachDepth, applied to the
    // whole picture before any copying.
    const int bpp = fb.bitsPerPixel, size = bpp == 8 ? 1 : bpp <= 16 ? 2 : 4;
    std::vector<unsigned char> pixels(size_t(width) * height * size);
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        const unsigned r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
        uint32_t v = bpp == 8    ? (r & 0xE0) | ((g >> 3) & 0x1C) | (b >> 6)
                     : bpp == 15 ? ((r << 7) & 0x7C00) | ((g << 2) & 0x3E0) | (b >> 3)
                     : bpp == 16 ? ((r << 8) & 0xF800) | ((g << 3) & 0x7E0) | (b >> 3)
                                 : (r << 16) | (g << 8) | b;
        if (size == 1) pixels[i] = uint8_t(v);
        if (size == 2) {
            uint16_t v16 = uint16_t(v);
            memcpy(&pixels[2 * i], &v16, 2);
        }
        if (size == 4) memcpy(&pixels[4 * i], &v, 4);
    }
    // The offset rules of PictureOffsetsApplyOnlyWhereTheyFit. For example, 300x800 from (0,10) to
    // (20,0) keeps srcY 10, because 10 ≤ 800-576, and keeps dstX 20, because 320 ≤ 720.
    srcX = std::max(srcX, 0), srcY = std::max(srcY, 0);
    dstX = std::max(dstX, 0), dstY = std::max(dstY, 0);
    if (srcX > width - fb.pixelsPerLine) srcX = 0;
    if (srcY > height - fb.yRes) srcY = 0;
    if (dstX + width > fb.pixelsPerLine) dstX = 0;
    if (dstY + height > fb.yRes) dstY = 0;
    int boundWidth, boundHeight;
    // Rows and columns are further limited by the bounds FrameBuffer::drawBounds reports for this
    // pixel size. A move that leaves no columns copies nothing.
    fb.drawBounds(size, boundWidth, boundHeight);
    const int rows = std::min(height, fb.yRes);
    const int columns = std::min({width, fb.pixelsPerLine, boundWidth - dstX});
    for (int r = 0; r < rows && dstY + r < boundHeight && columns > 0; ++r)
        memcpy(&screen[size_t(dstY + r) * fb.lineLength + size_t(dstX) * size],
               &pixels[(size_t(srcY + r) * width + srcX) * size], size_t(columns) * size);
    return screen;
}

// Every depth, pictures that fill, pan, move or overhang the screen: the
// screen memory is byte for byte what the old whole-picture conversion gave.
TEST_F(ScreenTest, PictureScreensAreThoseOfTheWholePictureConversion) {
    start();
    // A fixed seed makes the random pictures the same on every run.
    std::mt19937 random(7);
    struct Case {
        int width, height, srcX, srcY, dstX, dstY;
    } cases[] = {
        {720, 576, 0, 0, 0, 0}, {1000, 700, 100, 50, 0, 0}, {1000, 700, 400, 200, 0, 0},
        {200, 100, 0, 0, 500, 50}, {200, 100, 0, 0, 600, 500}, {300, 800, 0, 10, 20, 0},
        {1, 1, 0, 0, 0, 0},
    };
    for (int bpp : {8, 15, 16, 32})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::to_string(bpp) + " bits, " + std::to_string(c.width) + "x" +
                         std::to_string(c.height) + " at " + std::to_string(c.srcX) + "," +
                         std::to_string(c.srcY) + " -> " + std::to_string(c.dstX) + "," +
                         std::to_string(c.dstY));
            setMode(720, 576, bpp);
            // Each depth must really be granted, or the reference would pack pixels the wrong way.
            ASSERT_EQ(fb->bitsPerPixel, bpp);
            std::vector<unsigned char> picture(size_t(c.width) * c.height * 3);
            for (unsigned char &byte : picture)
                byte = uint8_t(random());
            std::vector<unsigned char> before(fb->screen, fb->screen + fb->screenSize);
            // Something on the screen already, so that untouched areas count.
            for (size_t i = 0; i < before.size(); i += 7)
                before[i] = fb->screen[i] = uint8_t(i);
            std::vector<unsigned char> expected = shownTheOldWay(
                *fb, before, picture.data(), c.width, c.height, c.srcX, c.srcY, c.dstX, c.dstY);
            captured([&] {
                fb->showPicture(picture.data(), c.width, c.height, c.srcX, c.srcY, c.dstX, c.dstY);
            });
            EXPECT_TRUE(memcmp(expected.data(), fb->screen, fb->screenSize) == 0);
        }
}

TEST_F(ScreenTest, KeptAreaComesBackExactly) {
    start();
    setMode(720, 576, 16);
    std::vector<unsigned char> picture = placedPicture(720, 576);
    captured([&] { fb->showPicture(picture.data(), 720, 576, 0, 0, 0, 0); });
    // The whole 16-bit screen is kept as it was before each case is saved and restored.
    const std::string before((char *)fb->screen, memorySize);

    struct Case {
        const char *name;
        int x, y, w, h;
    } cases[] = {
        {"taller than wide", 95, 195, 30, 410},        {"wider than tall", 10, 10, 700, 20},
        {"past the bottom right", 650, 500, 200, 200}, {"past the top left", -40, -40, 100, 100},
        {"larger than the screen", -5, -5, 800, 600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Rectangles that overhang or exceed the screen are clipped. Pixels are kept at the depth
        // in use, 2 bytes here.
        captured([&] { fb->saveArea(c.x, c.y, c.w, c.h); });
        ASSERT_NE(fb->savedArea, nullptr);
        EXPECT_EQ(fb->savedBytesPerPixel, 2);
        memset(fb->screen, 0x33, 1440 * 576);
        captured([&] { fb->restoreArea(c.x, c.y, c.w, c.h); });
        int wrong = 0;
        for (int y = 0; y < 576; ++y)
            for (int x = 0; x < 720; ++x) {
                const bool inside = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h;
                const size_t at = size_t(y) * 1440 + x * 2;
                const bool restored = memcmp(fb->screen + at, before.data() + at, 2) == 0;
                const bool untouched = fb->screen[at] == 0x33 && fb->screen[at + 1] == 0x33;
                // Inside the clipped rectangle the old pixels must return, and outside it the 0x33
                // fill must stay.
                if (inside ? !restored : !untouched) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
        // A restore can be repeated.
        memset(fb->screen, 0x33, 1440 * 576);
        captured([&] { fb->restoreArea(c.x, c.y, c.w, c.h); });
        // First on-screen pixel of the rectangle, after clamping negative corners to 0. A second
        // restore must bring it back as well, so the kept area is not used up by restoring.
        const size_t at = size_t(std::max(c.y, 0)) * 1440 + std::max(c.x, 0) * 2;
        EXPECT_EQ(memcmp(fb->screen + at, before.data() + at, 2), 0);
        // The full screen is put back so the next case saves the same picture.
        memcpy(fb->screen, before.data(), memorySize);
    }
}

TEST_F(ScreenTest, NothingToRestore) {
    start();
    setMode(720, 576, 16);
    memset(fb->screen, 0x33, memorySize);
    const std::string before((char *)fb->screen, memorySize);
    // Restoring before anything was saved must not touch the screen.
    Output o = captured([&] { fb->restoreArea(0, 0, 100, 100); });
    EXPECT_EQ(std::string((char *)fb->screen, memorySize), before) << "nothing was kept";

    // A rectangle wholly off the screen keeps nothing.
    captured([&] { fb->saveArea(800, 700, 50, 50); });
    // A rectangle that is wholly off the screen leaves nothing kept.
    EXPECT_EQ(fb->savedArea, nullptr);

    // Pixels kept at another depth are not written into this one.
    captured([&] { fb->saveArea(0, 0, 100, 100); });
    setMode(720, 576, 8);
    memset(fb->screen, 0x33, memorySize);
    captured([&] { fb->restoreArea(0, 0, 100, 100); });
    // The pixels were kept at 2 bytes. After the switch to 8 bits, the restore must write nothing,
    // and the screen stays at the 0x33 fill that `before` also holds.
    EXPECT_EQ(std::string((char *)fb->screen, memorySize), before);
}

TEST_F(ScreenTest, DotIsAFilledDisc) {
    start();
    setMode(720, 576, 8);
    captured([&] { fb->paintDot(100, 200, 255, 255, 255); });
    int painted = 0;
    for (int y = 190; y < 225; ++y)
        for (int x = 90; x < 125; ++x) {
            const int i = y - 200, j = x - 100;
            // dotMask is 15 x 15 with its top-left corner at the given point. Every pixel of the
            // surrounding 35 x 35 area must match the mask.
            const bool inMask = i >= 0 && i < 15 && j >= 0 && j < 15 && dotMask[i][j];
            ASSERT_EQ(pixelAt(*fb, x, y), inMask ? 0xFFu : 0u) << x << "," << y;
            painted += inMask;
        }
    // 5+9+11+13+13 rows above, 15*5 in the middle and the same 51 mirrored below: 51+75+51 = 177.
    EXPECT_EQ(painted, 177);
    // Row by row from the top: 5, 9, 11, 13, 13, then 15 five times.
    EXPECT_EQ(pixelAt(*fb, 105, 200), 0xFFu);
    EXPECT_EQ(pixelAt(*fb, 104, 200), 0u);
    EXPECT_EQ(pixelAt(*fb, 100, 205), 0xFFu);
    EXPECT_EQ(pixelAt(*fb, 100, 204), 0u);
}

TEST_F(ScreenTest, DrawingNeverLeavesTheScreen) {
    start();
    setMode(720, 576, 16);
    const size_t used = 1440 * 576;
    // Bytes past the 16-bit mode's used part are marked, so any write beyond the screen shows.
    memset(fb->screen + used, 0x5A, memorySize - used);
    Output o = captured([&] {
        fb->paintDot(-7, 100, 255, 255, 255);
        fb->paintDot(713, 300, 255, 255, 255);
        fb->paintDot(710, 570, 255, 255, 255);
        fb->paintDot(5000, -5000, 255, 255, 255);
        fb->drawString("Jg", 300, 10, 400, 0, 80, 255, 255, 255);            // tall, near the top
        fb->drawString("Jg", 300, 600, 400, 0, 80, 255, 255, 255);           // baseline below
        fb->drawString("WWWWWWWWWWWW", 650, 300, 800, 0, 40, 255, 255, 255); // past the right
        fb->drawString("WWWW", -50, 400, 800, 0, 40, 255, 255, 255);         // from the left
        fb->saveArea(600, 500, 300, 300);
        fb->restoreArea(600, 500, 300, 300);
    });
    EXPECT_EQ(std::string((char *)fb->screen + used, memorySize - used),
              std::string(memorySize - used, '\x5A'));
    // No wrap into the neighbouring rows: the dot at x -7 shows columns 0-7 only.
    EXPECT_EQ(pixelAt(*fb, 7, 107), 0xFFFFu);
    EXPECT_EQ(pixelAt(*fb, 8, 107), 0u);
    // Column 719 of the dot's rows must stay black, which shows that the clipped columns did not
    // wrap to the end of the row above.
    for (int y = 99; y < 116; ++y)
        EXPECT_EQ(pixelAt(*fb, 719, y), 0u) << y;
    // The dot at x 713 shows its columns 0-6 only, nothing in the next row's start.
    EXPECT_EQ(pixelAt(*fb, 719, 307), 0xFFFFu);
    for (int y = 299; y < 316; ++y)
        EXPECT_EQ(pixelAt(*fb, 0, y), 0u) << y;
    // Text at baseline 10 and size 80 rises above row 0. Its part in rows 0 to 9 must still be
    // drawn.
    int topInk = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 300; x < 400; ++x)
            topInk += pixelAt(*fb, x, y) != 0;
    EXPECT_GT(topInk, 0) << "the visible part of the tall text is drawn";
}

TEST_F(ScreenTest, TextIsDrawnInTheConvertedColour) {
    start();
    setMode(720, 576, 16);
    // A red value of -1 makes drawString measure only, so the screen stays black.
    Output o = captured([&] { fb->drawString("Flash-Image", 100, 300, 400, 0, 30, -1, 0, 0); });
    EXPECT_EQ(std::string((char *)fb->screen, 1440 * 576), std::string(1440 * 576, '\0'))
        << "red -1 only measures";

    captured([&] { fb->drawString("Flash-Image", 100, 300, 400, 0, 30, 255, 0, 0); });
    int red = 0, other = 0, left = 720, right = 0, bottom = 0;
    for (int y = 0; y < 576; ++y)
        for (int x = 0; x < 720; ++x) {
            const uint32_t p = pixelAt(*fb, x, y);
            // Pure red at 16 bits is 0xF800. Any other non-zero pixel would mean a wrong colour or
            // an anti-aliased edge.
            if (p == 0xF800) {
                ++red;
                left = std::min(left, x);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            } else if (p) {
                ++other;
            }
        }
    EXPECT_GT(red, 100);
    EXPECT_EQ(other, 0);
    EXPECT_GE(left, 100);
    EXPECT_LT(right, 100 + fb->stringWidth("Flash-Image"));
    // y is the baseline, so apart from descenders the ink stays above it. The 10 rows leave room
    // for the descender of "g" in "Flash-Image".
    EXPECT_LT(bottom, 300 + 10) << "baseline at y; only descenders go below";

    // Single characters, without kerning against the one before.
    const int width = fb->stringWidth("A");
    int advance = 0;
    // previousGlyph is reset so the single character is not kerned against the last one drawn.
    fb->font.previousGlyph = 0;
    captured([&] { advance = fb->drawChar('A', 10, 50, 700, -1, 0, 0); });
    EXPECT_EQ(advance, width);
    fb->font.previousGlyph = 0;
    // The limit is an absolute right edge: x 10 plus the advance reaches it exactly, so nothing is
    // drawn and -1 comes back.
    captured([&] { advance = fb->drawChar('A', 10, 50, 10 + advance, 255, 0, 0); });
    EXPECT_EQ(advance, -1) << "the advance reaching the limit is not drawn";
}

TEST_F(ScreenTest, VideoFormatGoesToTheEncoder) {
    start();
    struct Case {
        int format;
        const char *sent;
    } cases[] = {{0, "0"}, {1, "1"}, {3, "3"}, {7, "0"}, {-1, "0"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        int result = -1;
        Output o = captured([&] { result = fb->setVideoFormat(c.format); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(o.out + o.err, "");
        EXPECT_EQ(standinValue("saa.format"), c.sent);
    }
    // When the encoder refuses the setting, the result is 1 and stderr carries the failure.
    sandbox::writeFile("/dev/.standin/saa.refuse", "1\n");
    int result = 0;
    Output o = captured([&] { result = fb->setVideoFormat(2); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(o.err.rfind("[SAA-Set] saa set: ", 0), 0u) << o.err;
}

} // namespace
