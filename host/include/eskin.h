// eSkin: the host's look, read from a skin file of lines
//   value NAME=NUMBER           (for example "value fontsize=20")
//   color NAME=#RRGGBB          (colours of the widgets and decorations)
//   image NAME=FILE             (a picture, relative to the skin file's folder)
//   deco NAME=BORDER,#RRGGBB    (a decoration: frame width and colour)
// Lines starting with '#' and unknown lines are skipped. Anything missing
// gets the default the caller names (values, colours) or null (pictures).
#pragma once

#include "estring.h"
#include "gpixmap.h"

#include <map>
#include <memory>

class eSkin {
  public:
    struct Deco {
        int border = 0;
        gRGB colour;
    };

    eSkin();
    ~eSkin();
    // 0 when read, -1 when the file cannot be opened (the skin stays empty).
    int load(const char *path);
    void setActive();
    // The host's skin; an empty one before any was made active.
    static eSkin *getActive();

    int queryValue(const eString &name, int defaultValue) const;
    gRGB queryColor(const eString &name, const gRGB &defaultColour) const;
    // The picture, loaded on first use and owned by the skin; null when the
    // skin names none or it cannot be read.
    gPixmap *queryImage(const eString &name);
    // The decoration, or null.
    const Deco *queryDeco(const eString &name) const;

    eString folder;
    std::map<eString, int> values;
    std::map<eString, gRGB> colours;
    std::map<eString, eString> imageFiles;
    std::map<eString, std::unique_ptr<gPixmap>> images;
    std::map<eString, Deco> decos;
};
