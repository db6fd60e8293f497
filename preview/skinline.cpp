/*
 * Explains skin lines that the box reads only in part or skips. afterNumbers retraces the box's
 * scan of a key's numbers, and shortLineHint and hasMoreNumbers look at what stands where that
 * scan stopped. meantKey matches a skipped line against the keys' names while forgiving a
 * byte-order mark, leading blanks, capitals and "_" for "-", and reports which of these hid it.
 * Messages quote lines through quoteLine and suggest the key's pattern.
 */
#include "skinline.h"

#include <cctype>
#include <cstdio>
#include <cstring>

// Each key's name, how many numbers it takes, and the names of those numbers in order; fields past
// the count are left null.
const SkinKey skinKeys[4] = {
    {"first-line", 6, {"x", "y", "size", "red", "green", "blue"}},
    {"menu-size", 4, {"x", "y", "width", "height"}},
    {"string-color", 3, {"red", "green", "blue"}},
    {"select-color", 3, {"red", "green", "blue"}},
};

namespace {

// Only space and tab count here, unlike isspace, which also takes '\r' and '\n'.
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The key's line as it should be written: "menu-size=x,y,width,height".
std::string pattern(const SkinKey &key) {
    std::string out = std::string(key.name) + "=";
    for (int i = 0; i < key.count; ++i)
        out += std::string(i ? "," : "") + key.fields[i];
    return out;
}

// Takes at most 12 characters, stopping at the end or at a '\r' so that a CRLF line's ending is
// not quoted.
std::string excerpt(const char *text) {
    std::string out;
    for (; *text && *text != '\r' && out.size() < 12; ++text)
        out += *text;
    return quoteLine(out.c_str());
}

// What stands where number `index` should begin, at `p`.
std::string numberHint(const char *p, const SkinKey &key, int index) {
    const std::string field = key.fields[index];
    while (isspace((unsigned char)*p))
        ++p;
    if (!*p) return "the line ends where the " + field + " should come; write " + pattern(key);
    // A sign counts only with a digit right after it, which is how afterNumbers reads one.
    if ((*p == '+' || *p == '-') && !isdigit((unsigned char)p[1]))
        return "a sign with no number after it where the " + field + " should be";
    return "\"" + excerpt(p) + "\" stands where the " + field +
           " should be: numbers are whole decimal numbers";
}

// Past the "=" and the first `scanned` numbers (each: blanks, a sign,
// digits; a comma before all but the first), as the box read them.
const char *afterNumbers(const char *line, const SkinKey &key, int scanned) {
    // The line must start with the key's name and "=", which this skips without checking.
    const char *p = line + strlen(key.name) + 1;
    for (int i = 0; i < scanned; ++i) {
        // The character before each later number is skipped unread; it is the comma, because the
        // box scanned that number.
        if (i > 0) ++p;
        while (isspace((unsigned char)*p))
            ++p;
        if (*p == '+' || *p == '-') ++p;
        while (isdigit((unsigned char)*p))
            ++p;
    }
    return p;
}

} // namespace

bool hasMoreNumbers(const char *line, const SkinKey &key) {
    // More numbers follow only if a comma comes right after the last one, then optional blanks and
    // a sign, then a digit: "string-color=1,2,3,4" is true, while "string-color=1,2,3," and
    // "string-color=1,2,3 ,4" are false.
    const char *p = afterNumbers(line, key, key.count);
    if (*p++ != ',') return false;
    while (isspace((unsigned char)*p))
        ++p;
    if (*p == '+' || *p == '-') ++p;
    return isdigit((unsigned char)*p);
}

std::string quoteLine(const char *line) {
    std::string out;
    for (const unsigned char *p = (const unsigned char *)line; *p; ++p) {
        // The limit counts output characters, so each escaped byte uses four of the 60.
        if (out.size() >= 60) {
            out += "...";
            break;
        }
        if (*p < 0x20 || *p >= 0x7F) {
            char code[5];
            // code holds the four characters of \xNN and the terminating null.
            snprintf(code, sizeof code, "\\x%02X", *p);
            out += code;
        } else {
            out += char(*p);
        }
    }
    return out;
}

std::string shortLineHint(const char *line, const SkinKey &key, int scanned) {
    const char *p = line + strlen(key.name);
    if (*p != '=') {
        const char *q = p;
        while (isBlank(*q))
            ++q;
        if (*q == '=')
            return "a blank between the key and \"=\" makes the box read nothing of the line; "
                   "write " +
                   pattern(key);
        return "\"=\" must follow the key directly; write " + pattern(key);
    }
    p = afterNumbers(line, key, scanned);
    // With no number read, the fault lies at the first number; otherwise `before` names the last
    // number that was read.
    if (scanned == 0) return numberHint(p, key, 0);
    const std::string before = key.fields[scanned - 1];
    // A comma right after the last number read means the next number is the one that failed to
    // scan.
    if (*p == ',') return numberHint(p + 1, key, scanned);
    const char *q = p;
    while (isBlank(*q))
        ++q;
    // A '\r' counts as the end, so a CRLF line reads as ending here.
    if (!*q || *q == '\r') return "the line ends after the " + before + "; write " + pattern(key);
    if (*q == ',')
        return "a blank before the comma after the " + before +
               " ends the box's reading; put the comma right after the number";
    // For example, "menu-size=10.5,..." stops at ".", so the x gets the decimal-point hint.
    if (*p == '.' && isdigit((unsigned char)p[1]))
        return "the " + before + " has a decimal point: numbers are whole numbers";
    return "\"" + excerpt(p) + "\" follows the " + before +
           " where a comma should: separate the numbers with commas";
}

int meantKey(const char *line, bool firstLine, std::string &hint) {
    std::string why;
    const char *p = line;
    // A byte-order mark can only stand on the first line; it is stepped over so that the key
    // behind it can still be matched.
    if (firstLine && strncmp(p, "\xEF\xBB\xBF", 3) == 0) {
        why = "the file begins with a byte-order mark (bytes EF BB BF), which hides the key: save "
              "the file as plain text without one";
        p += 3;
    }
    bool blanks = false;
    while (isBlank(*p)) {
        blanks = true;
        ++p;
    }
    for (int k = 0; k < 4; ++k) {
        const SkinKey &key = skinKeys[k];
        const size_t length = strlen(key.name);
        bool capitals = false, underscore = false, same = true;
        // The comparison stops at the first character that is not equal, not "_" for "-", and not
        // a capital of the wanted letter; the line's terminating null never matches, so the scan
        // ends there.
        for (size_t i = 0; i < length && same; ++i) {
            const char c = p[i], want = key.name[i];
            if (c == want) continue;
            if (want == '-' && c == '_')
                underscore = true;
            else if (c && tolower((unsigned char)c) == want)
                capitals = true;
            else
                same = false;
        }
        if (!same) continue;
        // Written as the box reads it: no line the box skips.
        if (p == line && !capitals && !underscore) return -1;
        auto add = [&why](const char *text) {
            why += (why.empty() ? "" : "; ") + std::string(text);
        };
        if (blanks) add("blanks before the key hide it: begin the line with the key");
        if (capitals) add("the box knows its keys in lower case only");
        if (underscore) add("the key is written with \"-\", not \"_\"");
        // The first key that matches wins, and `why` already holds any byte-order-mark reason
        // ahead of the others.
        hint = why + "; write " + pattern(key);
        return k;
    }
    return -1;
}
