#include "decompress.h"

#include <lz4.h>
#include <lzma.h>
#include <lzo/lzo1x.h>
#include <zlib.h>
#include <zstd.h>

namespace {

enum { gzip = 1, lzma = 2, lzo = 3, xz = 4, lz4 = 5, zstd = 6 };

// A block's own header says how large a dictionary its decoder takes, and a
// few bytes can ask for gigabytes. No squashfs block is larger than 1 MiB,
// and its dictionary never larger than the block: this leaves room for that
// and the decoder's own tables, and refuses the rest before it is allocated.
// The other decoders take what they take whatever the block says: zlib's
// window is at most 32 KiB, LZO and LZ4 work in the output alone, and
// Zstandard's one-call decoding writes straight into the output, so a
// frame's window size buys no buffer (its context is about 94 KiB).
constexpr uint64_t lzmaMemoryLimit = 4 << 20;

// Both xz and the older lzma format go through the xz library's stream.
long lzmaStream(lzma_stream &s, const uint8_t *in, size_t size, uint8_t *out, size_t room) {
    s.next_in = in;
    s.avail_in = size;
    s.next_out = out;
    s.avail_out = room;
    lzma_ret r = lzma_code(&s, LZMA_FINISH);
    long done = long(room - s.avail_out);
    lzma_end(&s);
    return r == LZMA_STREAM_END ? done : -1;
}

} // namespace

bool knownCompressor(int compressor) {
    return compressor >= gzip && compressor <= zstd;
}

long decompressBlock(int compressor, const uint8_t *in, size_t size, uint8_t *out, size_t room) {
    switch (compressor) {
    case gzip: {
        uLongf done = uLongf(room);
        return uncompress(out, &done, in, uLong(size)) == Z_OK ? long(done) : -1;
    }
    case lzma: {
        lzma_stream s = LZMA_STREAM_INIT;
        if (lzma_alone_decoder(&s, lzmaMemoryLimit) != LZMA_OK) return -1;
        return lzmaStream(s, in, size, out, room);
    }
    case xz: {
        lzma_stream s = LZMA_STREAM_INIT;
        if (lzma_stream_decoder(&s, lzmaMemoryLimit, 0) != LZMA_OK) return -1;
        return lzmaStream(s, in, size, out, room);
    }
    case lzo: {
        // The library checks once that it was built for this program's
        // type sizes.
        static const bool ready = lzo_init() == LZO_E_OK;
        lzo_uint done = room;
        if (!ready || lzo1x_decompress_safe(in, size, out, &done, nullptr) != LZO_E_OK) return -1;
        return long(done);
    }
    case lz4: {
        int done = LZ4_decompress_safe(reinterpret_cast<const char *>(in),
                                       reinterpret_cast<char *>(out), int(size), int(room));
        return done < 0 ? -1 : long(done);
    }
    case zstd: {
        size_t done = ZSTD_decompress(out, room, in, size);
        return ZSTD_isError(done) ? -1 : long(done);
    }
    default:
        return -1;
    }
}
