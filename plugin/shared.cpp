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
