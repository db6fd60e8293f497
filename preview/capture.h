// Output that the boot menu's code writes on its own (its log lines, the
// PNG library's messages), kept from a tool's output so that the tool can
// say it in its own words.
#pragma once

#include <string>

class CapturedOutput {
  public:
    // From now until destruction, what goes to `fd` goes to a file in memory.
    explicit CapturedOutput(int fd);
    ~CapturedOutput();
    CapturedOutput(const CapturedOutput &) = delete;
    CapturedOutput &operator=(const CapturedOutput &) = delete;

    // What was written so far (at most 64 KiB of it).
    std::string text();

  private:
    int fd;
    int kept = -1;
    int file = -1;
};
