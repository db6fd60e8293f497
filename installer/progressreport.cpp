#include "progressreport.h"

#include <cstring>

namespace {

// A decimal number of up to 19 digits (no sign, no spaces): it always fits,
// and nothing longer is a byte count of an image.
bool number(const char *&at, const char *end, unsigned long long &value) {
    const char *start = at;
    value = 0;
    while (at < end && *at >= '0' && *at <= '9') {
        if (at - start == 19) return false;
        value = value * 10 + unsigned(*at++ - '0');
    }
    return at > start;
}

bool startsWith(const char *line, size_t length, const char *word) {
    const size_t n = strlen(word);
    return length >= n && memcmp(line, word, n) == 0;
}

// The reason as text safe to draw and print: control bytes (a terminal's
// escapes, a zero byte) become spaces, and it is cut at the limit without
// splitting a UTF-8 sequence.
std::string printable(const char *text, size_t length) {
    if (length > progressReasonLimit) {
        length = progressReasonLimit;
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    }
    std::string out(text, length);
    for (char &c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return out;
}

} // namespace

void readProgressLine(const char *line, size_t length, InstallReport &report) {
    const char *end = line + length;
    if (startsWith(line, length, "unpacked ")) {
        const char *at = line + 9;
        unsigned long long done, total;
        if (!number(at, end, done) || at == end || *at++ != ' ' || !number(at, end, total) ||
            at != end || done > total)
            return;
        report.done = done;
        report.total = total;
    } else if (length == 9 && startsWith(line, length, "installed")) {
        report.outcome = InstallReport::installed;
        report.reason.clear();
    } else if (startsWith(line, length, "failed ")) {
        report.outcome = InstallReport::failed;
        report.reason = printable(line + 7, length - 7);
    }
}

int progressPercent(const InstallReport &report) {
    if (report.outcome == InstallReport::installed) return 100;
    if (report.total == 0) return 0;
    // done <= total; a product that would overflow is left to a count that
    // is huge anyway, where dividing the total first loses nothing seen.
    const unsigned long long percent = report.done <= ~0ULL / 100
                                           ? report.done * 100 / report.total
                                           : report.done / (report.total / 100);
    return percent > 100 ? 100 : int(percent);
}
