#include "imagefile.h"

#include "mediumfile.h"

#include <cstdint>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads a field of a superblock in the byte order its magic number showed.
struct Fields {
    const unsigned char *bytes;
    bool big;

    uint64_t get(size_t at, size_t width) const {
        uint64_t v = 0;
        for (size_t i = 0; i < width; ++i) {
            size_t byte = big ? at + i : at + width - 1 - i;
            v = (v << 8) | bytes[byte];
        }
        return v;
    }
};

bool readAt(int fd, long long offset, unsigned char *buf, size_t n) {
    return pread(fd, buf, n, offset) == ssize_t(n);
}

// Whether the magic number stands at the start, in which byte order.
bool magicAt(const unsigned char *bytes, uint32_t magic, bool &big) {
    Fields le{bytes, false}, be{bytes, true};
    if (le.get(0, 4) == magic) {
        big = false;
        return true;
    }
    if (be.get(0, 4) == magic) {
        big = true;
        return true;
    }
    return false;
}

bool cramfsFits(const ImagePart &part) {
    // Wherever the superblock lies, the stated size counts from the start.
    unsigned char sb[32];
    bool big = false;
    const long long room = part.bytes;
    if (findCramfsSuperblock(part.fd, part.offset, room, sb, sizeof sb, big) < 0) return false;
    Fields f{sb, big};
    uint64_t size = f.get(4, 4);
    // The older layout (no second-version fsid flag) states no size: 0.
    const uint64_t fsidVersion2 = 1;
    if (!(f.get(8, 4) & fsidVersion2)) return size <= uint64_t(room);
    return size > 0 && size <= uint64_t(room);
}

bool squashfsFits(const ImagePart &part) {
    unsigned char sb[96];
    bool big;
    const long long room = part.bytes;
    if (room < (long long)sizeof sb || !readAt(part.fd, part.offset, sb, sizeof sb) ||
        !magicAt(sb, 0x73717368, big))
        return false;
    Fields f{sb, big};
    // Where the superblock keeps the bytes used moved between versions.
    uint64_t major = f.get(28, 2);
    uint64_t used;
    if (major >= 4)
        used = f.get(40, 8);
    else if (major == 3)
        used = f.get(63, 8);
    else
        used = f.get(8, 4);
    return used > 0 && used <= uint64_t(room);
}

long long clampRoom(long long fileSize, long long offset, long long size) {
    long long left = fileSize - offset;
    if (left < 0) return 0;
    return left < size ? left : size;
}

} // namespace

long long findCramfsSuperblock(int fd, long long partOffset, long long room, unsigned char *sb,
                               size_t n, bool &big) {
    if (n < 32) return -1;
    for (long long at : {0LL, 512LL}) {
        if (at + (long long)n <= room && readAt(fd, partOffset + at, sb, n) &&
            magicAt(sb, 0x28cd3d45, big) && memcmp(sb + 16, "Compressed ROMFS", 16) == 0)
            return at;
    }
    return -1;
}

bool imageParts(int fd, ImagePart &cramfs, ImagePart &squashfs) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    using namespace imagefile;
    cramfs = {fd, cramfsOffset, clampRoom(st.st_size, cramfsOffset, cramfsSize)};
    squashfs = {fd, squashfsOffset, clampRoom(st.st_size, squashfsOffset, squashfsSize)};
    return true;
}

bool isImageFile(const ImagePart &cramfs, const ImagePart &squashfs) {
    return cramfsFits(cramfs) && squashfsFits(squashfs);
}

bool isImageFile(int fd) {
    ImagePart cramfs, squashfs;
    return imageParts(fd, cramfs, squashfs) && isImageFile(cramfs, squashfs);
}

bool isImageFile(const eString &path) {
    // The file comes from the medium: a named pipe there would hold the host.
    int fd = openRegularFile(path.c_str());
    if (fd < 0) return false;
    bool ok = isImageFile(fd);
    close(fd);
    return ok;
}
