#include "decompress.h"

#include "codeclibs.h"

#include <cstring>
#include <zlib.h>

namespace {

// A block's own header says how large a dictionary its decoder takes, and a
// few bytes can ask for gigabytes. No squashfs block is larger than 1 MiB,
// and its dictionary never larger than the block: this leaves room for that
// and the decoder's own tables, and refuses the rest before it is allocated.
// The other decoders take what they take whatever the block says: zlib's
// window is at most 32 KiB, LZO and LZ4 work in the output alone, and
// Zstandard's one-call decoding writes straight into the output, so a
// frame's window size buys no buffer (its context is about 94 KiB).
constexpr uint64_t lzmaMemoryLimit = 4 << 20;

long gzipBlock(const uint8_t *in, size_t size, uint8_t *out, size_t room) {
    uLongf done = uLongf(room);
    return uncompress(out, &done, in, uLong(size)) == Z_OK ? long(done) : -1;
}

// Both xz and the older lzma format go through the xz library's stream;
// only the decoder that starts it differs.
long lzmaStream(bool xzFormat, const uint8_t *in, size_t size, uint8_t *out, size_t room) {
    const LzmaCalls *lib = lzmaCalls();
    if (!lib) return -1;
    lzma_stream s = LZMA_STREAM_INIT;
    lzma_ret r = xzFormat ? lib->streamDecoder(&s, lzmaMemoryLimit, 0)
                          : lib->aloneDecoder(&s, lzmaMemoryLimit);
    if (r != LZMA_OK) return -1;
    s.next_in = in;
    s.avail_in = size;
    s.next_out = out;
    s.avail_out = room;
    r = lib->code(&s, LZMA_FINISH);
    long done = long(room - s.avail_out);
    lib->end(&s);
    return r == LZMA_STREAM_END ? done : -1;
}

long lzmaBlock(const uint8_t *in, size_t size, uint8_t *out, size_t room) {
    return lzmaStream(false, in, size, out, room);
}

long xzBlock(const uint8_t *in, size_t size, uint8_t *out, size_t room) {
    return lzmaStream(true, in, size, out, room);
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

long lz4Block(const uint8_t *in, size_t size, uint8_t *out, size_t room) {
    const Lz4Calls *lib = lz4Calls();
    if (!lib) return -1;
    int done = lib->decompressSafe(reinterpret_cast<const char *>(in),
                                   reinterpret_cast<char *>(out), int(size), int(room));
    return done < 0 ? -1 : long(done);
}

long zstdBlock(const uint8_t *in, size_t size, uint8_t *out, size_t room) {
    const ZstdCalls *lib = zstdCalls();
    if (!lib) return -1;
    size_t done = lib->decompress(out, room, in, size);
    return lib->isError(done) ? -1 : long(done);
}

bool linked() {
    return true;
}
// Whether the library `Calls` returns is loaded with all its calls.
template <class C, const C *(*Calls)()> bool loaded() {
    return Calls() != nullptr;
}

// One row per compressor, by the superblock's number from 1: what an image
// builder calls it, the name the packing tool's "-comp" takes (none where
// the image tools do not pack with it), the library (by soname) that unpacks it beyond the
// linked zlib, whether that library is here with every call the decoder
// needs (codeclibs.h), and the decoder.
struct Compressor {
    const char *name;
    const char *packName;
    const char *library;
    bool (*available)();
    long (*decode)(const uint8_t *in, size_t size, uint8_t *out, size_t room);
};
const Compressor compressors[] = {
    {"gzip", "gzip", nullptr, linked, gzipBlock},
    {"lzma", nullptr, lzmaLibrary, loaded<LzmaCalls, lzmaCalls>, lzmaBlock},
    {"LZO", "lzo", lzoLibrary, loaded<LzoCalls, lzoCalls>, lzoBlock},
    {"xz", "xz", lzmaLibrary, loaded<LzmaCalls, lzmaCalls>, xzBlock},
    {"LZ4", "lz4", lz4Library, loaded<Lz4Calls, lz4Calls>, lz4Block},
    {"Zstandard", "zstd", zstdLibrary, loaded<ZstdCalls, zstdCalls>, zstdBlock},
};

const Compressor *row(int compressor) {
    const int count = int(sizeof compressors / sizeof compressors[0]);
    return compressor >= 1 && compressor <= count ? &compressors[compressor - 1] : nullptr;
}

} // namespace

bool knownCompressor(int compressor) {
    return row(compressor) != nullptr;
}

const char *compressorName(int compressor) {
    const Compressor *c = row(compressor);
    return c ? c->name : nullptr;
}

int compressorByPackName(const char *packName) {
    for (const Compressor &c : compressors)
        if (c.packName && strcmp(c.packName, packName) == 0) return int(&c - compressors) + 1;
    return 0;
}

const char *compressorLibrary(int compressor) {
    const Compressor *c = row(compressor);
    return c ? c->library : nullptr;
}

bool compressorAvailable(int compressor) {
    const Compressor *c = row(compressor);
    return c && c->available();
}

long decompressBlock(int compressor, const uint8_t *in, size_t size, uint8_t *out, size_t room) {
    const Compressor *c = row(compressor);
    return c ? c->decode(in, size, out, room) : -1;
}
