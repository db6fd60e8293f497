#include "shared.h"

#include "emessagebox.h"

bmconfig cfg;
int fd = 0;
eListBox<eListBoxEntryText> *liste = 0;

namespace {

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

void appendText(eListBox<eListBoxEntryText> *list, const eString &text, const eString &key) {
    new eListBoxEntryText(list, text, new eString(key), 0, "",
                          eListBoxEntryText::keytypeOwnedString);
}

eString keyOf(eListBoxEntryText *entry) {
    eString *key = entry ? static_cast<eString *>(entry->getKey()) : 0;
    return key ? *key : eString();
}
