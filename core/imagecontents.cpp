/*
 * Judges an image file before anything is installed. checkImageContents cuts the file at the fixed
 * part offsets, reads each part's tree and maps the readers' results to a contents code. Only when
 * both trees are read does it check the merge and sum the room needed. mergeIsSafe maps one part's
 * paths to kinds and walks the other part's paths against that map.
 */
#include "imagecontents.h"

#include "imagefile.h"
#include "mediumfile.h"

#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

long long roundUp(long long bytes, long long block) {
    return (bytes + block - 1) / block * block;
}

// The bytes the file holds of a part. A 2048 KiB file gives the squashfs part 2048 - 1152 = 896
// KiB, and a file ending before the offset gives 0.
long long partBytes(long long fileSize, long long offset, long long size) {
    long long left = fileSize - offset;
    return left < 0 ? 0 : left < size ? left : size;
}

// Whether any entry of `upper` passes through what `lower` holds as other
// than a directory, or stands where `lower` has a directory and is none.
bool crosses(const std::map<std::string, char> &lower, const std::vector<TreeEntry> &upper) {
    for (const TreeEntry &e : upper) {
        // Each slash ends an ancestor: "a/b/c" checks "a", then "a/b".
        for (size_t slash = e.path.find('/'); slash != std::string::npos;
             slash = e.path.find('/', slash + 1)) {
            auto above = lower.find(e.path.substr(0, slash));
            if (above != lower.end() && above->second != 'd') return true;
        }
        auto same = lower.find(e.path);
        // Equal kinds at one path pass, so both parts may hold a file there.
        if (same != lower.end() && same->second != e.kind) return true;
    }
    return false;
}

std::map<std::string, char> kinds(const std::vector<TreeEntry> &entries) {
    std::map<std::string, char> out;
    for (const TreeEntry &e : entries)
        out.emplace(e.path, e.kind);
    return out;
}

} // namespace

bool mergeIsSafe(const std::vector<TreeEntry> &squashfs, const std::vector<TreeEntry> &cramfs) {
    // Both directions are needed, because crosses only looks at ancestors that lower holds.
    return !crosses(kinds(squashfs), cramfs) && !crosses(kinds(cramfs), squashfs);
}

long long unpackedBytes(const std::vector<TreeEntry> &entries, long long blockSize) {
    long long bytes = 0;
    for (const TreeEntry &e : entries)
        bytes += e.kind == 'f' ? roundUp((long long)e.size, blockSize) : blockSize;
    return bytes;
}

int checkImageContents(const eString &imageFile, long long blockSize, long long &needed) {
    needed = -1;
    // Keeps roundUp from dividing by zero; sizes are then counted exactly.
    if (blockSize <= 0) blockSize = 1;
    int fd = openRegularFile(imageFile.c_str());
    if (fd < 0) return contentsUnreadable;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return contentsUnreadable;
    }
    using namespace imagefile;
    long long cramfsBytes = partBytes(st.st_size, cramfsOffset, cramfsSize);
    long long squashfsBytes = partBytes(st.st_size, squashfsOffset, squashfsSize);
    std::vector<TreeEntry> cramfs, squashfs;
    int cramfsRead = readCramfsTree(fd, cramfsOffset, cramfsBytes, cramfs);
    int squashfsRead = readSquashfsTree(fd, squashfsOffset, squashfsBytes, squashfs);
    close(fd);

    // The cramfs part's unpack tool takes names as they come: what this
    // reader cannot follow is not unpacked either.
    if (cramfsRead == treeUnsafe || squashfsRead == treeUnsafe) return contentsUnsafe;
    // Runs after the unsafe check. The cramfs part must be read whole, while an unsupported
    // squashfs part passes below with needed still -1.
    if (cramfsRead != treeRead || squashfsRead == treeCorrupt) return contentsUnreadable;
    if (squashfsRead == treeUnsupported) return contentsSafe;
    if (!mergeIsSafe(squashfs, cramfs)) return contentsUnsafe;
    needed = roundUp(cramfsBytes, blockSize) + roundUp(squashfsBytes, blockSize) +
             unpackedBytes(cramfs, blockSize) + unpackedBytes(squashfs, blockSize);
    return contentsSafe;
}
