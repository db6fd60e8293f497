// The skin preview's words on any skin line: for every key, a line the box
// reads only in part gets a hint, a line it skips may be named as a key, and
// each stays one line of bounded length, in plain ASCII.
#include "menulayout.h"
#include "skinline.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void oneLine(const std::string &text) {
    if (text.empty() || text.size() > 400) abort();
    for (unsigned char c : text)
        if (c < 0x20 || c >= 0x7F) abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    size_t at = 0;
    for (int number = 1; at <= input.size(); ++number) {
        size_t end = input.find('\n', at);
        if (end == std::string::npos) end = input.size();
        const std::string line = input.substr(at, end - at);
        at = end + 1;
        oneLine(quoteLine(line.c_str()) + ".");
        if (quoteLine(line.c_str()).size() > 66) abort();
        bool read = false;
        for (const SkinKey &key : skinKeys) {
            int values[6];
            const int scanned = scanSkinLine(line.c_str(), key.name, values, key.count);
            if (line.compare(0, strlen(key.name), key.name) != 0) continue;
            read = true;
            if (scanned < key.count)
                oneLine(shortLineHint(line.c_str(), key, scanned));
            else
                hasMoreNumbers(line.c_str(), key);
        }
        std::string hint;
        const int meant = meantKey(line.c_str(), number == 1, hint);
        if (meant >= 4 || (meant >= 0 && read)) abort();
        if (meant >= 0) oneLine(hint);
    }
    return 0;
}
