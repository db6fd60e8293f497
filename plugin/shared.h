// What the plug-in's windows share: the configuration, the skin's font size,
// the image list of the open window, and the two message boxes.
#pragma once

#include "bmconfig.h"
#include "elistbox.h"
#include "estring.h"

class eButton;
class eLabel;
class eStatusBar;
class eTextInputField;
class eWidget;

#include <clocale>
#include <libintl.h>

// Texts the host's message catalogue translates.
inline const char *_(const char *text) {
    return dcgettext(0, text, LC_MESSAGES);
}
// Marks a text for the catalogue where it is translated later, by _().
constexpr const char *N_(const char *text) {
    return text;
}

extern bmconfig cfg;
// Font size of the host's skin; one-line widgets are fd + 4, fd + 10 or
// fd + 15 pixels high.
extern int fd;
// The image list of the image or information window while it is open.
extern eListBox<eListBoxEntryText> *liste;

void msgok(eString text);
void msgerror(eString text);

// Lists whose entries carry text keys: the key string belongs to its entry.
void appendText(eListBox<eListBoxEntryText> *list, const eString &text, const eString &key);
// The entry's key string; "" for no entry.
eString keyOf(eListBoxEntryText *entry);

// A child's place in its window's client area, as the window's table gives
// it: the windows build their children one row of that table at a time.
struct Place {
    int x, y, w, h;
};

// Moves and sizes `widget` to `at`.
void place(eWidget *widget, const Place &at);
// A label of `text` at `at`.
eLabel *label(eWidget *parent, const Place &at, const char *text);
// A one-line list of keyed texts at `at`, which left and right step through.
eListBox<eListBoxEntryText> *choiceList(eWidget *parent, eLabel *description, const Place &at,
                                        const char *help);
// A text field at `at`: OK starts the editing, which `editHelp` explains.
eTextInputField *textField(eWidget *parent, eLabel *description, const Place &at, const char *help,
                           const char *editHelp);
// A button of `text` at `at`.
eButton *button(eWidget *parent, const Place &at, const char *text);
// The status bar along the bottom of the parent's client area, `height`
// pixels high.
eStatusBar *statusBar(eWidget *parent, int height);
