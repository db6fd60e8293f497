// The text engine's reading of a name: any bytes up to the first zero are
// read either as UTF-8, when the whole text is well-formed UTF-8 (then the
// code points written back as UTF-8 are the very bytes), or byte by byte.
#include "fontengine.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void appendUtf8(std::string &out, unsigned long code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    const std::string text = input.c_str();
    TextCharacters reader(text.c_str());
    std::string back;
    size_t count = 0;
    while (unsigned long code = reader.next()) {
        if (++count > text.size()) abort();
        if (reader.utf8()) {
            if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) abort();
            appendUtf8(back, code);
        } else {
            if (code > 0xFF) abort();
            back += char(code);
        }
    }
    if (back != text) abort();
    // Read byte by byte only when some byte starts no well-formed sequence.
    if (!reader.utf8()) {
        bool bad = false;
        for (size_t i = 0; i < text.size() && !bad;) {
            unsigned long code;
            const unsigned char *at = reinterpret_cast<const unsigned char *>(text.c_str()) + i;
            if (*at < 0x80) {
                ++i;
                continue;
            }
            const int length = TextCharacters::sequence(at, code);
            bad = length == 0;
            i += size_t(length);
        }
        if (!bad) abort();
    }
    return 0;
}
