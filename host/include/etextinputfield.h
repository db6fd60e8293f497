// eTextInputField: a button whose text is edited after ok. In edit mode the
// digit keys enter letters as on a phone keypad (repeated presses of one key
// cycle through its letters; another key, right, or a pause of a second
// moves on), yellow switches between lower and upper case, left and right
// move the cursor, ok keeps the text (and emits `selected`), exit restores
// the text as it was. At the maximum length further letters are refused.
// A text longer than the field scrolls: at rest the field shows its end,
// while it is edited the part around the cursor.
#pragma once

#include "ebutton.h"

class eStatusBar;

class eTextInputField : public eButton {
  public:
    explicit eTextInputField(eWidget *parent = 0, eLabel *descr = 0, eStatusBar *helpwidget = 0,
                             const char *deco = "eTextInputField");
    ~eTextInputField() override;
    // 0: no limit.
    void setMaxChars(int count) { maxChars = count; }
    int getMaxChars() const { return maxChars; }
    void setEditHelpText(const eString &help) { editHelpText = help; }
    const eString &getEditHelpText() const { return editHelpText; }
    bool inEditMode() const { return editing; }

    const char *className() const override { return "eTextInputField"; }
    int keyDown(int key) override;
    void focusChanged(int gained) override;
    eString currentHelpText() const override;
    void redrawWidget(eCanvas &canvas) override;
    void describe(std::vector<eString> &lines) const override;
    eRect textArea() const override;
    // Where in the text the part in view begins.
    size_t shownFrom() const;
    // What the field shows from `from` on: the mark first when the start is
    // out of view.
    eString shownText(size_t from) const;

    // The letters of a digit key in lower case, digit last.
    static const char *keyLetters(int digit);

    int maxChars = 0;
    eString editHelpText;
    eStatusBar *helpwidget;
    bool editing = false;
    bool upperCase = false;
    eString before;        // the text when editing began
    int cursor = 0;        // insert position in the text
    int pendingDigit = -1; // digit key whose letter at cursor - 1 may still change
    int pendingIndex = 0;
    int pauseTimer = 0; // main-loop timer that ends the pending letter
    static constexpr int cursorWidth = 2;

  private:
    void commitPending();
    void typeDigit(int digit);
};
