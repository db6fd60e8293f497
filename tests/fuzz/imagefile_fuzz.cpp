// The image-file check of the installation. The input's first byte says
// where it is cut in two: the first piece is laid at the start of the file
// (the cramfs part), the second at the squashfs part's offset, and the file
// ends right after it. The check must never accept a file unless both
// superblocks carry their magic numbers, and must not crash on any other;
// the parts' tree readers must end on every input, and never call safe what
// holds a name that is no name of one entry. What the medium is asked to
// hold is only ever a kind of node and permission bits, and a compressor is
// named only by a squashfs superblock. A cramfs part whose bytes disagree
// with the checksum it states is never read; so that the readers behind
// that check are fuzzed too, the part is then given its right checksum and
// read again.
#include "fuzzfile.h"
#include "imagecontents.h"
#include "imagefile.h"
#include "mediumprobe.h"
#include "realimage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

bool magicAt(const std::string &bytes, size_t at, uint32_t magic) {
    if (bytes.size() < at + 4) return false;
    uint32_t le = 0, be = 0;
    for (int i = 0; i < 4; ++i) {
        le |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
        be = (be << 8) | uint8_t(bytes[at + i]);
    }
    return le == magic || be == magic;
}

uint32_t fieldAt(const std::string &bytes, size_t at, bool big) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(uint8_t(bytes[at + i])) << (big ? 24 - 8 * i : 8 * i);
    return v;
}

// Whether the cramfs part's bytes agree with the checksum its superblock
// states (true when it states none): reckoned here on its own.
bool checksumHolds(const std::string &part) {
    for (size_t at : {size_t(0), size_t(512)}) {
        if (part.size() < at + 76 || !magicAt(part, at, 0x28cd3d45) ||
            part.compare(at + 16, 16, "Compressed ROMFS") != 0)
            continue;
        const bool big = uint8_t(part[at]) == 0x28;
        if (!(fieldAt(part, at + 8, big) & 1)) return true;
        const uint32_t size = fieldAt(part, at + 4, big);
        if (size < at + 76 || size > part.size()) return false;
        std::string covered = part.substr(at, size - at);
        covered.replace(32, 4, 4, '\0');
        return uint32_t(crc32(0L, reinterpret_cast<const Bytef *>(covered.data()),
                              uInt(covered.size()))) == fieldAt(part, at + 32, big);
    }
    return true;
}

void checkTree(int fd, bool cramfs, long long room) {
    std::vector<TreeEntry> tree;
    EntryTraits traits;
    int result = cramfs ? readCramfsTree(fd, imagefile::cramfsOffset, room, tree, &traits)
                        : readSquashfsTree(fd, imagefile::squashfsOffset, room, tree, &traits);
    if (result != treeRead) return;
    for (const TreeEntry &e : tree) {
        size_t slash = e.path.rfind('/');
        if (!safeEntryName(slash == std::string::npos ? e.path : e.path.substr(slash + 1))) abort();
    }
    MediumNeeds needs;
    needs.add(traits);
    for (unsigned type : needs.types)
        if (type != S_IFLNK && type != S_IFCHR && type != S_IFBLK && type != S_IFIFO &&
            type != S_IFSOCK)
            abort();
    for (const std::set<unsigned> *modes : {&needs.fileModes, &needs.folderModes})
        if (!modes->empty() && *modes->rbegin() > 07777) abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    std::string rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    size_t cut = size_t(data[0]) * rest.size() / 255;
    std::string cramfs = rest.substr(0, cut), squashfs = rest.substr(cut);

    static int fd = -1;
    static char path[64];
    if (fd < 0) {
        fd = memfd_create("image-file", 0);
        if (fd < 0) abort();
        snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    }
    if (ftruncate(fd, 0) != 0 ||
        pwrite(fd, cramfs.data(), cramfs.size(), 0) != ssize_t(cramfs.size()) ||
        ftruncate(fd, imagefile::squashfsOffset) != 0 ||
        pwrite(fd, squashfs.data(), squashfs.size(), imagefile::squashfsOffset) !=
            ssize_t(squashfs.size()))
        abort();

    std::vector<TreeEntry> unsealed;
    if (readCramfsTree(fd, imagefile::cramfsOffset, (long long)cramfs.size(), unsealed) ==
            treeRead &&
        !checksumHolds(cramfs))
        abort();
    realimage::sealCramfs(cramfs);
    if (pwrite(fd, cramfs.data(), cramfs.size(), 0) != ssize_t(cramfs.size())) abort();

    bool cramfsMagic = magicAt(cramfs, 0, 0x28cd3d45) || magicAt(cramfs, 512, 0x28cd3d45);
    if (isImageFile(path) && (!cramfsMagic || !magicAt(squashfs, 0, 0x73717368))) abort();
    long long room = (long long)std::min(squashfs.size(), size_t(imagefile::squashfsSize));
    checkTree(fd, true, (long long)cramfs.size());
    checkTree(fd, false, room);
    if (squashfsCompressor(fd, imagefile::squashfsOffset, room) != 0 &&
        !magicAt(squashfs, 0, 0x73717368))
        abort();
    long long needed = 0;
    checkImageContents(path, 4096, needed);
    return 0;
}
