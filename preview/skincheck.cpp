/*
 * Checks a boot-menu skin file against how the box reads it and collects findings. Each finding is
 * either a refusal, where the box falls back from the skin, or a difference, where the skin is
 * drawn but not as written. checkSkin first checks the skin's name and that the file opens, then
 * checks the picture named after the skin, capturing libpng's messages from standard error. It
 * then reads the file twice from two fills to find values the file never sets, walks it line by
 * line to tie each value to its line, and reads it once more from the caller's start values as the
 * box would. checkKeyLines and checkValues turn these readings into findings, which are sorted by
 * line before the result is returned.
 */
#include "skincheck.h"

#include "capture.h"
#include "fd.h"
#include "mediumfile.h"
#include "menulayout.h"
#include "pngfile.h"
#include "skinline.h"
#include "textlines.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <unistd.h>

namespace {

// The checks measure the picture, menu and title against this screen, but the messages also spell
// out 720 x 576 in their text, so any change here must reach them too.
const int screenWidth = 720, screenHeight = 576;

// The value groups in the order of skinKeys.
int *group(SkinValues &v, int which) {
    // For example, group(v, 1)[3] is the menu height, the field named skinKeys[1].fields[3].
    int *groups[] = {v.firstline, v.menusize, v.stringcolor, v.selectcolor};
    return groups[which];
}

const int *group(const SkinValues &v, int which) {
    // The cast only lets one table serve both overloads; the result is returned as const and is
    // never written through.
    return group(const_cast<SkinValues &>(v), which);
}

// Read twice from two different starts, a value the file gives comes out the
// same; one it leaves alone keeps its start. This is the menu's own reading,
// so no rule of it is repeated here.
void unsetValues(const eString &skinfile, bool unset[4][6]) {
    SkinValues low, high;
    memset(&low, 0, sizeof low);
    // low is all zero bytes and high all 0x55 bytes, so a value the file never touches is 0 in one
    // and a run of 0x55 bytes in the other.
    memset(&high, 0x55, sizeof high);
    MenuApp::readSkin(skinfile, low);
    MenuApp::readSkin(skinfile, high);
    for (int g = 0; g < 4; ++g)
        for (int i = 0; i < 6; ++i)
            unset[g][i] = i < skinKeys[g].count && group(low, g)[i] != group(high, g)[i];
    // Without a title its size and colour are never used.
    if (low.firstline[0] == -1 || low.firstline[1] == -1)
        for (int i = 2; i < 6; ++i)
            unset[0][i] = false;
}

// A line that begins with a key's name: its 1-based number in the file, its text, and how many of
// the key's numbers scanSkinLine read from it.
struct KeyLine {
    int number;
    std::string text;
    int scanned;
};

// A line that no key name begins, which meantKey ties to key index `key`, with the hint saying
// what hides it.
struct SkippedLine {
    int number;
    int key;
    std::string text, hint;
};

// The file as the box walks it: each key's lines with how many numbers it
// reads of them, the line each value comes from, and the lines it skips
// that were probably meant as keys.
struct SkinLines {
    std::vector<KeyLine> keys[4];
    // Holds the last line that scanned each value; 0 where no line of the file sets it, since line
    // numbers start at 1.
    int lineOf[4][6] = {};
    std::vector<SkippedLine> skipped;
};

SkinLines walkSkin(const eString &skinfile) {
    SkinLines lines;
    int number = 0;
    forEachLine(skinfile.c_str(), [&](const char *line, size_t) {
        ++number;
        for (int k = 0; k < 4; ++k) {
            const SkinKey &key = skinKeys[k];
            if (strncmp(line, key.name, strlen(key.name)) != 0) continue;
            int values[6];
            const int scanned = scanSkinLine(line, key.name, values, key.count);
            lines.keys[k].push_back({number, line, scanned});
            // Only the first `scanned` values are marked: "menu-size=10,20,x" scans 2, so width
            // and height keep their earlier line, or 0.
            for (int i = 0; i < scanned; ++i)
                lines.lineOf[k][i] = number;
            return true;
        }
        std::string hint;
        const int k = meantKey(line, number == 1, hint);
        if (k >= 0) lines.skipped.push_back({number, k, line, hint});
        return true;
    });
    return lines;
}

std::string quoted(const std::string &line) {
    return "\"" + quoteLine(line.c_str()) + "\"";
}

// libpng's own lines ("libpng error: ...") as a clause of ours.
std::string libpngSays(const std::string &captured, const char *kind) {
    std::string said;
    const std::string head = std::string("libpng ") + kind + ": ";
    size_t at = 0;
    while (at < captured.size()) {
        size_t end = captured.find('\n', at);
        if (end == std::string::npos) end = captured.size();
        std::string line = captured.substr(at, end - at);
        // This steps past the newline; after the last one `at` equals the size and the loop ends.
        at = end + 1;
        // A line of the wanted kind loses its head, lines of other libpng kinds and empty lines
        // are dropped, and any other line is kept whole. With kind "error", "libpng warning:
        // A\nlibpng error: B\n" gives just B.
        if (line.compare(0, head.size(), head) == 0)
            line.erase(0, head.size());
        else if (line.compare(0, 7, "libpng ") == 0 || line.empty())
            continue;
        said += (said.empty() ? "" : "; ") + quoteLine(line.c_str());
    }
    return said;
}

// The first of these tests that the picture fails names the fault, so their order matters: it
// cannot be opened, it is not a PNG, its size cannot be taken within the limits, or else its data
// will not decode. The captured libpng text is attached only to the last two.
std::string pictureFault(const eString &picture, const std::string &libpng) {
    const std::string name = "picture " + picture;
    const std::string why = libpng.empty() ? "" : " (the PNG library says: " + libpng + ")";
    if (!Fd(MenuApp::openSkinPicture(picture)).valid())
        return "cannot read the " + name + ": the box would show its fallback picture instead";
    if (isPng(picture.c_str()) != 1)
        return "the " + name + " is not a PNG file: the box would draw the menu over whatever " +
               "the screen showed before";
    int width = 0, height = 0;
    if (getPngSize(picture.c_str(), &width, &height) != 0)
        return "the " + name + " is too large or damaged" + why +
               " (the box takes up to 4096 pixels a side and 4 MiB of colour, 1280 x 1024 at " +
               "most, in a file of at most " + std::to_string(pngFileLimit >> 20) +
               " MiB): the box would draw the menu over whatever the screen showed before";
    return "the " + name + " cannot be decoded" + why +
           ": the box would draw the menu over whatever the screen showed before";
}

// Appends to the caller's list, which it holds by reference, so each finding lands there as soon
// as it is made; refused() scans the whole list, including entries made before this object.
class Findings {
  public:
    explicit Findings(std::vector<SkinFinding> &list) : list(list) {}
    void refuse(const std::string &file, int line, const std::string &text) {
        list.push_back({true, file, line, text});
    }
    void differ(const std::string &file, int line, const std::string &text) {
        list.push_back({false, file, line, text});
    }
    bool refused() const {
        return std::any_of(list.begin(), list.end(),
                           [](const SkinFinding &f) { return f.refused; });
    }

  private:
    std::vector<SkinFinding> &list;
};

// The picture is read as the box reads it while standard error is captured, so libpng's messages
// become findings instead of stray output. A picture that does not decode is refused with the
// reason from pictureFault. One that decodes can still draw differences for libpng warnings and
// for a size other than 720 x 576.
void checkPicture(const eString &picturePath, CheckedSkin &skin, Findings &findings) {
    std::string captured;
    {
        CapturedOutput libpng(STDERR_FILENO);
        // Checked first: an unreadable picture is read as the fallback picture.
        if (Fd(MenuApp::openSkinPicture(picturePath)).valid())
            skin.picture = MenuApp::readBackground(picturePath);
        // The text is taken while `libpng` still exists; the closing brace ends the capture before
        // any finding is made.
        captured = libpng.text();
    }
    if (!skin.picture.rgb) {
        findings.refuse(picturePath, 0, pictureFault(picturePath, libpngSays(captured, "error")));
        return;
    }
    const std::string warned = libpngSays(captured, "warning");
    if (!warned.empty())
        findings.differ(picturePath, 0,
                        "the PNG library warns: " + warned +
                            "; the box shows the picture all "
                            "the same");
    const int w = skin.picture.width, h = skin.picture.height;
    const std::string size = std::to_string(w) + " x " + std::to_string(h);
    // Each side is checked on its own: an 800 x 500 picture is wider than the screen, so only the
    // first message is given, even though it is also shorter.
    if (w > screenWidth || h > screenHeight)
        findings.differ(picturePath, 0,
                        "the picture is " + size + ": the box shows its top-left 720 x 576");
    else if (w < screenWidth || h < screenHeight)
        findings.differ(picturePath, 0,
                        "the picture is " + size +
                            ": the box shows it in the top-left corner, the rest of the "
                            "screen black");
}

// The lines of one key: skipped ones meant as it, lines the box reads only
// in part, a key missing, numbers beyond what the key takes.
void checkKeyLines(const std::string &file, const SkinLines &lines, const SkinValues &read,
                   const bool unset[4][6], int k, Findings &findings) {
    const SkinKey &key = skinKeys[k];
    // True when the file leaves any value of this key unset, so that the box keeps the previous
    // skin's value.
    const bool keyUnset = std::any_of(unset[k], unset[k] + key.count, [](bool u) { return u; });
    // The title is off because x or y reads -1 and at least one of them comes from no line of the
    // file; a missing title is only ever a difference, never a refusal.
    const bool noTitle = k == 0 && (read.firstline[0] == -1 || read.firstline[1] == -1) &&
                         (lines.lineOf[0][0] == 0 || lines.lineOf[0][1] == 0);
    const std::string keyName = std::string("\"") + key.name + "\"";
    const std::string keeps = "the box keeps what the skin shown before set for it";
    const std::vector<KeyLine> &own = lines.keys[k];

    // For a skipped line meant as this key: if the key has lines of its own, the box uses the last
    // of them. A title may go missing without a refusal. Any other key with no line keeps the
    // previous skin's value, which is a refusal.
    for (const SkippedLine &s : lines.skipped) {
        if (s.key != k) continue;
        std::string text = quoted(s.text) + " is skipped by the box: " + s.hint;
        if (!own.empty()) {
            findings.differ(file, s.number,
                            text + "; it reads line " + std::to_string(own.back().number) +
                                " instead");
        } else if (k == 0) {
            findings.differ(file, s.number, text + "; so the box draws no title");
        } else {
            findings.refuse(file, s.number, text + "; with no other " + keyName + " line " + keeps);
        }
    }
    // With neither a line nor a skipped attempt, the key is missing outright, and the same split
    // between the title and the other keys applies.
    if (own.empty() && !std::any_of(lines.skipped.begin(), lines.skipped.end(),
                                    [k](const SkippedLine &s) { return s.key == k; })) {
        if (k == 0)
            findings.differ(file, 0,
                            "no complete \"first-line\" line: the box draws no title (write "
                            "first-line=-1,-1,0,0,0,0 to say so)");
        else
            findings.refuse(file, 0, "no complete " + keyName + " line: " + keeps);
    }

    for (size_t i = 0; i < own.size(); ++i) {
        const KeyLine &line = own[i];
        // A line whose numbers all scan is only checked for numbers beyond the count, as in
        // "string-color=1,2,3,4".
        if (line.scanned == key.count) {
            if (hasMoreNumbers(line.text.c_str(), key))
                findings.differ(file, line.number,
                                quoted(line.text) + ": the box reads only the first " +
                                    std::to_string(key.count) + " numbers of " + keyName);
            continue;
        }
        // A whole line after it sets every value again: nothing of it shows.
        if (std::any_of(own.begin() + long(i) + 1, own.end(),
                        [&key](const KeyLine &later) { return later.scanned == key.count; }))
            continue;
        const std::string text = quoted(line.text) + ": " + std::to_string(line.scanned) +
                                 " of its " + std::to_string(key.count) + " numbers can be read (" +
                                 shortLineHint(line.text.c_str(), key, line.scanned) + ")";
        // The order decides the kind: a missing title outranks keyUnset, so a short first-line
        // with no title is a difference even though its values stay unset.
        if (noTitle)
            findings.differ(file, line.number, text + "; the box draws no title");
        else if (keyUnset)
            findings.refuse(file, line.number, text + "; " + keeps);
        else
            findings.differ(file, line.number,
                            text + "; the box takes the rest from an earlier line");
    }
}

// Values the box takes as they are but shows otherwise than they read.
void checkValues(const std::string &file, const SkinLines &lines, const SkinValues &v,
                 const bool unset[4][6], Findings &findings) {
    // True when the file sets every value of key k, so the range checks only look at this skin's
    // own values and never at the previous skin's.
    auto set = [&unset](int k) {
        return !std::any_of(unset[k], unset[k] + skinKeys[k].count, [](bool u) { return u; });
    };
    const bool title = v.firstline[0] != -1 && v.firstline[1] != -1;
    for (int k = 0; k < 4; ++k) {
        // menu-size (k == 1) holds no colour, and the title's colour matters only when there is a
        // title.
        if (k == 1 || !set(k) || (k == 0 && !title)) continue;
        // The colour starts at index 3 for first-line, after x, y and size, and at index 0 for the
        // two colour keys.
        const int first = k == 0 ? 3 : 0;
        for (int i = first; i < first + 3; ++i) {
            const int value = group(v, k)[i];
            if (value >= 0 && value <= 255) continue;
            // The box keeps only the low byte: 256 shows as 0, 300 as 44, and -1 as 255.
            findings.differ(file, lines.lineOf[k][i],
                            std::string("the ") + skinKeys[k].name + " " + skinKeys[k].fields[i] +
                                " " + std::to_string(value) +
                                " is beyond 0 to 255: the box shows it as " +
                                std::to_string(value & 0xFF));
        }
    }
    if (set(1)) {
        const long x = v.menusize[0], y = v.menusize[1], w = v.menusize[2], h = v.menusize[3];
        const int lineHeight = menuLineHeight(int(h));
        // Lines under 8 pixels high are reported; the advised height of 40 is where the named
        // height / 4 - 2 reaches 8.
        if (lineHeight < 8)
            findings.differ(file, lines.lineOf[1][3],
                            "a menu " + std::to_string(h) + " pixels high has lines of " +
                                std::to_string(lineHeight) +
                                " pixels (height / 4 - 2): the box draws the names that small, "
                                "or not at all; make it at least 40 high");
        if (w <= 35)
            findings.differ(file, lines.lineOf[1][2],
                            "a menu " + std::to_string(w) +
                                " pixels wide leaves no room for the names and the title, "
                                "which begin 35 pixels in: the box draws none");
        // The menu is entirely off the screen when the names' start (x + 35) is past the right
        // edge, the top is at or past the bottom, or the right or bottom edge is at or before 0.
        // Otherwise the 5-pixel margin is tested: x = 3 gives -2, so the box cuts the menu at the
        // left edge.
        if (x + 35 >= screenWidth || y >= screenHeight || x + w <= 0 || y + h <= 0)
            findings.differ(file, lines.lineOf[1][0],
                            "the menu lies off the 720 x 576 screen: the box shows none of it");
        else if (x - 5 < 0 || y - 5 < 0 || x + w + 5 > screenWidth || y + h + 5 > screenHeight)
            findings.differ(file, lines.lineOf[1][0],
                            "the menu with its 5-pixel margin (" + std::to_string(x - 5) + "," +
                                std::to_string(y - 5) + " to " + std::to_string(x + w + 5) + "," +
                                std::to_string(y + h + 5) +
                                ") reaches beyond the 720 x 576 screen: the box cuts it at "
                                "the edge");
    }
    if (set(0) && title) {
        // y is the title's baseline, so the title is off the top when y <= 0 and off the bottom
        // once y - size, the top of its letters, reaches 576: y = 600 with size 20 gives 580.
        const long x = v.firstline[0], y = v.firstline[1], size = v.firstline[2];
        if (size < 1)
            findings.differ(file, lines.lineOf[0][2],
                            "a title of size " + std::to_string(size) + ": the box draws none");
        else if (x + 35 >= screenWidth || y <= 0 || y - size >= screenHeight)
            findings.differ(file, lines.lineOf[0][0],
                            "the title (from " + std::to_string(x + 35) + "," + std::to_string(y) +
                                ", its baseline) lies off the 720 x 576 screen: the box shows "
                                "none of it");
    }
}

} // namespace

std::string findingLine(const SkinFinding &finding) {
    // A line of 0 drops the ":LINE" part, giving "FILE: warning: TEXT" or "FILE: error: TEXT".
    return finding.file + (finding.line ? ":" + std::to_string(finding.line) : std::string()) +
           (finding.refused ? ": error: " : ": warning: ") + finding.text;
}

int checkSkin(const eString &skinfile, const SkinValues &start, CheckedSkin &skin,
              std::vector<SkinFinding> &list) {
    // The list starts empty so that refused() at the end sees only this skin's findings.
    list.clear();
    Findings findings(list);
    eString dir, name;
    splitSkinPath(skinfile, dir, name);
    // A bad name is refused, but the check goes on so that the file's own faults are reported too.
    if (name.size() < 5 || name.compare(name.size() - 5, 5, ".skin") != 0 ||
        !fitsOneLine(name.c_str()))
        findings.refuse(skinfile, 0,
                        "the skin is never listed by the box: its name must end in \".skin\" "
                        "and hold no line break");
    if (!Fd(MenuApp::openSkinFile(skinfile)).valid()) {
        // EFBIG in errno, as the failed open leaves it, marks a file over skinFileLimit rather
        // than one that cannot be read at all.
        const bool large = errno == EFBIG;
        findings.refuse(skinfile, 0,
                        (large
                             ? "the skin is larger than " + std::to_string(skinFileLimit) + " bytes"
                             : std::string("cannot read the skin")) +
                            ": the box would show its fallback skin instead");
        // Without the file nothing else can be checked, so this is the only early return.
        return 1;
    }
    // The box derives the picture from the skin's name in its own folder.
    // A name without ".skin" has no picture of its own to speak of.
    skin.picturePath = (dir.empty() ? eString() : dir + "/") + pictureFor(name);
    if (!pictureFor(name).empty()) checkPicture(skin.picturePath, skin, findings);

    bool unset[4][6];
    // The unset flags and the line walk do not depend on `start`; only the last reading, made from
    // `start`, gives the values that are drawn and checked.
    unsetValues(skinfile, unset);
    const SkinLines lines = walkSkin(skinfile);
    skin.values = start;
    MenuApp::readSkin(skinfile, skin.values);
    for (int k = 0; k < 4; ++k)
        checkKeyLines(skinfile, lines, skin.values, unset, k, findings);
    checkValues(skinfile, lines, skin.values, unset, findings);

    // In the order of the files: the skin's lines, then what concerns a
    // file as a whole.
    std::stable_sort(list.begin(), list.end(), [](const SkinFinding &a, const SkinFinding &b) {
        return (a.line ? a.line : INT_MAX) < (b.line ? b.line : INT_MAX);
    });
    // Returns 1 when any finding is a refusal, whether it comes from the name, the picture or a
    // key.
    return findings.refused() ? 1 : 0;
}
