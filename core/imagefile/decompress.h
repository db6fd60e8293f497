// Unpacking one block of a squashfs part with the compressor its superblock
// names, through the compression libraries themselves.
#pragma once

#include <cstddef>
#include <cstdint>

// Whether blocks of this compressor (the superblock's number: 1 gzip,
// 2 lzma, 3 lzo, 4 xz, 5 lz4, 6 zstd) can be unpacked by this code, given
// its library.
bool knownCompressor(int compressor);

// The compressor's name as image builders know it ("gzip", "lzma", "LZO",
// "xz", "LZ4", "Zstandard"), or nullptr for an unknown number.
const char *compressorName(int compressor);

// The compressor whose name the squashfs packing tool's "-comp" takes is
// `packName` ("gzip", "lzo", "xz", "lz4", "zstd"), or 0 for one the image
// tools do not pack with.
int compressorByPackName(const char *packName);

// The shared library (by its soname) that unpacks this compressor's
// blocks, or nullptr when none is needed beyond the linked zlib or the
// compressor is unknown.
const char *compressorLibrary(int compressor);

// Whether this compressor's blocks can be unpacked on this box: known, and
// its library present with every function used. The library is loaded on
// the first call that needs it and kept; an answer is never revised.
bool compressorAvailable(int compressor);

// Unpacks `size` bytes at `in` into at most `room` bytes at `out`. Returns
// the bytes unpacked, or -1 when the block is damaged or would not fit, or
// its compressor's library is missing.
long decompressBlock(int compressor, const uint8_t *in, size_t size, uint8_t *out, size_t room);
