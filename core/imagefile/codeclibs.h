// The compression libraries beyond zlib, opened by their soname at first
// need with the few functions the block decoder calls resolved by name: a
// firmware that lacks one still loads the plug-in and installs the images
// that do not need it. The libraries' headers give the functions' types.
#pragma once

#include <lz4.h>
#include <lzma.h>
#include <lzo/lzo1x.h>
#include <zstd.h>

struct LzmaCalls {
    decltype(&lzma_alone_decoder) aloneDecoder;
    decltype(&lzma_stream_decoder) streamDecoder;
    decltype(&lzma_code) code;
    decltype(&lzma_end) end;
};

struct LzoCalls {
    // lzo_init() is a macro over this, giving the library the caller's
    // type sizes to check.
    decltype(&__lzo_init_v2) initV2;
    decltype(&lzo1x_decompress_safe) decompressSafe;
};

struct Lz4Calls {
    decltype(&LZ4_decompress_safe) decompressSafe;
};

struct ZstdCalls {
    decltype(&ZSTD_decompress) decompress;
    decltype(&ZSTD_isError) isError;
};

// Each is the library's calls once it is loaded and all of them resolved,
// or nullptr when it is missing or lacks one (it is then never asked again).
const LzmaCalls *lzmaCalls();
const LzoCalls *lzoCalls();
const Lz4Calls *lz4Calls();
const ZstdCalls *zstdCalls();

// The sonames they are opened by.
extern const char lzmaLibrary[], lzoLibrary[], lz4Library[], zstdLibrary[];
