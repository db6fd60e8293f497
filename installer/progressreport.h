// What the installer's progress stream says: imgunpack --progress writes
// "unpacked DONE TOTAL" as it goes and ends with "installed" or
// "failed REASON". The stream is read as untrusted text: any line may be
// missing, repeated, cut short or made up.
#pragma once

#include <cstddef>
#include <string>

// The longest reason kept: two lines on the TV, whatever the line held.
constexpr size_t progressReasonLimit = 200;

struct InstallReport {
    enum Outcome { running, installed, failed };
    unsigned long long done = 0, total = 0;
    Outcome outcome = running;
    // Printable characters only, at most progressReasonLimit bytes.
    std::string reason;
};

// Takes one line (without its line feed) into `report`; lines it does not
// know change nothing.
void readProgressLine(const char *line, size_t length, InstallReport &report);

// 0 to 100: how much of the data is unpacked; all once installed.
int progressPercent(const InstallReport &report);
