// Unpacking one block of a squashfs part with the compressor its superblock
// names, through the compression libraries themselves.
#pragma once

#include <cstddef>
#include <cstdint>

// Whether blocks of this compressor (the superblock's number: 1 gzip,
// 2 lzma, 3 lzo, 4 xz, 5 lz4, 6 zstd) can be unpacked here.
bool knownCompressor(int compressor);

// Unpacks `size` bytes at `in` into at most `room` bytes at `out`. Returns
// the bytes unpacked, or -1 when the block is damaged or would not fit.
long decompressBlock(int compressor, const uint8_t *in, size_t size, uint8_t *out, size_t room);
