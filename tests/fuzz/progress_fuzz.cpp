// The progress program's reading of its input: any bytes, split into lines
// as its line reader splits them, leave a report that can be drawn (a
// percentage within 0 to 100, done never past the total, a printable reason
// within its limit).
#include "progressreport.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    InstallReport report;
    const char *at = reinterpret_cast<const char *>(data), *end = at + size;
    while (at < end) {
        const char *feed = static_cast<const char *>(memchr(at, '\n', size_t(end - at)));
        const char *lineEnd = feed ? feed : end;
        readProgressLine(at, size_t(lineEnd - at), report);
        const int percent = progressPercent(report);
        if (percent < 0 || percent > 100 || report.done > report.total) abort();
        if (report.reason.size() > progressReasonLimit) abort();
        for (char c : report.reason)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) abort();
        if (report.outcome != InstallReport::failed && !report.reason.empty()) abort();
        at = lineEnd + 1;
    }
    return 0;
}
