// eLabel: a line or block of text, or a picture (setPixmap), never focused
// unless asked for. A label with room for several lines breaks its text
// between words; one line high, it shows what fits.
#pragma once

#include "ewidget.h"

class eLabel : public eDecoWidget {
  public:
    // flags: 0 left-aligned text; flagCentre centres it.
    enum { flagCentre = 1 };
    explicit eLabel(eWidget *parent = 0, int flags = 0, int takefocus = 0,
                    const char *deco = "eLabel");
    const char *className() const override { return "eLabel"; }
    void redrawWidget(eCanvas &canvas) override;
    // The tree dump tells how the text is shown when it is not one whole
    // line: each line of a wrapped text, or the part a cut line shows.
    void describe(std::vector<eString> &lines) const override;

    // Where on the screen the text is laid out.
    virtual eRect textArea() const;
    // Whether the text may take more than one line.
    virtual bool wraps() const { return true; }
    // The text the widget shows now.
    virtual eString shownText() const { return text; }
    // Its font size.
    virtual int textSize() const;
    // The lines the text is drawn as; `cut` is set when some of it does not
    // show.
    std::vector<eString> shownLines(bool *cut = nullptr) const;
    // Draws the text's lines: one line centred in the height, several from
    // the top.
    void drawText(eCanvas &canvas, const gRGB &colour) const;

    int flags;
    // Set by a focusable widget it describes, while that widget has the focus.
    bool highlighted = false;
};
