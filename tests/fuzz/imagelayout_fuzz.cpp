// What imgcheck tells of an image file's layout. The input is cut in two as
// for the image-file check: the first piece at the start of the file, the
// second at the squashfs part's offset. Reading must end on every input,
// and a file the plug-in accepts must never be told it has a layout fault.
#include "fuzzfile.h"
#include "imagefile.h"
#include "imagelayout.h"

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    std::string rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    size_t cut = size_t(data[0]) * rest.size() / 255;
    std::string cramfs = rest.substr(0, cut), squashfs = rest.substr(cut);

    // The second piece at the squashfs part's place, zeros in between.
    std::string file = cramfs;
    if (file.size() < size_t(imagefile::squashfsOffset)) file.resize(imagefile::squashfsOffset);
    file.replace(imagefile::squashfsOffset, std::string::npos, squashfs);
    const char *path = inputFile(reinterpret_cast<const uint8_t *>(file.data()), file.size());
    int fd = open(path, O_RDONLY);
    if (fd < 0) abort();

    ImageLayout layout;
    if (!readImageLayout(fd, layout)) abort();
    std::vector<std::string> faults, warnings;
    describeLayout(layout, faults, warnings);
    if (isImageFile(path) && !faults.empty()) abort();
    close(fd);
    return 0;
}
