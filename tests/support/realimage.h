// Image files made at test time by the ordinary tools (mkfs.cramfs and
// mksquashfs) from small folders, so that tests see what real ones hold.
#pragma once

#include <string>

namespace realimage {

// Why these tools cannot be used here, or "" when they can.
std::string missingTool();

// The part that "mkfs.cramfs OPTIONS DIR" or "mksquashfs DIR OUT OPTIONS"
// writes, or "" when the tool fails. `options` go to a shell as they are.
std::string cramfs(const std::string &dir, const std::string &options = "");
std::string squashfs(const std::string &dir, const std::string &options = "-comp gzip");

// An image file of these two parts, each padded with zero bytes to the
// size of its place.
std::string imageFile(const std::string &cramfs, const std::string &squashfs);

// Makes the folder `dir` as `layout` says: entries separated by ';', "path/"
// a folder, "path->target" a link, "path=text" a file (executable when
// the text starts with "#!").
void folder(const std::string &dir, const std::string &layout);

// An image file made from two folder layouts (see folder()).
std::string fromLayouts(const std::string &cramfsLayout, const std::string &squashfsLayout);

// Replaces the first `from` in `bytes` by `to` (same length), as a hostile
// author edits a part; false when `from` is not there. A cramfs part gets
// its checksum set again, as such an author would.
bool patch(std::string &bytes, const std::string &from, const std::string &to);

// Sets the checksum of the cramfs part `bytes` (superblock at byte 0) to
// what its bytes now are; no change when it is no cramfs part of the
// layout that keeps one.
void sealCramfs(std::string &bytes);

// One image file edited as a hostile author would: its parts made from two
// folder layouts, then the bytes `from` replaced in one of them by as many
// bytes of `to` (which may hold zero bytes). `expected` is what the reader
// under test answers.
struct Edited {
    const char *what, *cramfsLayout, *squashfsLayout, *from, *to;
    bool inCramfs;
    int expected;
    // Names stay uncompressed in a squashfs part made so, where they can
    // be edited.
    const char *squashfsOptions = "-comp gzip -noI -noD -noF";
};

// Packs the folders laid out for `e` into its two parts and makes its edit
// (none when `from` is ""); false when a tool failed or `from` is not there.
bool editedParts(const Edited &e, const std::string &cramfsDir, const std::string &squashfsDir,
                 std::string &cramfs, std::string &squashfs);

} // namespace realimage
