// The remote control's key codes as the host reads them from "/dev/rawir2"
// (two bytes, machine order). Up, down and ok are the codes the boot menu
// already uses; the README shows the whole map.
#pragma once

namespace eRCKey {
constexpr int digit0 = 0x00; // 0 to 9: 0x00 to 0x09
constexpr int up = 0x21;
constexpr int down = 0x22;
constexpr int ok = 0x25;
constexpr int exit = 0x26;
constexpr int left = 0x27;
constexpr int right = 0x28;
constexpr int red = 0x29;
constexpr int green = 0x2A;
constexpr int yellow = 0x2B;
constexpr int blue = 0x2C;
// Opens the host's plug-in list.
constexpr int plugins = 0x2D;
// Not on the remote: the box runner's request for the widget tree, which
// the host writes to a file when the key's turn comes.
constexpr int tree = 0x2E;

inline bool isDigit(int key) {
    return key >= digit0 && key <= digit0 + 9;
}

// Code of a key name ("up", "ok", "0".."9", "plugins", ...), -1 if unknown;
// and the name of a code ("" if none).
int byName(const char *name);
const char *name(int key);
} // namespace eRCKey
