/*
 * Plain helpers for the boot menu: page and line arithmetic, index wrap-around, skin path
 * handling, skin-file parsing and fitting entry names to the front display. readSkinFile opens the
 * file and passes it to readSkinLines. That function walks the lines with TextLines and calls
 * scanSkinLine for the key each line starts with. fitLcdName tries the sizes in lcdNameSizes
 * before it cuts the text.
 */
#include "menulayout.h"

#include "mediumfile.h"
#include "textlines.h"

#include <cctype>
#include <cstring>

MenuPage menuPage(int selected, int lastentry) {
    MenuPage page;
    // Integer division rounds down to a multiple of four: selected 6 gives first 4, and last 7,
    // cut to lastentry when fewer entries exist.
    page.first = (selected / 4) * 4;
    page.last = page.first + 3;
    if (page.last > lastentry) page.last = lastentry;
    return page;
}

int menuLineHeight(int menuHeight) {
    return menuHeight / 4 - 2;
}

int wrapIndex(int value, int last) {
    // Any value below zero goes to last and any value above last goes to 0, so a step of more than
    // one also lands on an end.
    if (value < 0) return last;
    if (value > last) return 0;
    return value;
}

eString pictureFor(const eString &skinfile) {
    size_t at = skinfile.find(".skin");
    if (at == std::string::npos) return eString();
    eString picture(skinfile);
    picture.replace(at, 5, ".png");
    return picture;
}

void splitSkinPath(const eString &skinfile, eString &path, eString &name) {
    size_t slash = skinfile.rfind('/');
    if (slash == std::string::npos) {
        path.clear();
        name = skinfile;
        return;
    }
    path = skinfile.substr(0, slash);
    name = skinfile.substr(slash + 1);
}

int scanSkinLine(const char *line, const char *key, int *values, int count) {
    const long limit = 1000000;
    size_t keyLength = strlen(key);
    // The key must be followed at once by '=': "menu-sizes=" fails because the character after the
    // key is 's'.
    if (strncmp(line, key, keyLength) != 0 || line[keyLength] != '=') return 0;
    const char *p = line + keyLength + 1;
    int stored = 0;
    while (stored < count) {
        if (stored > 0) {
            if (*p != ',') break;
            ++p;
        }
        while (isspace((unsigned char)*p))
            ++p;
        bool negative = false;
        if (*p == '+' || *p == '-') negative = *p++ == '-';
        if (!isdigit((unsigned char)*p)) break;
        long value = 0;
        for (; isdigit((unsigned char)*p); ++p)
            if (value <= limit) value = value * 10 + (*p - '0');
        if (value > limit) value = limit;
        values[stored++] = int(negative ? -value : value);
    }
    return stored;
}

void readSkinFile(const char *path, int firstline[6], int menusize[4], int stringcolor[3],
                  int selectcolor[3]) {
    readSkinLines(openRegularFile(path), textFileLimit, firstline, menusize, stringcolor,
                  selectcolor);
}

void readSkinLines(int fd, size_t limit, int firstline[6], int menusize[4], int stringcolor[3],
                   int selectcolor[3]) {
    const struct {
        const char *key;
        int *values;
        int count;
    } keys[] = {
        {"first-line", firstline, 6},
        {"menu-size", menusize, 4},
        {"string-color", stringcolor, 3},
        {"select-color", selectcolor, 3},
    };
    TextLines lines(fd, limit);
    const char *line;
    size_t length;
    while (lines.next(line, length)) {
        for (const auto &k : keys) {
            // Only a prefix match is checked here; scanSkinLine also requires the '='. The break
            // ends the search for this line.
            if (strncmp(line, k.key, strlen(k.key)) != 0) continue;
            // Numbers land in place up to the first one that does not scan.
            int scanned[6];
            int n = scanSkinLine(line, k.key, scanned, k.count);
            for (int i = 0; i < n; ++i)
                k.values[i] = scanned[i];
            break;
        }
    }
}

namespace {

// Drops the last character, a whole UTF-8 sequence.
void dropLastCharacter(eString &text) {
    while (!text.empty()) {
        const unsigned char c = static_cast<unsigned char>(text.back());
        text.pop_back();
        // Continuation bytes (10xxxxxx) are popped until the lead byte of the sequence is gone
        // too.
        if ((c & 0xC0) != 0x80) return;
    }
}

} // namespace

LcdName fitLcdName(const eString &name, int width,
                   const std::function<int(const eString &, int)> &measure) {
    for (int size : lcdNameSizes)
        if (measure(name, size) <= width) return {name, size};
    const int smallest = lcdNameSizes[sizeof lcdNameSizes / sizeof *lcdNameSizes - 1];
    eString text = name;
    // The whole name already failed at the smallest size, so at least one character goes before
    // the first test; if all go, the result is "..." alone.
    do
        dropLastCharacter(text);
    while (!text.empty() && measure(text + "...", smallest) > width);
    return {text + "...", smallest};
}
