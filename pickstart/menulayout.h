// The boot menu's arithmetic and text rules, as plain functions: pages,
// line heights, wrap-around, skin paths and skin lines.
#pragma once

#include "estring.h"

#include <cstddef>
#include <functional>

// The largest skin file read. A skin is four lines of at most some 50 bytes
// (a key and up to six numbers of the 720 x 576 screen); 8 KiB leaves room
// for comments, and a file past it is no skin but something the medium
// holds to slow the boot down: the menu shows its fallback skin instead.
constexpr size_t skinFileLimit = 8u << 10;

// Entries first..last form the page that holds `selected`; pages hold four.
struct MenuPage {
    int first;
    int last;
};
MenuPage menuPage(int selected, int lastentry);

// Height of one of the menu's four lines.
int menuLineHeight(int menuHeight);

// A name on one of the front display's lines: the size it is drawn at and
// the text, cut with "..." only when it is too wide even at the smallest
// size. `measure` gives a text's width at a size.
struct LcdName {
    eString text;
    int size = 0;
};
// The sizes tried, largest first: 13 fills the display's 15-dot line from
// the top of its capitals to the foot of its descenders; below 9 no name is
// legible from the sofa.
constexpr int lcdNameSizes[] = {13, 11, 9};
LcdName fitLcdName(const eString &name, int width,
                   const std::function<int(const eString &, int)> &measure);

// One step past either end comes round to the other end.
int wrapIndex(int value, int last);

// The skin's picture: the first ".skin" in the path becomes ".png". A path
// without ".skin" has no picture of its own ("").
eString pictureFor(const eString &skinfile);

// Directory (without the last "/") and file name of a skin file.
void splitSkinPath(const eString &skinfile, eString &path, eString &name);

// Scans one skin line the way the C library's formatted scan reads
// "<key>=%d,%d,...": the key and "=" must match exactly, each number may
// have blanks and a sign in front, each comma must follow its number, and
// the scan stops at the first mismatch. Stores the numbers read into
// values[0..] and returns how many. Numbers beyond +-1000000, which no
// screen could use, are held there so that the drawing arithmetic on them
// stays in range.
int scanSkinLine(const char *line, const char *key, int *values, int count);

// Reads a skin file's lines into the four value groups. Lines that begin
// with no key are skipped; a key's line is scanned as above, and a key that
// stands in several lines is scanned each time. A file that cannot be read
// changes nothing.
void readSkinFile(const char *path, int firstline[6], int menusize[4], int stringcolor[3],
                  int selectcolor[3]);

// The same for a file already open (closed here; -1 reads nothing), of
// which at most `limit` bytes are read.
void readSkinLines(int fd, size_t limit, int firstline[6], int menusize[4], int stringcolor[3],
                   int selectcolor[3]);
