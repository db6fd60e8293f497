// skinpreview: draws a boot-menu skin as the box shows it, with the boot
// menu's own drawing code on a screen and a front display in memory, and
// writes both as the emulated box's screenshots would show them.
//   skinpreview [--select N] [--videoformat V] [--font FILE] SKIN OUTPREFIX [NAME...]
// writes OUTPREFIX-tv.png and OUTPREFIX-lcd.png, making OUTPREFIX's folder.
// NAMEs are the entries after the flash entry, which comes first as in the
// menu; N counts from 0 (the flash entry). Every place where the box shows
// the skin otherwise than it is written is one line on standard error,
// "FILE:LINE: warning: ..." (drawn as the box draws it) or "...: error: ..."
// (the box falls back from the skin: no pictures). Exit status 0; 1 after
// an error or when a picture cannot be written; 2 for a wrong command line.
#include "fontengine.h"
#include "mediumfile.h"
#include "render.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char *const sampleNames[] = {"Classic 2.1", "backup", "Testing build"};

int usage() {
    fprintf(stderr, "usage: skinpreview [--select N] [--videoformat V] [--font FILE] SKIN "
                    "OUTPREFIX [NAME...]\n");
    return 2;
}

bool parseNumber(const char *text, int &value) {
    char *end = nullptr;
    long v = strtol(text, &end, 10);
    if (!*text || *end || v < 0 || v > 1000000) return false;
    value = int(v);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    FontEngine::fontPath = PREVIEW_FONT;
    int select = 0;
    eString videoformat = "0";
    std::vector<const char *> args;
    for (int i = 1; i < argc; ++i) {
        bool hasValue = i + 1 < argc;
        if (strcmp(argv[i], "--select") == 0 && hasValue) {
            if (!parseNumber(argv[++i], select)) return usage();
        } else if (strcmp(argv[i], "--videoformat") == 0 && hasValue) {
            videoformat = argv[++i];
        } else if (strcmp(argv[i], "--font") == 0 && hasValue) {
            FontEngine::fontPath = argv[++i];
        } else if (strncmp(argv[i], "--", 2) == 0 && argv[i][2]) {
            return usage();
        } else {
            args.push_back(argv[i]);
        }
    }
    if (args.size() < 2) return usage();

    std::vector<eString> names(args.begin() + 2, args.end());
    if (names.empty()) names.assign(std::begin(sampleNames), std::end(sampleNames));
    for (const eString &name : names)
        if (name.empty() || !fitsOneLine(name.c_str())) {
            fprintf(stderr, "skinpreview: an image name is one line of text, not empty\n");
            return 2;
        }
    if (select > int(names.size())) {
        fprintf(stderr, "skinpreview: --select %d: the menu has entries 0 to %zu\n", select,
                names.size());
        return 2;
    }

    MenuShots shots;
    std::vector<SkinFinding> findings;
    const int result = renderSkin(args[0], names, select, videoformat, shots, findings);
    for (const SkinFinding &finding : findings)
        fprintf(stderr, "skinpreview: %s\n", findingLine(finding).c_str());
    if (result != 0) return 1;
    const std::string prefix = args[1];
    const std::string tvPath = prefix + "-tv.png", lcdPath = prefix + "-lcd.png";
    const size_t slash = prefix.rfind('/');
    if (slash != std::string::npos && slash > 0 &&
        !screenshot::makeFolders(prefix.substr(0, slash))) {
        fprintf(stderr, "skinpreview: cannot make the folder %s: %s\n",
                prefix.substr(0, slash).c_str(), strerror(errno));
        return 1;
    }
    for (const auto &out :
         {std::make_pair(&tvPath, &shots.tv), std::make_pair(&lcdPath, &shots.lcd)}) {
        std::string why;
        if (!screenshot::writePng(out.first->c_str(), *out.second, &why)) {
            fprintf(stderr, "skinpreview: cannot write %s: %s\n", out.first->c_str(), why.c_str());
            return 1;
        }
    }
    printf("%s\n%s\n", tvPath.c_str(), lcdPath.c_str());
    return 0;
}
