/*
 * Builds a minimal ELF file as a string, holding only headers and no code. The layout is a file
 * header, one to three program headers, the loader's name, a block of library names and a dynamic
 * table. bytes lays out the tail first to learn its offsets, then writes the header and the
 * program headers into the zeroed front through Writer. Writer stores numbers in the chosen byte
 * order and grows the string as needed. Each segment sits in memory at its file offset plus a
 * fixed base.
 */
#include "elfmaker.h"

#include <cstdint>

namespace elfmaker {

namespace {

struct Writer {
    std::string out;
    bool big;
    // Writes the low width bytes of v starting at at. put(0, 0x1234, 2) gives 12 34 when big and
    // 34 12 otherwise.
    void put(size_t at, uint64_t v, size_t width) {
        if (out.size() < at + width) out.resize(at + width, '\0');
        for (size_t i = 0; i < width; ++i)
            out[at + i] = char(v >> (8 * (big ? width - 1 - i : i)));
    }
};

} // namespace

std::string bytes(const Program &p) {
    const size_t word = p.is64 ? 8 : 4, header = p.is64 ? 64 : 52, entry = p.is64 ? 56 : 32;
    const uint64_t base = 0x10000000;
    const bool dynamic = !p.needed.empty();
    // One loadable segment, plus one for the loader's name and one for the dynamic table when each
    // is present.
    const size_t segments = 1 + !p.interpreter.empty() + dynamic;
    Writer w{std::string(), p.big};
    // The loader's name, the library names and the dynamic table follow the
    // program headers.
    size_t at = header + segments * entry;
    const size_t interpAt = at;
    w.out.resize(at);
    // The name is written even when empty, as a single zero byte.
    w.out += p.interpreter + '\0';
    const size_t stringsAt = w.out.size();
    std::vector<size_t> names;
    // The string block begins with a zero byte, so library names start at offset 1.
    w.out += '\0';
    for (const std::string &n : p.needed) {
        names.push_back(w.out.size() - stringsAt);
        w.out += n + '\0';
    }
    const size_t stringBytes = w.out.size() - stringsAt;
    // Pads to a multiple of 8 so the table is aligned for either word size, for example 182 bytes
    // to 184.
    w.out.resize((w.out.size() + 7) / 8 * 8, '\0');
    const size_t dynamicAt = w.out.size();
    size_t d = dynamicAt;
    auto tag = [&](uint64_t t, uint64_t v) {
        w.put(d, t, word);
        w.put(d + word, v, word);
        d += 2 * word;
    };
    // Each needed name becomes a tag-1 entry with its offset in the string block. Then come the
    // block's memory address and its size, and a zero tag ends the table.
    if (dynamic) {
        for (size_t n : names)
            tag(1, n);
        tag(5, base + stringsAt);
        tag(10, stringBytes);
        tag(0, 0);
    }
    // The loadable segment spans the whole file, from offset 0 to here.
    const size_t end = w.out.size();

    w.out.replace(0, 4,
                  "\x7f"
                  "ELF");
    // The identification bytes: class, byte order and version.
    w.put(4, p.is64 ? 2 : 1, 1);
    w.put(5, p.big ? 2 : 1, 1);
    w.put(6, 1, 1);
    // Then the file type, the machine and the version again.
    w.put(16, 2, 2); // an executable
    w.put(18, p.machine, 2);
    w.put(20, 1, 4);
    w.put(p.is64 ? 32 : 28, header, word); // program headers at
    w.put(p.is64 ? 52 : 40, header, 2);    // the header's size
    w.put(p.is64 ? 54 : 42, entry, 2);     // a program header's size
    w.put(p.is64 ? 56 : 44, segments, 2);
    auto segment = [&](size_t i, uint32_t type, uint64_t offset, uint64_t bytes) {
        const size_t s = header + i * entry;
        w.put(s, type, 4);
        if (p.is64) {
            w.put(s + 8, offset, 8);
            w.put(s + 16, base + offset, 8);
            w.put(s + 32, bytes, 8);
            w.put(s + 40, bytes, 8);
        } else {
            w.put(s + 4, offset, 4);
            w.put(s + 8, base + offset, 4);
            w.put(s + 16, bytes, 4);
            w.put(s + 20, bytes, 4);
        }
    };
    size_t i = 0;
    segment(i++, 1, 0, end);
    if (!p.interpreter.empty()) segment(i++, 3, interpAt, p.interpreter.size() + 1);
    if (dynamic) segment(i++, 2, dynamicAt, d - dynamicAt);
    return w.out;
}

} // namespace elfmaker
