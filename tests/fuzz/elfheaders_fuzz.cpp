// The ELF headers of an image's programs, as imgcheck reads them. Reading
// must end on every input within its bounds, and what it gives must be what
// a loader could use: names that are names, no more of them than the bound.
#include "elfheaders.h"
#include "fuzzfile.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

void checkName(const std::string &name) {
    if (name.empty() || name.size() > elfNameMost || name.find('\0') != std::string::npos) abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int fd = open(inputFile(data, size), O_RDONLY | O_CLOEXEC);
    if (fd < 0) abort();
    ElfFacts facts;
    const bool read = readElfFacts(fd, facts);
    close(fd);
    if (read && !facts.elf) abort();
    if (forBoxCpu(facts) && !facts.elf) abort();
    if (facts.needed.size() > elfNeededMost) abort();
    if (!read) return 0;
    if (!facts.interpreter.empty()) checkName(facts.interpreter);
    for (const std::string &name : facts.needed)
        checkName(name);
    if (cpuName(facts).empty()) abort();
    return 0;
}
