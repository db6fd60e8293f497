/*
 * Accepts a name that is not empty, ".", or "..", and has no slash or control byte.
 */
#include "imagename.h"

bool validImageName(const eString &name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c == '/' || c < 0x20 || c == 0x7f) return false;
    return true;
}
