// Key record streams as the two key devices deliver them: 2-byte records,
// the first byte of the input saying for each of the next eight records
// which device it came from, and so on. Every code that passes is one the
// menu knows or the front keys' initial code, and the menu's selection
// walked with those keys stays on the page it shows.
#include "menulayout.h"
#include "rcinput.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const int lastentry = data[0] % 12; // up to twelve images and the flash
    int selected = 0;
    unsigned short front = 0;
    unsigned char devices = 0;
    for (size_t at = 1, n = 0; at + 2 <= size; at += 2, ++n) {
        if (n % 8 == 0) {
            devices = data[at];
            ++at;
            if (at + 2 > size) break;
        }
        unsigned short value;
        memcpy(&value, data + at, sizeof value);
        unsigned short code;
        if (devices >> (n % 8) & 1) {
            if (!frontKeyCode(value, front)) continue;
            if (front != 0 && front != 0x21 && front != 0x22 && front != 0x52) abort();
            code = front;
        } else {
            if (!remoteCodePasses(value)) continue;
            if (value == 0x00FF || (value & 0x8000)) abort();
            code = value;
        }
        if (code == 0x21) selected = wrapIndex(selected - 1, lastentry);
        if (code == 0x22) selected = wrapIndex(selected + 1, lastentry);
        MenuPage page = menuPage(selected, lastentry);
        if (selected < 0 || selected > lastentry) abort();
        if (page.first > selected || selected > page.last || page.last - page.first > 3) abort();
    }
    return 0;
}
