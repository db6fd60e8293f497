/*
 * Finds where an image file's cramfs and squashfs superblocks lie, reads the sizes they state, and
 * turns that into fault and warning sentences. readImageLayout fills an ImageLayout from the open
 * file: it looks for the cramfs superblock within that part's room and for squashfs at its fixed
 * offset, scanning 4-byte steps only when squashfs is not there. describeLayout then works only
 * from that struct. field reads numbers in either byte order for both readers, and groupedNumber
 * formats every size in the sentences.
 */
#include "imagelayout.h"

#include "imagefile.h"

#include <cstdint>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const uint32_t squashfsMagic = 0x73717368; // "hsqs" as a little-endian number

// Reads `width` bytes at `at` as an unsigned number; `big` makes the first byte the most
// significant. Bytes 01 02 give 0x0102 big and 0x0201 little.
uint64_t field(const unsigned char *bytes, size_t at, size_t width, bool big) {
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i)
        v = (v << 8) | bytes[big ? at + i : at + width - 1 - i];
    return v;
}

// The squashfs superblock at `at`, when there is one: its byte order from
// the magic number, the version and the bytes it says the part uses.
bool readSquashfs(int fd, long long at, PartLayout &part) {
    // 96 bytes covers the furthest field read, the version 3 size at offsets 63 to 70.
    unsigned char sb[96];
    // A file ending before the superblock counts as no squashfs, and `part` stays untouched.
    if (pread(fd, sb, sizeof sb, at) != ssize_t(sizeof sb)) return false;
    bool big;
    // The order in which the magic matches decides how every later field is read.
    if (field(sb, 0, 4, false) == squashfsMagic)
        big = false;
    else if (field(sb, 0, 4, true) == squashfsMagic)
        big = true;
    else
        return false;
    part.found = true;
    part.at = at;
    part.bigEndian = big;
    part.major = int(field(sb, 28, 2, big));
    // Where the bytes used are kept moved between the format's versions.
    if (part.major >= 4)
        part.stated = (long long)field(sb, 40, 8, big);
    else if (part.major == 3)
        part.stated = (long long)field(sb, 63, 8, big);
    else
        part.stated = (long long)field(sb, 8, 4, big);
    return true;
}

// The first squashfs magic number at a 4-byte step in [0, end), read in
// chunks: both tools align their output, so a part laid down anywhere but
// at its fixed place starts on such a step.
long long findSquashfsMagic(int fd, long long end) {
    static const size_t chunk = 64 * 1024;
    std::vector<unsigned char> buf(chunk);
    // The chunk is a multiple of 4, so steps stay aligned from one chunk to the next.
    for (long long at = 0; at < end; at += chunk) {
        ssize_t got = pread(fd, buf.data(), chunk, at);
        if (got <= 0) break;
        // Stops at the last whole 4-byte word, so a short final read is never overrun.
        for (ssize_t i = 0; i + 4 <= got; i += 4) {
            uint32_t le = uint32_t(field(buf.data(), size_t(i), 4, false));
            // The byte-swapped comparison also catches big-endian parts; the result is a file
            // offset.
            if (le == squashfsMagic || __builtin_bswap32(le) == squashfsMagic) return at + i;
        }
    }
    return -1;
}

std::string inBytes(long long bytes) {
    return groupedNumber(bytes) + " bytes";
}

} // namespace

// For 1234567 the digits number 7, so a comma goes before i=1 and i=4 (6 and 3 digits left),
// giving "1,234,567"; the sign is added after grouping.
std::string groupedNumber(long long n) {
    std::string digits = std::to_string(n < 0 ? -n : n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return n < 0 ? "-" + out : out;
}

bool readImageLayout(int fd, ImageLayout &layout) {
    // Resets the struct so that nothing from an earlier call is left behind.
    layout = ImageLayout();
    struct stat st;
    // Folders and devices give false, as does a failed fstat.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    layout.fileBytes = st.st_size;
    using namespace imagefile;

    // Limits the cramfs search to the file when the file is shorter than the cramfs room.
    long long cramfsRoom = layout.fileBytes < cramfsSize ? layout.fileBytes : cramfsSize;
    unsigned char sb[32];
    bool big = false;
    long long at = findCramfsSuperblock(fd, cramfsOffset, cramfsRoom, sb, sizeof sb, big);
    if (at >= 0) {
        layout.cramfs.found = true;
        // The search returns an offset counted from cramfsOffset.
        layout.cramfs.at = cramfsOffset + at;
        layout.cramfs.bigEndian = big;
        // The cramfs size is the 4-byte field at offset 4, read in the byte order that was found.
        layout.cramfs.stated = (long long)field(sb, 4, 4, big);
    }
    // The scan runs only when squashfs is missing from its place; otherwise squashfsElsewhere
    // stays -1.
    if (!readSquashfs(fd, squashfsOffset, layout.squashfs)) {
        long long end = squashfsOffset + squashfsSize;
        layout.squashfsElsewhere =
            findSquashfsMagic(fd, end < layout.fileBytes ? end : layout.fileBytes);
    }
    return true;
}

void describeLayout(const ImageLayout &layout, std::vector<std::string> &faults,
                    std::vector<std::string> &warnings) {
    using namespace imagefile;
    const PartLayout &c = layout.cramfs, &s = layout.squashfs;
    // The parts the other way round: no padding would mend that.
    if (!c.found && !s.found && layout.squashfsElsewhere == 0) {
        faults.push_back("the parts are in the wrong order: the file starts with the squashfs "
                         "part, where the cramfs part belongs; put the cramfs part first, "
                         "padded to " +
                         inBytes(cramfsSize) +
                         ", then the squashfs part (imgpack CRAMFS_DIR SQUASHFS_DIR OUT.IMG)");
        return;
    }
    if (!c.found) {
        faults.push_back("no cramfs file system at byte 0 (or 512): the first part must be one");
    } else {
        // A part too big for its room gets only that fault, not also the fault about the file's
        // length.
        if (c.stated > cramfsSize)
            faults.push_back("the cramfs part is " + inBytes(c.stated) + ", " +
                             inBytes(c.stated - cramfsSize) + " more than its room of " +
                             inBytes(cramfsSize));
        else if (c.stated > layout.fileBytes)
            faults.push_back("the cramfs part states " + inBytes(c.stated) +
                             ", but the file holds only " + inBytes(layout.fileBytes));
        if (!c.bigEndian)
            warnings.push_back("the cramfs part is little-endian: the installer unpacks it, but "
                               "the box's kernel reads only big-endian cramfs (mkfs.cramfs -N "
                               "big, imgpack --big-endian)");
    }
    // Past this point the size checks need the squashfs superblock. A squashfs found elsewhere
    // means the cramfs part was not padded to its room.
    if (!s.found) {
        if (layout.squashfsElsewhere >= 0)
            faults.push_back("the squashfs part starts at byte " +
                             groupedNumber(layout.squashfsElsewhere) + ", not at byte " +
                             groupedNumber(squashfsOffset) +
                             ": the cramfs part must be padded to " + inBytes(cramfsSize) +
                             " (imgpack does that)");
        else
            faults.push_back("no squashfs file system at byte " + groupedNumber(squashfsOffset));
        return;
    }
    long long squashfsBytesInFile = layout.fileBytes - squashfsOffset;
    // The checks run in this order: the room first, then the bytes the file holds from the fixed
    // offset, then a size that is missing or not positive. Faults are appended; the vectors are
    // never cleared.
    if (s.stated > squashfsSize)
        faults.push_back("the squashfs part is " + inBytes(s.stated) + ", " +
                         inBytes(s.stated - squashfsSize) + " more than its room of " +
                         inBytes(squashfsSize));
    else if (s.stated > squashfsBytesInFile)
        faults.push_back("the squashfs part states " + inBytes(s.stated) +
                         ", but the file holds only " + inBytes(squashfsBytesInFile) + " of it");
    else if (s.stated <= 0)
        faults.push_back("the squashfs part states no size");
}
