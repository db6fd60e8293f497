// The plug-in's copy of an image file's two parts against a plain copy of
// the same bytes, for timing on the box: "core" cuts the parts out as Add
// Image does (core/partcopy, with its progress calls), "plain" copies the
// same byte ranges with nothing but reads and writes of the same size. Only
// the copy is timed: the span is marked in the kernel's log around it
// ("bench: core copy start" ... "bench: core copy end").
// usage: copy_parts core|plain IMAGE OUTDIR
#include "imagefile.h"
#include "partcopy.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// "bench: MODE copy start" or "... end" in the kernel's log.
void mark(const char *mode, const char *edge) {
    char line[64];
    snprintf(line, sizeof line, "bench: %s copy %s", mode, edge);
    int fd = open("/dev/kmsg", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    if (write(fd, line, strlen(line)) < 0) perror("/dev/kmsg");
    close(fd);
}

int plainCopy(const char *from, long long offset, long long count, const char *to) {
    int in = open(from, O_RDONLY), out = open(to, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out < 0 || lseek(in, offset, SEEK_SET) != offset) return -1;
    std::vector<char> buf(64 * 1024);
    while (count > 0) {
        ssize_t n =
            read(in, buf.data(), size_t(count < (long long)buf.size() ? count : buf.size()));
        if (n <= 0 || write(out, buf.data(), size_t(n)) != n) return -1;
        count -= n;
    }
    return close(in) | close(out);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4 || (strcmp(argv[1], "core") != 0 && strcmp(argv[1], "plain") != 0)) {
        fprintf(stderr, "usage: copy_parts core|plain IMAGE OUTDIR\n");
        return 2;
    }
    const bool core = strcmp(argv[1], "core") == 0;
    const eString image = argv[2], squashfs = eString(argv[3]) + "/squashfs.img",
                  cramfs = eString(argv[3]) + "/cramfs.img";
    int progressCalls = 0;
    auto progress = [&progressCalls](int) { ++progressCalls; };
    mark(argv[1], "start");
    int result;
    if (core)
        result = copyPart(image, imagefile::squashfsOffset, imagefile::squashfsSize, squashfs,
                          progress) |
                 copyPart(image, imagefile::cramfsOffset, imagefile::cramfsSize, cramfs, progress);
    else
        result = plainCopy(image.c_str(), imagefile::squashfsOffset, imagefile::squashfsSize,
                           squashfs.c_str()) |
                 plainCopy(image.c_str(), imagefile::cramfsOffset, imagefile::cramfsSize,
                           cramfs.c_str());
    mark(argv[1], "end");
    if (result != 0) fprintf(stderr, "copy_parts: the %s copy failed\n", argv[1]);
    return result != 0;
}
