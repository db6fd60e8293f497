#include "ekeys.h"

#include <cstring>

namespace {

const struct {
    const char *name;
    int code;
} keyNames[] = {
    {"0", 0x00},       {"1", 0x01},    {"2", 0x02},     {"3", 0x03},      {"4", 0x04},
    {"5", 0x05},       {"6", 0x06},    {"7", 0x07},     {"8", 0x08},      {"9", 0x09},
    {"up", 0x21},      {"down", 0x22}, {"ok", 0x25},    {"exit", 0x26},   {"left", 0x27},
    {"right", 0x28},   {"red", 0x29},  {"green", 0x2A}, {"yellow", 0x2B}, {"blue", 0x2C},
    {"plugins", 0x2D}, {"tree", 0x2E},
};

} // namespace

int eRCKey::byName(const char *name) {
    for (const auto &k : keyNames)
        if (name && strcmp(k.name, name) == 0) return k.code;
    return -1;
}

const char *eRCKey::name(int key) {
    for (const auto &k : keyNames)
        if (k.code == key) return k.name;
    return "";
}
