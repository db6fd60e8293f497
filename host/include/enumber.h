// eNumber: one or more number fields edited with the digit keys. Digits
// replace the value on the first press after the field got the focus and
// append after that, up to the maximum number of digits; the value is kept
// within [min, max] when it is committed (ok, focus leaving) and getNumber
// never reports a value outside. With flag flagStep, left and right step the
// focused field by one within the bounds.
#pragma once

#include "elabel.h"

class eNumber : public eDecoWidget {
  public:
    enum { flagStep = 1 };
    // len fields, each min..max with at most maxdigits digits; init holds
    // len initial values (null: all min). isactive is kept for the caller.
    eNumber(eWidget *parent, int len, int min, int max, int maxdigits, int *init, int isactive = 0,
            eLabel *descr = 0, int takefocus = 1, const char *deco = "eNumber");
    // One field with one initial value.
    eNumber(eWidget *parent, int len, int min, int max, int maxdigits, int init, int isactive = 0,
            eLabel *descr = 0, int takefocus = 1, const char *deco = "eNumber");

    int getNumber(int field = 0) const;
    void setNumber(int field, int value);
    void setNumber(int value) { setNumber(0, value); }
    void setFlags(int flags);
    int getFlags() const { return flags; }

    const char *className() const override { return "eNumber"; }
    int keyDown(int key) override;
    void focusChanged(int gained) override;
    void redrawWidget(eCanvas &canvas) override;
    void describe(std::vector<eString> &lines) const override;

    SigC::Signal0<void> selected;
    SigC::Signal0<void> numberChanged;

    std::vector<int> values;
    int min, max, maxdigits, isactive, flags = 0;
    int active = 0; // focused field
    int typed = 0;  // digits typed into the focused field since it got the focus
    eLabel *descr;

  private:
    void commit();
};
