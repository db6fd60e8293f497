// skinsheet: a contact sheet of skins, as skinpreview draws them with its
// sample names: one row per skin, its name above its TV and its front
// display side by side.
//   skinsheet OUT.png SKIN...
// What the box shows otherwise than written is said as skinpreview says
// it. Exit status 0; 1 when a skin is refused (see skinpreview) or the sheet
// cannot be written; 2 for a wrong command line.
#include "fontengine.h"
#include "render.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char *const sampleNames[] = {"Classic 2.1", "backup", "Testing build"};
constexpr int margin = 16, labelHeight = 40, labelSize = 24;
constexpr unsigned char ground[3] = {0x30, 0x30, 0x34}, ink[3] = {0xF0, 0xF0, 0xF0};

// Glyph points straight into the sheet's pixels.
class SheetPainter : public GlyphPainter {
  public:
    explicit SheetPainter(screenshot::Picture &sheet) : sheet(sheet) {}
    void paint(int x, int y) override {
        if (x < 0 || y < 0 || x >= sheet.width || y >= sheet.height) return;
        memcpy(&sheet.rgb[(size_t(y) * size_t(sheet.width) + size_t(x)) * 3], ink, 3);
    }

  private:
    screenshot::Picture &sheet;
};

void paste(screenshot::Picture &sheet, const screenshot::Picture &part, int left, int top) {
    for (int y = 0; y < part.height && top + y < sheet.height; ++y)
        memcpy(&sheet.rgb[(size_t(top + y) * size_t(sheet.width) + size_t(left)) * 3],
               &part.rgb[size_t(y) * size_t(part.width) * 3],
               size_t(std::min(part.width, sheet.width - left)) * 3);
}

// The skin's folder and file name: enough to tell the sample skins apart.
std::string label(const std::string &path) {
    size_t last = path.rfind('/');
    if (last == std::string::npos || last == 0) return path;
    size_t before = path.rfind('/', last - 1);
    return before == std::string::npos ? path : path.substr(before + 1);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: skinsheet OUT.png SKIN...\n");
        return 2;
    }
    FontEngine::fontPath = PREVIEW_FONT;
    const std::vector<eString> names(std::begin(sampleNames), std::end(sampleNames));
    std::vector<MenuShots> rows;
    for (int i = 2; i < argc; ++i) {
        MenuShots shots;
        std::vector<SkinFinding> findings;
        const int result = renderSkin(argv[i], names, 0, "0", shots, findings);
        for (const SkinFinding &finding : findings)
            fprintf(stderr, "skinsheet: %s\n", findingLine(finding).c_str());
        if (result != 0) return 1;
        rows.push_back(std::move(shots));
    }

    const int tvWidth = rows[0].tv.width, lcdWidth = rows[0].lcd.width;
    const int rowHeight = labelHeight + std::max(rows[0].tv.height, rows[0].lcd.height) + margin;
    screenshot::Picture sheet;
    sheet.width = margin + tvWidth + margin + lcdWidth + margin;
    sheet.height = margin + rowHeight * int(rows.size());
    sheet.rgb.resize(size_t(sheet.width) * size_t(sheet.height) * 3);
    for (size_t p = 0; p < sheet.rgb.size(); p += 3)
        memcpy(&sheet.rgb[p], ground, 3);

    FontEngine font;
    if (font.setup() != 0) {
        fprintf(stderr, "skinsheet: cannot load the font %s\n", FontEngine::fontPath);
        return 1;
    }
    SheetPainter painter(sheet);
    for (size_t r = 0; r < rows.size(); ++r) {
        const int top = margin + rowHeight * int(r);
        font.drawString(label(argv[2 + r]), margin, top + labelSize + 4, sheet.width - 2 * margin,
                        0, labelSize, &painter);
        paste(sheet, rows[r].tv, margin, top + labelHeight);
        paste(sheet, rows[r].lcd, margin + tvWidth + margin, top + labelHeight);
    }
    const std::string out = argv[1];
    const size_t slash = out.rfind('/');
    std::string why = "cannot make its folder";
    if ((slash == std::string::npos || slash == 0 ||
         screenshot::makeFolders(out.substr(0, slash))) &&
        screenshot::writePng(argv[1], sheet, &why))
        why.clear();
    if (!why.empty()) {
        fprintf(stderr, "skinsheet: cannot write %s: %s\n", argv[1], why.c_str());
        return 1;
    }
    printf("%s: %zu skins\n", argv[1], rows.size());
    return 0;
}
