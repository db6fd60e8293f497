// The setup window's mount-table reader. The input's first line is the
// mount point asked for, the rest is the table. The answer must be what a
// plain reading of the table gives: some line whose device, mount point and
// type (blank-separated, within the box's field sizes) name that mount
// point; and a short, well-formed line for the mount point appended to any
// table must be found.
#include "fuzzfile.h"
#include "ismounted.h"
#include "textlines.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The first three blank-separated fields of a line that ends at its first
// zero byte, as the kernel's table never holds one.
std::vector<std::string> firstFields(std::string line) {
    line = line.substr(0, line.find('\0'));
    std::vector<std::string> fields;
    size_t at = 0;
    while (fields.size() < 3) {
        at = line.find_first_not_of(' ', at);
        if (at == std::string::npos) at = line.size();
        size_t end = line.find(' ', at);
        if (end == std::string::npos) end = line.size();
        fields.push_back(line.substr(at, end - at));
        at = end;
    }
    return fields;
}

int expected(const std::string &table, const std::string &mountPoint) {
    size_t at = 0;
    while (at < table.size() && at < textFileLimit) {
        size_t end = table.find('\n', at);
        if (end == std::string::npos) end = table.size();
        std::string line = table.substr(at, end - at);
        at = end + 1;
        // Beyond the line limit the rest of a line is skipped, as the reader
        // does, and the file limit ends the table.
        line = line.substr(0, textLineLimit);
        std::vector<std::string> f = firstFields(line);
        if (f[0].size() <= 111 && f[1].size() <= 111 && f[2].size() <= 31 && f[1] == mountPoint)
            return 1;
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string input(reinterpret_cast<const char *>(data), size);
    size_t newline = input.find('\n');
    std::string mountPoint = input.substr(0, newline);
    std::string table = newline == std::string::npos ? "" : input.substr(newline + 1);

    const char *path = inputFile(reinterpret_cast<const uint8_t *>(table.data()), table.size());
    if (mountTableLists(path, mountPoint) != expected(table, mountPoint)) abort();

    bool wellFormed = !mountPoint.empty() && mountPoint.size() <= 111 &&
                      mountPoint.find_first_of(std::string(" \0\n", 3)) == std::string::npos;
    if (wellFormed && table.size() < 65536) {
        std::string more = table + "\n/dev/sda1 " + mountPoint + " vfat rw 0 0\n";
        const char *with = inputFile(reinterpret_cast<const uint8_t *>(more.data()), more.size());
        if (mountTableLists(with, mountPoint) != 1) abort();
    }
    return 0;
}
