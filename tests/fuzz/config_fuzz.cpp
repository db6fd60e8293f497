// The configuration file: whatever it holds, loading it gives settings that
// survive being saved and loaded again unchanged.
#include "bmconfig.h"
#include "fuzzfile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    requirePrivateRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string path = bmconfig::path();
    putFile(path, std::string(reinterpret_cast<const char *>(data), size));
    bmconfig first;
    first.load();
    first.save();
    bmconfig second;
    second.load();
    if (second.text() != first.text()) abort();
    return 0;
}
