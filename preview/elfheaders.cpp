/*
 * Reads an ELF file's identification, program headers and dynamic table through ElfFile. Every
 * read goes through pread at an explicit offset and is refused for any range past the file's size.
 * readElfFacts checks the magic, class and byte order, then decodes the segment table. It takes
 * the loader name from the interpreter segment and passes the dynamic segment to readNeeded.
 * readNeeded gathers the offsets of the needed-library names and resolves them through the string
 * table's address. forBoxCpu and cpuName only read the finished facts.
 */
#include "elfheaders.h"

#include <algorithm>
#include <cstdint>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Values from the ELF standard: EM_PPC, then PT_LOAD, PT_DYNAMIC and PT_INTERP, then DT_NULL,
// DT_NEEDED, DT_STRTAB and DT_STRSZ.
const unsigned machinePowerPc = 20;
const uint32_t programLoad = 1, programDynamic = 2, programInterpreter = 3;
const uint64_t dynamicEnd = 0, dynamicNeeded = 1, dynamicStrings = 5, dynamicStringBytes = 10;
// Program headers and dynamic entries read at most: real files hold a
// dozen and a few dozen.
const uint64_t programHeadersMost = 256, dynamicBytesMost = 64 * 1024;

struct Segment {
    uint32_t type;
    uint64_t offset, address, bytes;
};

class ElfFile {
  public:
    ElfFile(int fd, uint64_t size, const ElfFacts &facts) : fd(fd), size(size), f(facts) {}

    bool read(uint64_t at, void *buf, uint64_t n) const {
        // Checking n against size - at only after at <= size keeps the sum from wrapping. A short
        // pread, such as from a file that shrank after fstat, counts as a failure.
        return at <= size && n <= size - at && pread(fd, buf, size_t(n), off_t(at)) == ssize_t(n);
    }

    uint64_t field(const unsigned char *p, size_t width) const {
        // For a width of 2, big-endian bytes 00 14 and little-endian bytes 14 00 both give 20.
        uint64_t v = 0;
        for (size_t i = 0; i < width; ++i)
            v = v << 8 | p[f.big ? i : width - 1 - i];
        return v;
    }

    // A word of the file's class: 4 bytes or 8.
    uint64_t word(const unsigned char *p) const { return field(p, f.is64 ? 8 : 4); }

    // The zero-ended string at `at`, within `most` bytes and the file.
    bool string(uint64_t at, uint64_t most, std::string &out) const {
        out.clear();
        char buf[256];
        // Reads in pieces of up to 256 bytes, each capped by what is left of `most` and of the
        // file. Reaching either limit before a zero byte fails, so an unterminated name is never
        // returned.
        while (out.size() < most) {
            uint64_t n = std::min<uint64_t>(sizeof buf, most - out.size());
            if (at < size) n = std::min(n, size - at);
            if (n == 0 || !read(at, buf, n)) return false;
            for (uint64_t i = 0; i < n; ++i) {
                if (buf[i] == '\0') return true;
                out += buf[i];
            }
            at += n;
        }
        return false;
    }

  private:
    int fd;
    uint64_t size;
    const ElfFacts &f;
};

// The file offset of the address `address` as the loaded segments place it.
bool fileOffset(const std::vector<Segment> &segments, uint64_t address, uint64_t &offset) {
    for (const Segment &s : segments)
        if (s.type == programLoad && address >= s.address && address - s.address < s.bytes) {
            offset = s.offset + (address - s.address);
            return true;
        }
    return false;
}

bool readNeeded(const ElfFile &file, const Segment &dynamic, const std::vector<Segment> &segments,
                ElfFacts &facts) {
    // Each entry is a tag word followed by a value word: 8 bytes in a 32-bit file and 16 in a
    // 64-bit one.
    const uint64_t entry = facts.is64 ? 16 : 8;
    if (dynamic.bytes > dynamicBytesMost) return false;
    std::vector<unsigned char> table(size_t(dynamic.bytes));
    if (!file.read(dynamic.offset, table.data(), table.size())) return false;
    std::vector<uint64_t> names;
    // Names are collected before they are resolved, because the string table's tag may come after
    // them. Without DT_STRSZ, elfNameMost bounds the table.
    uint64_t strings = 0, stringBytes = elfNameMost;
    bool haveStrings = false;
    for (uint64_t at = 0; at + entry <= table.size(); at += entry) {
        const uint64_t tag = file.word(&table[size_t(at)]);
        const uint64_t value = file.word(&table[size_t(at + entry / 2)]);
        if (tag == dynamicEnd) break;
        if (tag == dynamicNeeded) {
            // One name past the limit fails the whole read instead of being dropped.
            if (names.size() == elfNeededMost) return false;
            names.push_back(value);
        } else if (tag == dynamicStrings) {
            haveStrings = true;
            strings = value;
        } else if (tag == dynamicStringBytes) {
            stringBytes = value;
        }
    }
    // A table with no needed libraries requires no string table.
    if (names.empty()) return true;
    uint64_t stringsAt = 0;
    if (!haveStrings || !fileOffset(segments, strings, stringsAt)) return false;
    for (uint64_t name : names) {
        std::string text;
        // Each name must start inside the string table and end within both that table and
        // elfNameMost; an empty name fails.
        if (name >= stringBytes ||
            !file.string(stringsAt + name, std::min<uint64_t>(elfNameMost, stringBytes - name),
                         text) ||
            text.empty())
            return false;
        facts.needed.push_back(text);
    }
    return true;
}

} // namespace

bool readElfFacts(int fd, ElfFacts &facts) {
    // Reset first, so a false return leaves only what was read before the failure.
    facts = ElfFacts();
    struct stat st;
    unsigned char header[64];
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const uint64_t size = uint64_t(st.st_size);
    // 52 bytes is the size of a 32-bit header; a 64-bit header needs 64, which are read below.
    if (size < 52 || pread(fd, header, 52, 0) != 52 || header[0] != 0x7f || header[1] != 'E' ||
        header[2] != 'L' || header[3] != 'F' || (header[4] != 1 && header[4] != 2) ||
        (header[5] != 1 && header[5] != 2))
        return false;
    facts.elf = true;
    facts.is64 = header[4] == 2;
    facts.big = header[5] == 2;
    ElfFile file(fd, size, facts);
    if (facts.is64 && !file.read(0, header, 64)) return false;
    facts.machine = unsigned(file.field(header + 18, 2));
    // e_phoff is at 28 or 32, e_phentsize at 42 or 54, and e_phnum at 44 or 56, for 32-bit and
    // 64-bit files.
    const uint64_t tableAt = file.word(header + (facts.is64 ? 32 : 28));
    const uint64_t entryBytes = file.field(header + (facts.is64 ? 54 : 42), 2);
    const uint64_t count = file.field(header + (facts.is64 ? 56 : 44), 2);
    const uint64_t needs = facts.is64 ? 56 : 32;
    // Each entry must hold at least the fields read: 32 bytes in a 32-bit file, 56 in a 64-bit
    // one. Larger entries are allowed and are stepped over by entryBytes.
    if (count > programHeadersMost || (count > 0 && entryBytes < needs)) return false;

    std::vector<Segment> segments;
    unsigned char p[56];
    for (uint64_t i = 0; i < count; ++i) {
        if (!file.read(tableAt + i * entryBytes, p, needs)) return false;
        Segment s;
        s.type = uint32_t(file.field(p, 4));
        if (facts.is64) {
            s.offset = file.field(p + 8, 8);
            s.address = file.field(p + 16, 8);
            s.bytes = file.field(p + 32, 8);
        } else {
            s.offset = file.field(p + 4, 4);
            s.address = file.field(p + 8, 4);
            s.bytes = file.field(p + 16, 4);
        }
        segments.push_back(s);
    }
    bool dynamic = false;
    for (const Segment &s : segments) {
        // A second interpreter segment, an unreadable name or an empty name fails the whole read.
        if (s.type == programInterpreter &&
            (!facts.interpreter.empty() ||
             !file.string(s.offset, std::min<uint64_t>(s.bytes, elfNameMost), facts.interpreter) ||
             facts.interpreter.empty()))
            return false;
        // Only one dynamic segment is accepted.
        if (s.type == programDynamic && (dynamic || !readNeeded(file, s, segments, facts)))
            return false;
        if (s.type == programDynamic) dynamic = true;
    }
    return true;
}

bool forBoxCpu(const ElfFacts &facts) {
    // A file that is not ELF gives false, since its fields were never set.
    return facts.elf && !facts.is64 && facts.big && facts.machine == machinePowerPc;
}

std::string cpuName(const ElfFacts &facts) {
    // Machines 3, 62 and 183 state their own width. Any other machine takes its width and byte
    // order from the header: machine 20, 32-bit and big-endian, gives "32-bit big-endian PowerPC",
    // and an unknown 99 ends in "CPU number 99".
    const std::string bits = facts.is64 ? "64-bit " : "32-bit ";
    const std::string order = facts.big ? "big-endian " : "little-endian ";
    switch (facts.machine) {
    case 3:
        return "x86 (32-bit)";
    case 62:
        return "x86-64";
    case 40:
        return bits + order + "ARM";
    case 183:
        return "64-bit ARM (AArch64)";
    case 8:
        return bits + order + "MIPS";
    case machinePowerPc:
    case 21:
        return bits + order + "PowerPC";
    default:
        return bits + order + "CPU number " + std::to_string(facts.machine);
    }
}
