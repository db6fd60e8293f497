// Reading a skin: its four lines and its background picture.
#include "menuapp.h"

#include "boxpaths.h"
#include "fd.h"
#include "framebuffer.h"
#include "mediumfile.h"
#include "mediumpath.h"
#include "menulayout.h"
#include "pngfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <new>
#include <sys/stat.h>

// The values start as a copy of the current ones, and the members change only in useSkinValues,
// once the whole read is done.
void MenuApp::loadSkin(eString path) {
    SkinValues values = skinValues();
    readSkin(path, values);
    useSkinValues(values);
}

// Gives the caller ownership of an open descriptor, or -1 with errno set. The Fd closes the file
// on every early return.
int MenuApp::openSkinFile(const eString &path) {
    Fd fd(openBoxFile(path));
    struct stat st;
    if (!fd.valid() || fstat(fd.get(), &st) != 0) return -1;
    // A skin larger than skinFileLimit is refused as if it could not be read, so readSkin falls
    // back to the box's own skin.
    if (st.st_size > off_t(skinFileLimit)) {
        errno = EFBIG;
        return -1;
    }
    return fd.release();
}

int MenuApp::openSkinPicture(const eString &path) {
    return openBoxFile(path);
}

void MenuApp::readSkin(eString path, SkinValues &values) {
    // The skin may come from the medium: one that cannot be read as a skin
    // there (see openSkinFile) is replaced by the box's own.
    int fd = openSkinFile(path);
    if (fd < 0) fd = openRegularFile(boxpath::fallbackSkin);
    // With -1 in both title coordinates, drawTitle draws an empty title, unless the skin read sets
    // a position.
    values.firstline[0] = -1;
    values.firstline[1] = -1;
    readSkinLines(fd, skinFileLimit, values.firstline, values.menusize, values.stringcolor,
                  values.selectcolor);
}

SkinValues MenuApp::skinValues() const {
    SkinValues values;
    std::copy(std::begin(firstline), std::end(firstline), values.firstline);
    std::copy(std::begin(menusize), std::end(menusize), values.menusize);
    std::copy(std::begin(stringcolor), std::end(stringcolor), values.stringcolor);
    std::copy(std::begin(selectcolor), std::end(selectcolor), values.selectcolor);
    return values;
}

void MenuApp::useSkinValues(const SkinValues &values) {
    std::copy(std::begin(values.firstline), std::end(values.firstline), firstline);
    std::copy(std::begin(values.menusize), std::end(values.menusize), menusize);
    std::copy(std::begin(values.stringcolor), std::end(values.stringcolor), stringcolor);
    std::copy(std::begin(values.selectcolor), std::end(values.selectcolor), selectcolor);
}

void MenuApp::loadBackground(eString path) {
    showBackground(readBackground(path));
}

// Every failure returns a picture with a null rgb. showBackground then leaves the screen mode and
// the picture unchanged.
SkinPicture MenuApp::readBackground(eString path) {
    SkinPicture picture;
    // Every look at the picture goes through this one descriptor: what was
    // checked is what is decoded.
    Fd fd(openSkinPicture(path));
    // Only a picture that cannot be opened is replaced by the fallback. One that opens but is not
    // a PNG, or fails to decode, gives no background at all.
    if (!fd.valid()) {
        path = boxpath::fallbackPicture;
        fd.reset(openRegularFile(path.c_str()));
    }
    if (!fd.valid() || isPngAt(fd.get()) != 1) return picture;
    int width = 0, height = 0;
    if (getPngSizeAt(fd.get(), &width, &height) != 0) return picture;
    // The sizes are multiplied in size_t, not int. A buffer too big for memory comes back null
    // rather than throwing. For example, 720 by 576 needs 1,244,160 bytes.
    picture.rgb.reset(new (std::nothrow) unsigned char[size_t(width) * size_t(height) * 3]);
    if (!picture.rgb) return picture;
    // A failed decode drops the buffer, so a half-read picture is never shown.
    if (loadPngAt(fd.get(), picture.rgb.get(), width, height, path.c_str()) != 0) {
        picture.rgb.reset();
        return picture;
    }
    picture.width = width;
    picture.height = height;
    return picture;
}

void MenuApp::showBackground(const SkinPicture &picture) {
    if (!picture.rgb) return;
    fb->setVideoFormat(atoi(cfg->videoformat.c_str()));
    fb->SetMode(720, 576, 16);
    fb->showPicture(picture.rgb.get(), picture.width, picture.height, 0, 0, 0, 0);
}
