/*
 * Builds cramfs and squashfs parts by running the tools through a shell on folders laid out from
 * strings, and joins two parts into an image file of fixed size. Each run writes into a fresh
 * scratch folder, and its output is read back and then unlinked. After patch changes bytes,
 * sealCramfs computes the cramfs checksum again over them.
 */
#include "realimage.h"

#include "sandbox.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace realimage {

namespace {

// Together with the pid, makes each scratch folder name new.
int counter = 0;

std::string scratch() {
    std::string dir =
        "/tmp/realimage." + std::to_string(getpid()) + "." + std::to_string(++counter);
    sandbox::makeDirs(dir);
    return dir;
}

// The part is read only when the shell reports status 0; the output file is removed either way.
std::string made(const std::string &command, const std::string &out) {
    std::string bytes;
    if (system((command + " >/dev/null 2>&1").c_str()) == 0) bytes = sandbox::readFile(out);
    unlink(out.c_str());
    return bytes;
}

} // namespace

void folder(const std::string &dir, const std::string &layout) {
    sandbox::makeDirs(dir);
    size_t from = 0;
    // A trailing ';' or ";;" gives an empty entry, which makes nothing.
    while (from < layout.size()) {
        size_t end = layout.find(';', from);
        if (end == std::string::npos) end = layout.size();
        std::string entry = layout.substr(from, end - from);
        from = end + 1;
        // An entry holding "->" anywhere is a link, even when '=' comes before it.
        size_t arrow = entry.find("->"), equals = entry.find('=');
        if (arrow != std::string::npos) {
            std::string path = dir + "/" + entry.substr(0, arrow);
            sandbox::makeDirs(path.substr(0, path.rfind('/')));
            (void)!symlink(entry.substr(arrow + 2).c_str(), path.c_str());
        } else if (equals != std::string::npos) {
            // A script is executable, as an image's start script must be.
            const std::string text = entry.substr(equals + 1);
            sandbox::writeFile(dir + "/" + entry.substr(0, equals), text,
                               text.compare(0, 2, "#!") == 0 ? 0755 : 0644);
        } else if (!entry.empty()) {
            sandbox::makeDirs(dir + "/" + entry);
        }
    }
}

std::string missingTool() {
    for (const char *tool : {"/usr/sbin/mkfs.cramfs", "/usr/bin/mksquashfs"})
        if (access(tool, X_OK) != 0) return std::string(tool) + " is not installed";
    return "";
}

std::string cramfs(const std::string &dir, const std::string &options) {
    std::string out = scratch() + "/cramfs";
    return made("mkfs.cramfs " + options + " " + dir + " " + out, out);
}

std::string squashfs(const std::string &dir, const std::string &options) {
    std::string out = scratch() + "/squashfs";
    return made("mksquashfs " + dir + " " + out + " -noappend -quiet " + options, out);
}

std::string imageFile(const std::string &cramfs, const std::string &squashfs) {
    // The places are 1179648 and 5111808 bytes, 6291456 in all; a longer part is cut, so the
    // squashfs part always starts at byte 1179648.
    const size_t cramfsSize = 1152 * 1024, squashfsSize = 4992 * 1024;
    std::string bytes = cramfs.substr(0, cramfsSize);
    bytes.resize(cramfsSize, '\0');
    bytes += squashfs.substr(0, squashfsSize);
    bytes.resize(cramfsSize + squashfsSize, '\0');
    return bytes;
}

std::string fromLayouts(const std::string &cramfsLayout, const std::string &squashfsLayout) {
    std::string top = scratch();
    folder(top + "/c", cramfsLayout);
    folder(top + "/s", squashfsLayout);
    return imageFile(cramfs(top + "/c"), squashfs(top + "/s"));
}

void sealCramfs(std::string &bytes) {
    if (bytes.size() < 76) return;
    const unsigned char *b = reinterpret_cast<const unsigned char *>(bytes.data());
    // The first byte picks the byte order of every word; any other first byte leaves the bytes as
    // they are.
    const bool big = b[0] == 0x28;
    if (!big && b[0] != 0x45) return;
    auto word = [&](size_t at) {
        return big ? uint32_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]
                   : uint32_t(b[at + 3]) << 24 | b[at + 2] << 16 | b[at + 1] << 8 | b[at];
    };
    const uint32_t size = word(4);
    // Bit 0 of the word at byte 8 must be set, and the size word at byte 4 must lie between 76 and
    // the buffer length.
    if (word(0) != 0x28cd3d45 || !(word(8) & 1) || size < 76 || size > bytes.size()) return;
    std::string part = bytes.substr(0, size);
    // Bytes 32 to 35 count as zero while the crc32 of the first `size` bytes is taken; the result
    // goes there in the part's own byte order.
    part.replace(32, 4, 4, '\0');
    uint32_t crc = uint32_t(crc32(0L, reinterpret_cast<const Bytef *>(part.data()), uInt(size)));
    for (int i = 0; i < 4; ++i)
        bytes[size_t(32 + i)] = char(crc >> (big ? 24 - 8 * i : 8 * i));
}

bool patch(std::string &bytes, const std::string &from, const std::string &to) {
    size_t at = bytes.find(from);
    // A length mismatch fails even when `from` is found.
    if (at == std::string::npos || from.size() != to.size()) return false;
    bytes.replace(at, to.size(), to);
    sealCramfs(bytes);
    return true;
}

bool editedParts(const Edited &e, const std::string &cramfsDir, const std::string &squashfsDir,
                 std::string &cramfs, std::string &squashfs) {
    cramfs = realimage::cramfs(cramfsDir);
    squashfs = realimage::squashfs(squashfsDir, e.squashfsOptions);
    if (cramfs.empty() || squashfs.empty()) return false;
    if (!*e.from) return true;
    // strlen(from) bytes of `to` are taken, so zero bytes inside it are kept.
    return patch(e.inCramfs ? cramfs : squashfs, e.from, std::string(e.to, strlen(e.from)));
}

} // namespace realimage
