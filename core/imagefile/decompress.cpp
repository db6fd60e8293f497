#include "decompress.h"

#include "codeclibs.h"

#include <zlib.h>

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
long lzmaStream(const LzmaCalls &lib, lzma_stream &s, const uint8_t *in, size_t size, uint8_t *out,
                size_t room) {
    s.next_in = in;
    s.avail_in = size;
    s.next_out = out;
    s.avail_out = room;
    lzma_ret r = lib.code(&s, LZMA_FINISH);
    long done = long(room - s.avail_out);
    lib.end(&s);
    return r == LZMA_STREAM_END ? done : -1;
}

long lzmaBlock(int compressor, const uint8_t *in, size_t size, uint8_t *out, size_t room) {
    const LzmaCalls *lib = lzmaCalls();
    if (!lib) return -1;
    lzma_stream s = LZMA_STREAM_INIT;
    lzma_ret r = compressor == xz ? lib->streamDecoder(&s, lzmaMemoryLimit, 0)
                                  : lib->aloneDecoder(&s, lzmaMemoryLimit);
    if (r != LZMA_OK) return -1;
    return lzmaStream(*lib, s, in, size, out, room);
}

long lzoBlock(const uint8_t *in, size_t size, uint8_t *out, size_t room) {
    const LzoCalls *lib = lzoCalls();
    // The library checks once that it was built for this program's type
    // sizes (the arguments of its lzo_init()).
    static const bool ready =
        lib && lib->initV2(LZO_VERSION, int(sizeof(short)), int(sizeof(int)), int(sizeof(long)),
                           int(sizeof(lzo_uint32_t)), int(sizeof(lzo_uint)), int(lzo_sizeof_dict_t),
                           int(sizeof(char *)), int(sizeof(lzo_voidp)),
                           int(sizeof(lzo_callback_t))) == LZO_E_OK;
    lzo_uint done = room;
    if (!ready || lib->decompressSafe(in, size, out, &done, nullptr) != LZO_E_OK) return -1;
    return long(done);
}

} // namespace

bool knownCompressor(int compressor) {
    return compressor >= gzip && compressor <= zstd;
}

const char *compressorName(int compressor) {
    static const char *const names[] = {"gzip", "lzma", "LZO", "xz", "LZ4", "Zstandard"};
    return knownCompressor(compressor) ? names[compressor - 1] : nullptr;
}

const char *compressorLibrary(int compressor) {
    switch (compressor) {
    case lzma:
    case xz:
        return lzmaLibrary;
    case lzo:
        return lzoLibrary;
    case lz4:
        return lz4Library;
    case zstd:
        return zstdLibrary;
    default:
        return nullptr;
    }
}

bool compressorAvailable(int compressor) {
    switch (compressor) {
    case gzip:
        return true;
    case lzma:
    case xz:
        return lzmaCalls() != nullptr;
    case lzo:
        return lzoCalls() != nullptr;
    case lz4:
        return lz4Calls() != nullptr;
    case zstd:
        return zstdCalls() != nullptr;
    default:
        return false;
    }
}

long decompressBlock(int compressor, const uint8_t *in, size_t size, uint8_t *out, size_t room) {
    switch (compressor) {
    case gzip: {
        uLongf done = uLongf(room);
        return uncompress(out, &done, in, uLong(size)) == Z_OK ? long(done) : -1;
    }
    case lzma:
    case xz:
        return lzmaBlock(compressor, in, size, out, room);
    case lzo:
        return lzoBlock(in, size, out, room);
    case lz4: {
        const Lz4Calls *lib = lz4Calls();
        if (!lib) return -1;
        int done = lib->decompressSafe(reinterpret_cast<const char *>(in),
                                       reinterpret_cast<char *>(out), int(size), int(room));
        return done < 0 ? -1 : long(done);
    }
    case zstd: {
        const ZstdCalls *lib = zstdCalls();
        if (!lib) return -1;
        size_t done = lib->decompress(out, room, in, size);
        return lib->isError(done) ? -1 : long(done);
    }
    default:
        return -1;
    }
}
