#include "shared.h"

#include "elabel.h"
#include "emessagebox.h"
#include "estatusbar.h"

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

eLabel *label(eWidget *parent, int x, int y, int w, int h, const char *text) {
    eLabel *l = new eLabel(parent, 0, 0, "eLabel");
    l->move(ePoint(x, y));
    l->resize(eSize(w, h));
    l->setText(text);
    return l;
}

eStatusBar *statusBar(eWidget *parent, int height) {
    eSize client = parent->getClientSize();
    eStatusBar *bar = new eStatusBar(parent, "eStatusBar");
    bar->move(ePoint(0, client.height() - height));
    bar->resize(eSize(client.width(), height));
    bar->loadDeco();
    return bar;
}
