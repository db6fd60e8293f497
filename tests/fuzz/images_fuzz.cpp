// "imagename" files and the catalogue scan. The input describes up to eight
// image directories on the medium: records separated by a zero byte, each a
// folder under "image/" or "fwpro/" (first byte odd or even) with the rest
// as its "imagename" (none when the record is one byte). The catalogue must
// list the flash and then each directory once, by the first line of its
// "imagename" (as far as a line is read, then cut to the longest name the
// catalogue keeps, never inside a character) or, without one, by its
// folder's name.
#include "bmimages.h"
#include "fuzzfile.h"
#include "sandbox.h"
#include "textlines.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

namespace {
const std::string medium = "/var/mnt/usb";
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    requirePrivateRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Each input starts from empty folders, as every test does.
    sandbox::wipe();
    std::map<std::string, std::string> expected; // location -> name
    std::string input(reinterpret_cast<const char *>(data), size);
    size_t at = 0;
    for (int n = 0; n < 8 && at < input.size(); ++n) {
        size_t end = input.find('\0', at);
        if (end == std::string::npos) end = input.size();
        std::string record = input.substr(at, end - at);
        at = end + 1;
        if (record.empty()) continue;
        std::string folder = (record[0] & 1) ? "image/" : "fwpro/";
        std::string dirName = "i" + std::to_string(n);
        std::string location = medium + "/" + folder + dirName;
        std::string name = dirName;
        if (record.size() > 1) {
            std::string file = record.substr(1);
            putFile(location + "/imagename", file);
            // Lines are read up to the length a path can have, and a name
            // keeps its first bytes, never part of a character.
            std::string first = file.substr(0, std::min(file.find('\n'), textLineLimit));
            size_t keep = first.size();
            if (keep > bmimages::maxNameBytes) {
                keep = bmimages::maxNameBytes;
                while (keep > 0 && (uint8_t(first[keep]) & 0xc0) == 0x80)
                    --keep;
            }
            if (keep > 0) name = first.substr(0, keep);
        } else {
            putFile(location + "/.keep", "");
        }
        expected[location] = name;
    }

    bmimages catalogue;
    int count = catalogue.load(medium, true);
    if (count != int(catalogue.images.size()) || count != int(expected.size()) + 1) abort();
    if (catalogue.images[0].name != "Flash-Image" || !catalogue.images[0].location.empty()) abort();
    for (size_t i = 1; i < catalogue.images.size(); ++i) {
        auto e = expected.find(catalogue.images[i].location);
        if (e == expected.end() || e->second != catalogue.images[i].name) abort();
        expected.erase(e);
    }
    return 0;
}
