// Reading a skin: its four lines and its background picture.
#include "menuapp.h"

#include "boxpaths.h"
#include "framebuffer.h"
#include "mediumfile.h"
#include "menulayout.h"
#include "pngfile.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <new>

void MenuApp::loadSkin(eString path) {
    SkinValues values = skinValues();
    readSkin(path, values);
    useSkinValues(values);
}

void MenuApp::readSkin(eString path, SkinValues &values) {
    // A skin that is not a readable regular file (on the medium it may be a
    // named pipe or a device) counts as unreadable.
    if (!isReadableRegularFile(path.c_str())) path = boxpath::fallbackSkin;
    values.firstline[0] = -1;
    values.firstline[1] = -1;
    readSkinFile(path.c_str(), values.firstline, values.menusize, values.stringcolor,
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

SkinPicture MenuApp::readBackground(eString path) {
    SkinPicture picture;
    if (!isReadableRegularFile(path.c_str())) path = boxpath::fallbackPicture;
    if (isPng(path.c_str()) != 1) return picture;
    int width = 0, height = 0;
    if (getPngSize(path.c_str(), &width, &height) != 0) return picture;
    picture.rgb.reset(new (std::nothrow) unsigned char[size_t(width) * size_t(height) * 3]);
    if (!picture.rgb) return picture;
    if (loadPng(path.c_str(), picture.rgb.get(), width, height) != 0) {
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
