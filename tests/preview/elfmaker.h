// Small ELF files made in the tests: just the headers a loader reads (the
// program headers, the loader's name, the libraries needed), no code.
#pragma once

#include <string>
#include <vector>

namespace elfmaker {

struct Program {
    bool is64 = false, big = true;
    unsigned machine = 20; // PowerPC
    std::string interpreter;
    std::vector<std::string> needed;
};

std::string bytes(const Program &p);

} // namespace elfmaker
