// The PNG reader on any file: the signature test, the size and the decoder
// into a buffer of exactly the size it reported.
#include "fuzzfile.h"
#include "pngfile.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *path = inputFile(data, size);
    isPng(path);
    int width = -1, height = -1;
    if (getPngSize(path, &width, &height) != 0) return 0;
    if (width <= 0 || height <= 0) abort();
    // Larger pictures than the box's screen memory are refused by the
    // decoder itself; the buffer here only needs to be what it reported.
    if (size_t(width) * size_t(height) > 1024u * 1024u) {
        unsigned char one[3];
        if (loadPng(path, one, 1, 1) == 0) abort();
        return 0;
    }
    std::vector<unsigned char> rgb(size_t(width) * size_t(height) * 3);
    int result = loadPng(path, rgb.data(), width, height);
    if (result != 0 && result != 2) abort();
    return 0;
}
