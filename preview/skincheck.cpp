#include "skincheck.h"

#include "mediumfile.h"
#include "menulayout.h"
#include "pngfile.h"
#include "textlines.h"

#include <cstring>

namespace {

const struct {
    const char *key;
    int count;
} skinKeys[] = {{"first-line", 6}, {"menu-size", 4}, {"string-color", 3}, {"select-color", 3}};

// The value groups in the order of skinKeys.
int *group(SkinValues &v, int which) {
    int *groups[] = {v.firstline, v.menusize, v.stringcolor, v.selectcolor};
    return groups[which];
}

// Read twice from two different starts, a value the file gives comes out the
// same; one it leaves alone keeps its start. This is the menu's own reading,
// so no rule of it is repeated here.
void unsetValues(const eString &skinfile, bool unset[4][6]) {
    SkinValues low, high;
    memset(&low, 0, sizeof low);
    memset(&high, 0x55, sizeof high);
    MenuApp::readSkin(skinfile, low);
    MenuApp::readSkin(skinfile, high);
    for (int g = 0; g < 4; ++g)
        for (int i = 0; i < skinKeys[g].count; ++i)
            unset[g][i] = group(low, g)[i] != group(high, g)[i];
    // Without a title its size and colour are never used.
    if (low.firstline[0] == -1 || low.firstline[1] == -1)
        for (int i = 2; i < 6; ++i)
            unset[0][i] = false;
}

// Names the lines of a key whose values stay unset, or the missing key.
std::string keyFault(const eString &skinfile, int g) {
    std::string fault;
    int number = 0;
    forEachLine(skinfile.c_str(), [&](const char *line, size_t) {
        ++number;
        // No key begins another, so a line is one key's or none.
        if (strncmp(line, skinKeys[g].key, strlen(skinKeys[g].key)) != 0) return true;
        int values[6];
        int n = scanSkinLine(line, skinKeys[g].key, values, skinKeys[g].count);
        if (n < skinKeys[g].count)
            fault += "line " + std::to_string(number) + " \"" + line + "\": " + std::to_string(n) +
                     " of its " + std::to_string(skinKeys[g].count) +
                     " numbers can be read (write " + skinKeys[g].key +
                     "=N,N,... with no blanks before the commas); ";
        return true;
    });
    if (fault.empty()) fault = std::string("no complete \"") + skinKeys[g].key + "\" line; ";
    return fault + "the box would keep what the skin shown before it set";
}

std::string pictureFault(const eString &picture) {
    const std::string name = "picture " + picture;
    if (!isReadableRegularFile(picture.c_str()))
        return "cannot read the " + name + ": the box would show its fallback picture instead";
    if (isPng(picture.c_str()) != 1)
        return "the " + name + " is not a PNG file: the box would draw the menu over whatever " +
               "the screen showed before";
    int width = 0, height = 0;
    if (getPngSize(picture.c_str(), &width, &height) != 0)
        return "the " + name + " is too large or damaged (the box takes up to 4096 pixels a " +
               "side and 4 MiB of colour, 1280 x 1024 at most): the box would draw the menu " +
               "over whatever the screen showed before";
    return "the " + name + " cannot be decoded: the box would draw the menu over whatever " +
           "the screen showed before";
}

} // namespace

int checkSkin(const eString &skinfile, const SkinValues &start, CheckedSkin &skin,
              std::string &fault) {
    eString dir, name;
    splitSkinPath(skinfile, dir, name);
    if (name.size() < 5 || name.compare(name.size() - 5, 5, ".skin") != 0 ||
        !fitsOneLine(name.c_str())) {
        fault = "the skin " + skinfile + " is never listed by the box: its name must end in " +
                "\".skin\" and hold no line break";
        return 1;
    }
    if (!isReadableRegularFile(skinfile.c_str())) {
        fault =
            "cannot read the skin " + skinfile + ": the box would show its fallback skin instead";
        return 1;
    }
    // The box derives the picture from the skin's name in its own folder.
    skin.picturePath = (dir.empty() ? eString() : dir + "/") + pictureFor(name);
    // Checked first: an unreadable picture is read as the fallback picture.
    if (isReadableRegularFile(skin.picturePath.c_str()))
        skin.picture = MenuApp::readBackground(skin.picturePath);
    if (!skin.picture.rgb) {
        fault = pictureFault(skin.picturePath);
        return 1;
    }
    bool unset[4][6];
    unsetValues(skinfile, unset);
    for (int g = 0; g < 4; ++g)
        for (int i = 0; i < skinKeys[g].count; ++i)
            if (unset[g][i]) {
                fault = "the skin " + skinfile + ": " + keyFault(skinfile, g);
                return 1;
            }
    skin.values = start;
    MenuApp::readSkin(skinfile, skin.values);
    return 0;
}
