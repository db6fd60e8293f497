/*
 * Maps between key codes and their names, using one table built from the constants in ekeys.h so
 * that both directions stay in step. Both lookups scan the table in order. An unknown or null name
 * gives -1, and an unknown code gives an empty string.
 */
#include "ekeys.h"

#include <cstring>

namespace {

namespace rc = eRCKey;

// The names of the codes ekeys.h defines, which stay their one source.
const struct {
    const char *name;
    int code;
} keyNames[] = {
    {"0", rc::digit0 + 0},    {"1", rc::digit0 + 1}, {"2", rc::digit0 + 2},  {"3", rc::digit0 + 3},
    {"4", rc::digit0 + 4},    {"5", rc::digit0 + 5}, {"6", rc::digit0 + 6},  {"7", rc::digit0 + 7},
    {"8", rc::digit0 + 8},    {"9", rc::digit0 + 9}, {"up", rc::up},         {"down", rc::down},
    {"ok", rc::ok},           {"exit", rc::exit},    {"left", rc::left},     {"right", rc::right},
    {"red", rc::red},         {"green", rc::green},  {"yellow", rc::yellow}, {"blue", rc::blue},
    {"plugins", rc::plugins}, {"tree", rc::tree},
};

} // namespace

// The null check sits inside the loop, so a null name simply matches nothing.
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
