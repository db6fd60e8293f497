// What a program's or library's ELF headers say about running it: the CPU
// it is for, the loader it names and the libraries it needs. The file comes
// from an image, anyone's to make: every read is bounded, whatever the
// headers state.
#pragma once

#include <string>
#include <vector>

struct ElfFacts {
    bool elf = false; // starts with the ELF magic and names its class and byte order
    bool is64 = false, big = false;
    unsigned machine = 0;            // e_machine
    std::string interpreter;         // PT_INTERP: the loader, "" for a static program
    std::vector<std::string> needed; // DT_NEEDED, in the order the file names them
};

// At most this many libraries, and names of at most this many bytes: far
// more than a real program names.
constexpr size_t elfNeededMost = 256;
constexpr size_t elfNameMost = 4096;

// Reads the headers of the file open as `fd` into `facts`. True when it is
// an ELF file whose program headers, loader and library names all read;
// false when it is none (`facts.elf` false) or its headers are damaged.
bool readElfFacts(int fd, ElfFacts &facts);

// True for a program the box's CPU runs: 32-bit big-endian PowerPC.
bool forBoxCpu(const ElfFacts &facts);

// The CPU a file is for, as builders name it ("x86-64", "32-bit big-endian
// PowerPC").
std::string cpuName(const ElfFacts &facts);
