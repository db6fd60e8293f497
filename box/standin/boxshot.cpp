// boxshot: photographs the emulated box's screens as PNG files.
//   boxshot tv ROOT OUT.png    the television: ROOT/dev/fb/0 at the current
//                              mode, through the colour map at 8 bpp
//   boxshot lcd ROOT OUT.png   the front display: the last picture written to
//                              ROOT/dev/dbox/lcd0, enlarged 4 times
// Exit status 0, 1 when something could not be read or written, 2 for a
// wrong command line.
#include "screenshot.h"
#include "state.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace standin;

constexpr int lcdBytes = 960;

std::vector<unsigned char> readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>());
}

bool shootTv(const std::string &root, screenshot::Picture &picture) {
    std::string dir = root + "/dev/.standin";
    Mode mode = startupMode;
    if (!readMode(dir.c_str(), mode)) {
        fprintf(stderr, "boxshot: no usable mode in %s/fb.mode, taking %dx%dx%d\n", dir.c_str(),
                mode.xres, mode.yres, mode.bpp);
    }
    Cmap cmap;
    readCmap(dir.c_str(), cmap);
    std::string fbPath = root + "/dev/fb/0";
    std::vector<unsigned char> memory = readFile(fbPath);
    if (memory.empty()) {
        fprintf(stderr, "boxshot: cannot read %s\n", fbPath.c_str());
        return false;
    }
    picture = screenshot::tv({memory.data(), memory.size(), mode.xres, mode.yres, mode.bpp,
                              mode.lineLength, cmap.red, cmap.green, cmap.blue});
    return true;
}

// The last picture written to the display.
bool shootLcd(const std::string &root, screenshot::Picture &picture) {
    std::vector<unsigned char> written = readFile(root + "/dev/dbox/lcd0");
    picture = screenshot::lcd(
        written.size() >= size_t(lcdBytes) ? &written[written.size() - lcdBytes] : nullptr);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    std::string what = argc == 4 ? argv[1] : "";
    if (what != "tv" && what != "lcd") {
        fprintf(stderr, "usage: boxshot tv|lcd ROOT OUT.png\n");
        return 2;
    }
    screenshot::Picture picture;
    bool ok = what == "tv" ? shootTv(argv[2], picture) : shootLcd(argv[2], picture);
    if (!ok) return 1;
    if (!screenshot::writePng(argv[3], picture)) {
        fprintf(stderr, "boxshot: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
