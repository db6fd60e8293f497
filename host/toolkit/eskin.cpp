/*
 * Reads a skin file of lines "KIND NAME = VALUE" into maps of integers, colours, image paths and
 * decorations, and answers lookups with defaults supplied by the caller. Pictures are decoded only
 * on the first queryImage for their name, then cached. setActive makes a skin the process-wide
 * one, and getActive falls back to an empty skin, so callers get defaults rather than null.
 */
#include "eskin.h"

#include "epng.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Null until setActive; a skin being destroyed clears it when it is the active one.
eSkin *active = nullptr;

bool parseColour(const char *text, gRGB &out) {
    if (*text != '#' || strlen(text) < 7) return false;
    char *end = nullptr;
    unsigned long v = strtoul(text + 1, &end, 16);
    // Needs exactly six hex digits after '#'. Example: "#FF8000" gives 255, 128, 0.
    if (end != text + 7) return false;
    out = gRGB(int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255));
    return true;
}

eString trimmed(const char *from, const char *to) {
    while (from < to && (*from == ' ' || *from == '\t'))
        ++from;
    while (to > from && (to[-1] == ' ' || to[-1] == '\t' || to[-1] == '\r' || to[-1] == '\n'))
        --to;
    return eString(from, size_t(to - from));
}

} // namespace

eSkin::eSkin() = default;
eSkin::~eSkin() {
    if (active == this) active = nullptr;
}

int eSkin::load(const char *path) {
    FILE *f = fopen(path, "r");
    if (!f) return -1;
    eString p(path);
    size_t slash = p.rfind('/');
    folder = slash == eString::npos ? eString(".") : eString(p.substr(0, slash));
    char line[512];
    while (fgets(line, sizeof line, f)) {
        char *space = strchr(line, ' ');
        char *eq = space ? strchr(space, '=') : nullptr;
        // Skips comment lines, lines without a space, and lines without '=' after the first space.
        if (line[0] == '#' || !space || !eq) continue;
        eString kind = trimmed(line, space), name = trimmed(space + 1, eq);
        eString value = trimmed(eq + 1, eq + strlen(eq));
        if (kind == "value") {
            values[name] = atoi(value.c_str());
        } else if (kind == "color") {
            gRGB c;
            if (parseColour(value.c_str(), c)) colours[name] = c;
        } else if (kind == "image") {
            // Relative image paths are resolved against the skin file's folder.
            imageFiles[name] = value[0] == '/' ? value : eString(folder + "/" + value);
        } else if (kind == "deco") {
            size_t comma = value.find(',');
            Deco d;
            // Form "BORDER,#RRGGBB"; the entry is kept only when the colour parses.
            d.border = atoi(value.c_str());
            if (comma != eString::npos && parseColour(value.c_str() + comma + 1, d.colour))
                decos[name] = d;
        }
    }
    fclose(f);
    return 0;
}

void eSkin::setActive() {
    active = this;
}

eSkin *eSkin::getActive() {
    // Callers that never set a skin get this empty one, so every query returns its default.
    static eSkin empty;
    return active ? active : &empty;
}

int eSkin::queryValue(const eString &name, int defaultValue) const {
    auto found = values.find(name);
    return found == values.end() ? defaultValue : found->second;
}

gRGB eSkin::queryColor(const eString &name, const gRGB &defaultColour) const {
    auto found = colours.find(name);
    return found == colours.end() ? defaultColour : found->second;
}

gPixmap *eSkin::queryImage(const eString &name) {
    auto loaded = images.find(name);
    if (loaded != images.end()) return loaded->second.get();
    auto file = imageFiles.find(name);
    if (file == imageFiles.end()) return nullptr;
    gPixmap *picture = loadPNG(file->second.c_str());
    // A picture that cannot be read is looked for once only.
    images[name].reset(picture);
    return picture;
}

const eSkin::Deco *eSkin::queryDeco(const eString &name) const {
    auto found = decos.find(name);
    return found == decos.end() ? nullptr : &found->second;
}
