// The image a work folder's name on the medium belongs to: any name is
// either no work folder's (""), or the image's name follows the prefix
// whole, or with the token that made the folder unique after it.
#include "installlayout.h"
#include "installwork.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string name(reinterpret_cast<const char *>(data), size);
    const std::string image = imageOfWork(name);
    const size_t prefix = strlen(installlayout::workPrefix);
    if (name.compare(0, prefix, installlayout::workPrefix) != 0) {
        if (!image.empty()) abort();
        return 0;
    }
    const std::string rest = name.substr(prefix);
    if (image == rest) return 0;
    // Else exactly a "." and the token were cut off.
    if (rest.compare(0, image.size(), image) != 0 ||
        rest.size() != image.size() + 1 + installlayout::tokenLength || rest[image.size()] != '.')
        abort();
    return 0;
}
