/*
 * Turns an installation result code into words by scanning one constant table, or into a fixed
 * "Error: N" label. Because N_ returns its argument unchanged, the table holds plain string
 * literals that live as long as the program.
 */
#include "addresults.h"

#include "bmimages.h"

namespace {

// Marks a text for the message catalogue: the plug-in translates it when
// it shows it.
constexpr const char *N_(const char *text) {
    // Returns the pointer unchanged; the text is translated only where it is shown.
    return text;
}

struct AddResult {
    int code;
    const char *text;
};

// The squashfs and cramfs copy failures share one text. If a code were listed twice, only its
// first entry would ever be found.
const AddResult addResults[] = {
    {bmimages::addNoSpace,
     N_("Less than 20 MB is free on the medium, or it cannot be read. Make room and try again.")},
    {bmimages::addReadOnly,
     N_("The medium cannot be written. Check its lock switch, or check it on a PC.")},
    {bmimages::addNoTarget,
     N_("The image folder cannot be made, or what stands under that name cannot be replaced. "
        "Choose another name.")},
    {bmimages::addSquashfsFailed,
     N_("The image file could not be copied: the medium may be full or faulty. The image file is "
        "kept.")},
    {bmimages::addCramfsFailed,
     N_("The image file could not be copied: the medium may be full or faulty. The image file is "
        "kept.")},
    {bmimages::addNotAnImage,
     N_("This file is no image for this box, or it is packed in a way the box cannot unpack.")},
    {bmimages::addNoInstaller,
     N_("The firmware's installer is missing or cannot be started. Nothing was changed.")},
    {bmimages::addTooBig,
     N_("The unpacked image does not fit on the medium. Make room: an image it replaces stays "
        "until the new one is whole.")},
    {bmimages::addUnsafeImage,
     N_("The image holds names or links that lead outside its folder. It is refused to keep the "
        "box safe.")},
    {bmimages::addImageChanged,
     N_("The image file changed while it was read: is something else writing the medium? Try "
        "again.")},
    {bmimages::addMediumCannotHold,
     N_("The medium cannot hold the links, device files, file modes or owners this image holds "
        "(FAT cannot). Use a medium formatted for Linux. Nothing was changed.")},
    // %s: the compressor's name, as image builders know it.
    {bmimages::addNoDecompressor,
     N_("This image is packed with %s, and the box lacks the library that unpacks it. Nothing was "
        "changed.")},
};

} // namespace

const char *addResultText(int code) {
    for (const AddResult &result : addResults)
        if (result.code == code) return result.text;
    // Any code without an entry gets nullptr, so the caller needs a fallback such as
    // addResultCode.
    return nullptr;
}

std::string addResultCode(int code) {
    // std::to_string writes the signed decimal, so -6 becomes "Error: -6".
    return "Error: " + std::to_string(code);
}
