// The skin file: every line is scanned as the C library's formatted scan of
// "<key>=%d,%d,..." would scan it (compared where the numbers fit the
// scan's range), and a whole file of such lines is read without harm.
#include "fuzzfile.h"
#include "menulayout.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const struct {
    const char *key;
    int count;
} keys[] = {{"first-line", 6}, {"menu-size", 4}, {"string-color", 3}, {"select-color", 3}};

// Numbers past +-1000000 are held there by our scan; those of more than
// seven digits overflow in the C library's: such lines are not compared.
bool hasLongNumber(const char *line) {
    int run = 0;
    for (const char *p = line; *p; ++p) {
        run = (*p >= '0' && *p <= '9') ? run + 1 : 0;
        if (run > 7) return true;
    }
    return false;
}

void compareWithScanf(const char *line) {
    if (hasLongNumber(line)) return;
    for (const auto &k : keys) {
        std::string format = std::string(k.key) + "=%d";
        for (int i = 1; i < k.count; ++i)
            format += ",%d";
        int expected[6] = {0}, got[6] = {0};
        int n = sscanf(line, format.c_str(), &expected[0], &expected[1], &expected[2],
                       &expected[3], &expected[4], &expected[5]);
        if (n < 0) n = 0;
        int m = scanSkinLine(line, k.key, got, k.count);
        if (m != n) abort();
        for (int i = 0; i < m; ++i)
            if (got[i] != std::max(-1000000, std::min(expected[i], 1000000))) abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        compareWithScanf(line.c_str());
        at = end + 1;
    }

    int firstline[6] = {-1, -1, 0, 0, 0, 0}, menusize[4] = {0}, stringcolor[3] = {0},
        selectcolor[3] = {0};
    readSkinFile(inputFile(data, size), firstline, menusize, stringcolor, selectcolor);
    for (int v : firstline)
        if (v < -1000000 || v > 1000000) abort();
    return 0;
}
