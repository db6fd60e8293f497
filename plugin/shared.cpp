/*
 * Defines the globals the plug-in's windows share and the helpers they use to build widgets and
 * message boxes. Each widget helper creates its widget under the parent, positions it with place
 * and, for the decorated kinds, loads its decoration. List entries made by appendText own a heap
 * copy of their key, which keyOf reads back.
 */
#include "shared.h"

#include "ebutton.h"
#include "elabel.h"
#include "emessagebox.h"
#include "estatusbar.h"
#include "etextinputfield.h"

bmconfig cfg;
int fd = 0;
// Null until a window sets it.
eListBox<eListBoxEntryText> *liste = 0;

namespace {

// Modal: exec blocks until the box is closed, and the box is hidden before it goes out of scope.
void showMessage(const eString &text, const char *caption, int flags) {
    eMessageBox box(text, _(caption), flags, eMessageBox::btOK, 0);
    box.show();
    box.exec();
    box.hide();
}

} // namespace

void msgok(eString text) {
    showMessage(text, "Information", eMessageBox::btOK);
}

void msgerror(eString text) {
    showMessage(text, "Error", eMessageBox::btOK | eMessageBox::iconError);
}

// The entry takes ownership of the heap key through keytypeOwnedString. The entry attaches itself
// to the list when constructed, so no pointer to it is kept here.
void appendText(eListBox<eListBoxEntryText> *list, const eString &text, const eString &key) {
    new eListBoxEntryText(list, text, new eString(key), 0, "",
                          eListBoxEntryText::keytypeOwnedString);
}

eString keyOf(eListBoxEntryText *entry) {
    // A null entry or a null key gives an empty string; otherwise the key is returned as a copy.
    eString *key = entry ? static_cast<eString *>(entry->getKey()) : 0;
    return key ? *key : eString();
}

void place(eWidget *widget, const Place &at) {
    widget->move(ePoint(at.x, at.y));
    widget->resize(eSize(at.w, at.h));
}

eLabel *label(eWidget *parent, const Place &at, const char *text) {
    eLabel *l = new eLabel(parent, 0, 0, "eLabel");
    place(l, at);
    l->setText(text);
    return l;
}

eListBox<eListBoxEntryText> *choiceList(eWidget *parent, eLabel *description, const Place &at,
                                        const char *help) {
    auto *list = new eListBox<eListBoxEntryText>(parent, description, 1);
    place(list, at);
    list->setFlags(eListBoxBase::flagOneLine);
    list->setHelpText(help);
    list->loadDeco();
    return list;
}

eTextInputField *textField(eWidget *parent, eLabel *description, const Place &at, const char *help,
                           const char *editHelp) {
    auto *field = new eTextInputField(parent, description, 0, "eNumber");
    place(field, at);
    field->setHelpText(help);
    field->setEditHelpText(editHelp);
    field->loadDeco();
    return field;
}

eButton *button(eWidget *parent, const Place &at, const char *text) {
    auto *b = new eButton(parent, 0, 1, "eButton");
    place(b, at);
    b->setText(text);
    b->loadDeco();
    return b;
}

// Spans the parent's full client width along its bottom: with a client area 370 pixels high and a
// height of 50, the bar starts at y 320.
eStatusBar *statusBar(eWidget *parent, int height) {
    eSize client = parent->getClientSize();
    eStatusBar *bar = new eStatusBar(parent, "eStatusBar");
    bar->move(ePoint(0, client.height() - height));
    bar->resize(eSize(client.width(), height));
    bar->loadDeco();
    return bar;
}
