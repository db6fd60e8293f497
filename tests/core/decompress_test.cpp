// Unpacking squashfs blocks: every compressor round-trips a real block, and a
// block whose header asks its decoder for a huge dictionary is refused
// before the memory is taken.
#include "decompress.h"

#include <gtest/gtest.h>
#include <lzma.h>
#include <string>
#include <vector>
#include <zlib.h>
#include <zstd.h>

namespace {

enum { gzip = 1, lzmaAlone = 2, xz = 4, zstd = 6 };

std::vector<uint8_t> sampleBlock() {
    std::vector<uint8_t> data(64 << 10);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t((i * 7) ^ (i >> 9));
    return data;
}

std::vector<uint8_t> xzBlock(const std::vector<uint8_t> &data) {
    std::vector<uint8_t> out(lzma_stream_buffer_bound(data.size()));
    size_t done = 0;
    if (lzma_easy_buffer_encode(0, LZMA_CHECK_CRC32, nullptr, data.data(), data.size(), out.data(),
                                &done, out.size()) != LZMA_OK)
        return {};
    out.resize(done);
    return out;
}

std::vector<uint8_t> lzmaAloneBlock(const std::vector<uint8_t> &data) {
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 0);
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_alone_encoder(&s, &options) != LZMA_OK) return {};
    std::vector<uint8_t> out(data.size() + 4096);
    s.next_in = data.data();
    s.avail_in = data.size();
    s.next_out = out.data();
    s.avail_out = out.size();
    lzma_ret r = lzma_code(&s, LZMA_FINISH);
    out.resize(out.size() - s.avail_out);
    lzma_end(&s);
    return r == LZMA_STREAM_END ? out : std::vector<uint8_t>();
}

// Reads an xz varint at `at`, moving past it.
uint64_t varint(const std::vector<uint8_t> &b, size_t &at) {
    uint64_t value = 0;
    for (int shift = 0; at < b.size(); shift += 7) {
        uint8_t byte = b[at++];
        value |= uint64_t(byte & 0x7f) << shift;
        if (!(byte & 0x80)) break;
    }
    return value;
}

// The xz stream's first block asks for a dictionary of 1 GiB; its header
// checksum is made to match, so only the size stands in the way.
void askGigabyteDictionary(std::vector<uint8_t> &stream) {
    const size_t header = 12, headerSize = (size_t(stream[header]) + 1) * 4;
    uint8_t flags = stream[header + 1];
    size_t at = header + 2;
    if (flags & 0x40) varint(stream, at);
    if (flags & 0x80) varint(stream, at);
    ASSERT_EQ(varint(stream, at), 0x21u) << "the first filter is LZMA2";
    ASSERT_EQ(varint(stream, at), 1u);
    // LZMA2's one-byte size: 2 << (36 / 2 + 11) = 1 GiB.
    stream[at] = 36;
    uint32_t crc = uint32_t(crc32(0, &stream[header], uInt(headerSize - 4)));
    for (int i = 0; i < 4; ++i)
        stream[header + headerSize - 4 + i] = uint8_t(crc >> (8 * i));
}

long unpack(int compressor, const std::vector<uint8_t> &block, std::vector<uint8_t> &out) {
    out.assign(1 << 20, 0);
    long n = decompressBlock(compressor, block.data(), block.size(), out.data(), out.size());
    if (n >= 0) out.resize(size_t(n));
    return n;
}

} // namespace

TEST(Decompress, RealBlocksUnpack) {
    const std::vector<uint8_t> data = sampleBlock();
    std::vector<uint8_t> gz(compressBound(uLong(data.size())));
    uLongf gzSize = uLongf(gz.size());
    ASSERT_EQ(compress(gz.data(), &gzSize, data.data(), uLong(data.size())), Z_OK);
    gz.resize(gzSize);
    std::vector<uint8_t> zs(ZSTD_compressBound(data.size()));
    zs.resize(ZSTD_compress(zs.data(), zs.size(), data.data(), data.size(), 3));

    struct Case {
        int compressor;
        std::vector<uint8_t> block;
    } cases[] = {{gzip, gz}, {lzmaAlone, lzmaAloneBlock(data)}, {xz, xzBlock(data)}, {zstd, zs}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.compressor);
        ASSERT_FALSE(c.block.empty());
        std::vector<uint8_t> out;
        ASSERT_EQ(unpack(c.compressor, c.block, out), long(data.size()));
        EXPECT_EQ(out, data);
        // One byte short of room: refused, never cut.
        std::vector<uint8_t> small(data.size() - 1);
        EXPECT_EQ(decompressBlock(c.compressor, c.block.data(), c.block.size(), small.data(),
                                  small.size()),
                  -1);
    }
}

TEST(Decompress, HugeDictionaryRefused) {
    const std::vector<uint8_t> data = sampleBlock();
    std::vector<uint8_t> out;

    std::vector<uint8_t> stream = xzBlock(data);
    ASSERT_FALSE(stream.empty());
    askGigabyteDictionary(stream);
    EXPECT_EQ(unpack(xz, stream, out), -1);

    // The older format: properties, then the dictionary size (little-endian)
    // and the unpacked size in a plain 13-byte header.
    std::vector<uint8_t> alone = lzmaAloneBlock(data);
    ASSERT_GT(alone.size(), 13u);
    alone[1] = 0, alone[2] = 0, alone[3] = 0, alone[4] = 0x40;
    EXPECT_EQ(unpack(lzmaAlone, alone, out), -1);

    // A dictionary as large as the largest block still unpacks.
    std::vector<uint8_t> megabyte = lzmaAloneBlock(data);
    megabyte[1] = 0, megabyte[2] = 0, megabyte[3] = 0x10, megabyte[4] = 0;
    EXPECT_EQ(unpack(lzmaAlone, megabyte, out), long(data.size()));
}

// Each compressor's number, the names it goes by and its library agree in
// every question asked of it; numbers beside the known ones are unknown to
// all of them.
TEST(Decompress, EachCompressorIsKnownTheSameWayEverywhere) {
    struct Case {
        int number;
        const char *name, *packName, *library;
    } cases[] = {
        {1, "gzip", "gzip", nullptr},      {2, "lzma", nullptr, "liblzma.so.5"},
        {3, "LZO", "lzo", "liblzo2.so.2"}, {4, "xz", "xz", "liblzma.so.5"},
        {5, "LZ4", "lz4", "liblz4.so.1"},  {6, "Zstandard", "zstd", "libzstd.so.1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(knownCompressor(c.number));
        EXPECT_STREQ(compressorName(c.number), c.name);
        EXPECT_STREQ(compressorLibrary(c.number), c.library);
        if (c.packName) {
            EXPECT_EQ(compressorByPackName(c.packName), c.number);
        }
    }
    EXPECT_TRUE(compressorAvailable(gzip));
    for (const char *unknown : {"lzma", "LZO", "bzip2", ""})
        EXPECT_EQ(compressorByPackName(unknown), 0) << unknown;
    const uint8_t block[] = {0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
    uint8_t out[16];
    for (int number : {0, 7, -1}) {
        SCOPED_TRACE(number);
        EXPECT_FALSE(knownCompressor(number));
        EXPECT_EQ(compressorName(number), nullptr);
        EXPECT_EQ(compressorLibrary(number), nullptr);
        EXPECT_FALSE(compressorAvailable(number));
        EXPECT_EQ(decompressBlock(number, block, sizeof block, out, sizeof out), -1);
    }
}
