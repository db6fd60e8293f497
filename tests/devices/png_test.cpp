// Reading the menu's background pictures: every PNG colour type and depth
// decodes to the same RGB triplets, broken and outsized files are refused,
// and nothing is written past the caller's buffer.
#include "pngfile.h"
#include "sandbox.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <ostream>
#include <png.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Filler written into every byte of a Buffer, so any byte the decoder stores outside the caller's
// room shows up as a change.
constexpr unsigned char guardByte = 0xA5;
// Spare bytes after each buffer, more than one row of the widest picture here: 720 RGB pixels take
// 2160 bytes.
constexpr size_t guardSize = 4096;

// One test picture: its header values, the optional palette and transparency entries, the samples
// to encode and the RGB bytes loadPng must produce for them. makeFixture fills it, and packRows
// and writeRows turn it into a file.
struct Fixture {
    int width, height, colourType, bitDepth;
    bool interlaced;
    std::vector<png_color> palette;
    std::vector<png_byte> trans;
    std::vector<unsigned> samples;       // raw sample values, channel by channel
    std::vector<unsigned char> expected; // what loadPng must deliver
};

// Samples per pixel for each colour type. Grey and palette fall to the default of one, since a
// palette index is a single sample.
int channels(int colourType) {
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    default:
        return 1;
    }
}

// Rows packed as the file stores them: depths below 8 several samples to a
// byte, most significant first; 16 bits big-endian.
std::vector<unsigned char> packRows(const Fixture &f) {
    int perRow = f.width * channels(f.colourType);
    // Rounds up to whole bytes. For example, 13 grey pixels at 2 bits take 26 bits, so 4 bytes,
    // and the rest of the last byte is padding left at zero.
    size_t rowBytes = (size_t(perRow) * size_t(f.bitDepth) + 7) / 8;
    std::vector<unsigned char> rows(rowBytes * size_t(f.height), 0);
    for (int y = 0; y < f.height; ++y) {
        unsigned char *row = &rows[size_t(y) * rowBytes];
        for (int i = 0; i < perRow; ++i) {
            unsigned v = f.samples[size_t(y) * size_t(perRow) + size_t(i)];
            if (f.bitDepth == 16) {
                row[2 * i] = (unsigned char)(v >> 8);
                row[2 * i + 1] = (unsigned char)v;
            } else if (f.bitDepth == 8) {
                row[i] = (unsigned char)v;
            } else {
                // Bit offset of the sample within the row. Shifting left by 8 minus the depth
                // minus the offset within its byte puts the first sample in the high bits. For
                // example, at depth 2 with i = 5: bit 10, byte 1, shift 4. The |= relies on the
                // rows starting at zero.
                int bit = i * f.bitDepth;
                row[bit / 8] |= (unsigned char)(v << (8 - f.bitDepth - bit % 8));
            }
        }
    }
    return rows;
}

// C-style on purpose: libpng leaves through longjmp on errors.
bool writeRows(const char *path, const Fixture &f, const unsigned char *rows, size_t rowBytes) {
    FILE *file = fopen(path, "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng jumps back to this setjmp on any later error, so this branch also cleans up failures
    // in the png_write calls below.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(f.width), png_uint_32(f.height), f.bitDepth, f.colourType,
                 f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Only palette fixtures carry a palette and transparency entries, so other colour types get
    // neither chunk.
    if (!f.palette.empty()) png_set_PLTE(png, info, f.palette.data(), int(f.palette.size()));
    if (!f.trans.empty()) png_set_tRNS(png, info, f.trans.data(), int(f.trans.size()), nullptr);
    png_write_info(png, info);
    // This is seven passes for Adam7 and one otherwise. Each pass is fed every full row, and
    // libpng takes from it the pixels that pass needs.
    int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < f.height; ++y)
            png_write_row(png, rows + size_t(y) * rowBytes);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // A failing close counts as a failed write, so a short file is never handed to the decoder
    // unnoticed.
    return fclose(file) == 0;
}

bool writeFixture(const std::string &path, const Fixture &f) {
    std::vector<unsigned char> rows = packRows(f);
    // The row size is recovered from the packed total, which used the same rounding as packRows.
    return writeRows(path.c_str(), f, rows.data(), rows.size() / size_t(f.height));
}

// A picture of the given kind with a varied pattern, and the RGB triplets
// it must decode to: low depths scaled to 0-255, 16 bits cut to their high
// byte, transparent grey and palette pixels black, RGBA colours kept.
Fixture makeFixture(int colourType, int bitDepth, bool interlaced, int width = 13,
                    int height = 11) {
    Fixture f{width, height, colourType, bitDepth, interlaced, {}, {}, {}, {}};
    // The largest sample at this depth: 1 at depth 1, 255 at depth 8, 65535 at depth 16.
    unsigned maxValue = bitDepth == 16 ? 0xFFFF : (1u << bitDepth) - 1;
    auto sample = [&](int i, int c) -> unsigned {
        // 16-bit samples repeat one byte in both halves, for example 0x2A becomes 0x2A2A, so
        // cutting to the high byte gives an exact expected value.
        if (bitDepth == 16) return ((unsigned(i) * 7 + unsigned(c) * 29) & 0xFF) * 0x101;
        // Steps of 7 per pixel and 3 per channel, wrapped into the depth's range, so neighbouring
        // pixels and channels differ.
        return (unsigned(i) * 7 + unsigned(c) * 3) % (maxValue + 1);
    };
    auto to8 = [&](unsigned v) -> unsigned char {
        // Scales low depths to the full range. For example, at depth 2 the value 2 gives 2 * 255 /
        // 3 = 170. 8-bit values stay as they are, since maxValue is 255.
        return (unsigned char)(bitDepth == 16 ? v >> 8 : v * 255 / maxValue);
    };
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        // One entry per possible index, from 2 to 256 of them. The byte casts wrap the larger
        // products.
        for (unsigned k = 0; k <= maxValue; ++k)
            f.palette.push_back(
                {png_byte(k * 40 + 7), png_byte(k * 90 + 3), png_byte(255 - k * 20)});
        f.trans = {255, 0}; // entry 1 is transparent, entry 0 opaque
    }
    for (int i = 0; i < width * height; ++i) {
        unsigned char rgb[3];
        if (colourType == PNG_COLOR_TYPE_PALETTE) {
            unsigned index = sample(i, 0);
            f.samples.push_back(index);
            const png_color &c = f.palette[index];
            bool clear = index == 1;
            // A transparent palette pixel is expected as black, not as its palette colour.
            rgb[0] = clear ? 0 : c.red, rgb[1] = clear ? 0 : c.green, rgb[2] = clear ? 0 : c.blue;
        } else if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
            unsigned grey = sample(i, 0);
            f.samples.push_back(grey);
            bool clear = false;
            if (colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
                // Every third pixel, starting with the first, has zero alpha and is expected
                // black; the rest are fully opaque.
                clear = i % 3 == 0;
                f.samples.push_back(clear ? 0 : maxValue);
            }
            rgb[0] = rgb[1] = rgb[2] = clear ? 0 : to8(grey);
        } else {
            for (int c = 0; c < 3; ++c) {
                f.samples.push_back(sample(i, c));
                rgb[c] = to8(sample(i, c));
            }
            // RGBA alpha also drops to zero on every third pixel, yet the expected colours stay
            // unchanged, unlike for grey and palette.
            if (colourType == PNG_COLOR_TYPE_RGB_ALPHA)
                f.samples.push_back(i % 3 == 0 ? 0 : sample(i, 3));
        }
        f.expected.insert(f.expected.end(), rgb, rgb + 3);
    }
    return f;
}

// The caller's buffer followed by a guard that must stay untouched.
struct Buffer {
    std::vector<unsigned char> bytes;
    size_t size;
    // The whole vector starts as guard bytes, including the caller's part, so untouched can tell
    // whether anything was written at all.
    explicit Buffer(size_t n) : bytes(n + guardSize, guardByte), size(n) {}
    unsigned char *data() { return bytes.data(); }
    std::vector<unsigned char> picture() const {
        return std::vector<unsigned char>(bytes.begin(), bytes.begin() + long(size));
    }
    bool guardIntact() const {
        for (size_t i = size; i < bytes.size(); ++i)
            if (bytes[i] != guardByte) return false;
        return true;
    }
    bool untouched() const {
        // A zero-sized buffer has no picture bytes to check and counts as untouched. Otherwise its
        // picture part must still hold only guard bytes and the guard must be intact.
        return size == 0 || (bytes[0] == guardByte && guardIntact() &&
                             picture() == std::vector<unsigned char>(size, guardByte));
    }
};

struct DecodeCase {
    const char *name;
    int colourType, bitDepth;
    bool interlaced;
};

// Lets googletest print a parameter by its name in failure messages instead of its raw bytes.
void PrintTo(const DecodeCase &c, std::ostream *os) {
    *os << c.name;
}

class PngDecode : public SandboxTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(PngDecode, DecodesToRgbTriplets) {
    const DecodeCase &c = GetParam();
    Fixture f = makeFixture(c.colourType, c.bitDepth, c.interlaced);
    const std::string path = "/tmp/picture.png";
    ASSERT_TRUE(writeFixture(path, f));

    EXPECT_EQ(isPng(path.c_str()), 1);
    int width = -1, height = -1;
    // The decode buffer below is sized from the dimensions this query reports, at three bytes per
    // pixel.
    ASSERT_EQ(getPngSize(path.c_str(), &width, &height), 0);
    EXPECT_EQ(width, f.width);
    EXPECT_EQ(height, f.height);

    Buffer buffer(size_t(width) * size_t(height) * 3);
    ASSERT_EQ(loadPng(path.c_str(), buffer.data(), width, height), 0);
    EXPECT_EQ(buffer.picture(), f.expected);
    EXPECT_TRUE(buffer.guardIntact());
}

// Each test's name suffix comes from its case name, through the lambda at the end.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, PngDecode,
    ::testing::Values(DecodeCase{"grey1", PNG_COLOR_TYPE_GRAY, 1, false},
                      DecodeCase{"grey2", PNG_COLOR_TYPE_GRAY, 2, false},
                      DecodeCase{"grey4", PNG_COLOR_TYPE_GRAY, 4, false},
                      DecodeCase{"grey8", PNG_COLOR_TYPE_GRAY, 8, false},
                      DecodeCase{"grey16", PNG_COLOR_TYPE_GRAY, 16, false},
                      DecodeCase{"greyAlpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false},
                      DecodeCase{"greyAlpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false},
                      DecodeCase{"rgb8", PNG_COLOR_TYPE_RGB, 8, false},
                      DecodeCase{"rgb16", PNG_COLOR_TYPE_RGB, 16, false},
                      DecodeCase{"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false},
                      DecodeCase{"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false},
                      DecodeCase{"palette1", PNG_COLOR_TYPE_PALETTE, 1, false},
                      DecodeCase{"palette2", PNG_COLOR_TYPE_PALETTE, 2, false},
                      DecodeCase{"palette4", PNG_COLOR_TYPE_PALETTE, 4, false},
                      DecodeCase{"palette8", PNG_COLOR_TYPE_PALETTE, 8, false},
                      DecodeCase{"interlacedRgb8", PNG_COLOR_TYPE_RGB, 8, true},
                      DecodeCase{"interlacedGrey2", PNG_COLOR_TYPE_GRAY, 2, true},
                      DecodeCase{"interlacedPalette4", PNG_COLOR_TYPE_PALETTE, 4, true},
                      DecodeCase{"interlacedRgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, true}),
    [](const ::testing::TestParamInfo<DecodeCase> &info) { return info.param.name; });

class PngFile : public SandboxTest {};

TEST_F(PngFile, FullScreenPictureFillsExactlyItsBuffer) {
    Fixture f = makeFixture(PNG_COLOR_TYPE_RGB, 8, false, 720, 576);
    ASSERT_TRUE(writeFixture("/tmp/menu.png", f));
    // 720 * 576 * 3 = 1244160 bytes, exactly the decoded picture, so any extra byte lands in the
    // guard.
    Buffer buffer(1244160);
    ASSERT_EQ(loadPng("/tmp/menu.png", buffer.data(), 720, 576), 0);
    EXPECT_TRUE(buffer.picture() == f.expected);
    EXPECT_TRUE(buffer.guardIntact());
}

// The file's own size is decoded; the caller's width and height only say
// how much room there is.
TEST_F(PngFile, CallerBufferBoundsTheDecoding) {
    Fixture f = makeFixture(PNG_COLOR_TYPE_RGB, 8, false, 20, 10);
    ASSERT_TRUE(writeFixture("/tmp/wide.png", f));

    Buffer small(10 * 10 * 3);
    // The 20 x 10 file needs 600 bytes but a 10 x 10 buffer offers 300, so loadPng returns 2 and
    // writes nothing.
    EXPECT_EQ(loadPng("/tmp/wide.png", small.data(), 10, 10), 2);
    EXPECT_TRUE(small.untouched());

    Buffer none(0);
    EXPECT_EQ(loadPng("/tmp/wide.png", none.data(), 0, 0), 2);
    // Zero and negative sizes are refused the same way.
    EXPECT_EQ(loadPng("/tmp/wide.png", none.data(), -20, -10), 2);
    EXPECT_TRUE(none.guardIntact());

    Buffer transposed(10 * 20 * 3);
    // The same 600 bytes in another shape are enough: the file is decoded at its own 20 x 10, row
    // after row.
    EXPECT_EQ(loadPng("/tmp/wide.png", transposed.data(), 10, 20), 0);
    EXPECT_EQ(transposed.picture(), f.expected);
    EXPECT_TRUE(transposed.guardIntact());
}

uint32_t crc32Of(const std::string &bytes) {
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

std::string be32(uint32_t v) {
    // Highest byte first, the order in which PNG stores chunk lengths and checksums.
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string chunk(const std::string &type, const std::string &data) {
    // The length counts the data alone, while the checksum covers type and data, so a chunk is 12
    // bytes longer than its data.
    return be32(uint32_t(data.size())) + type + data + be32(crc32Of(type + data));
}

const std::string signature = "\x89PNG\r\n\x1a\n";

// Signature and header only, then an empty image data chunk: enough for
// the size query, which stops before the image data.
std::string headerOnly(uint32_t width, uint32_t height) {
    // 13 bytes of header data: width, height and five fixed bytes.
    std::string ihdr = be32(width) + be32(height) + std::string("\x08\x02\x00\x00\x00", 5);
    return signature + chunk("IHDR", ihdr) + chunk("IDAT", "") + chunk("IEND", "");
}

struct BrokenCase {
    const char *name;
    std::string bytes; // "" with missing = true: no file at all
    bool missing;
    int isPngResult, sizeResult, loadResult;
};

TEST_F(PngFile, BrokenAndOutsizedFilesAreRefused) {
    // 64 x 64 matches the decode buffer used in the loop, so only this picture, intact, would fit
    // there.
    Fixture good = makeFixture(PNG_COLOR_TYPE_RGB, 8, false, 64, 64);
    ASSERT_TRUE(writeFixture("/tmp/good.png", good));
    std::string whole = sandbox::readFile("/tmp/good.png");
    ASSERT_GT(whole.size(), 100u);
    std::string badCrc = whole;
    // The signature is 8 bytes, followed by the header chunk's length (4), type (4) and 13 data
    // bytes, so 8 + 4 + 4 + 13 = 29 is the first checksum byte.
    badCrc[29] ^= 0x55; // a byte of the header chunk's checksum
    std::string zeroWidth = headerOnly(0, 16);

    // isPng is expected to give 1 or 0. The size query and the decoder are expected to give 0 on
    // success, 1 where there is no file and 2 for a file that is present but refused.
    const std::vector<BrokenCase> cases = {
        {"missing file", "", true, 0, 1, 1},
        {"zero bytes", "", false, 0, 2, 2},
        {"three bytes", "xPN", false, 0, 2, 2},
        {"PNG after any byte but no signature", "xPNG and then some text", false, 1, 2, 2},
        {"damaged header", badCrc, false, 1, 2, 2},
        {"zero width", zeroWidth, false, 1, 2, 2},
        {"signature only", signature, false, 1, 2, 2},
        {"truncated image data", whole.substr(0, whole.size() / 2), false, 1, 0, 2},
        {"huge declared size", headerOnly(100000, 100000), false, 1, 2, 2},
        {"wider than 4096", headerOnly(4097, 1), false, 1, 2, 2},
        {"more than 4 MiB of RGB", headerOnly(4096, 342), false, 1, 2, 2},
        {"just within 4 MiB of RGB", headerOnly(4096, 341), false, 1, 0, 2},
    };
    // The 4 MiB limit falls between 4096 * 341 * 3 = 4190208 and 4096 * 342 * 3 = 4202496 bytes.
    // The smaller one still passes the size query, but like every case here it cannot be decoded
    // into the 64 x 64 buffer.
    for (const BrokenCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/tmp/broken.png";
        // Removing the file before each case keeps one case's bytes from serving the next, and
        // leaves the missing-file case with no file at all.
        unlink(path.c_str());
        if (!c.missing) {
            ASSERT_TRUE(sandbox::writeFile(path, c.bytes));
        }
        EXPECT_EQ(isPng(path.c_str()), c.isPngResult);
        // -7 marks values the query never wrote, since a failed query must leave both outputs
        // alone.
        int width = -7, height = -7;
        EXPECT_EQ(getPngSize(path.c_str(), &width, &height), c.sizeResult);
        if (c.sizeResult != 0) {
            EXPECT_EQ(width, -7);
            EXPECT_EQ(height, -7);
        }
        // Decoding gets room for the intact picture only: whatever the file
        // claims, nothing lands beyond it.
        Buffer buffer(64 * 64 * 3);
        EXPECT_EQ(loadPng(path.c_str(), buffer.data(), 64, 64), c.loadResult);
        EXPECT_TRUE(buffer.guardIntact());
    }
}

} // namespace

// The pipe and the link get the same answers as a missing file: isPng says 0, and the size query
// and the decoder return 1.
TEST_F(PngFile, WhatIsNoFileIsRefusedWithoutWaiting) {
    // On the medium a picture may be a named pipe, which would never answer,
    // or a link to one.
    ASSERT_EQ(mkfifo("/tmp/pipe.png", 0644), 0);
    ASSERT_EQ(symlink("/tmp/pipe.png", "/tmp/link.png"), 0);
    for (const char *path : {"/tmp/pipe.png", "/tmp/link.png"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(isPng(path), 0);
        int width = -7, height = -7;
        EXPECT_EQ(getPngSize(path, &width, &height), 1);
        Buffer buffer(16 * 16 * 3);
        EXPECT_EQ(loadPng(path, buffer.data(), 16, 16), 1);
    }
}
