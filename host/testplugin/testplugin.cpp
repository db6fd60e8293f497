// testplugin: a plug-in of our own that exercises what plug-ins use of the
// host: a window with a one-line list, a text field, a number, a check box,
// buttons, a status bar and message boxes, and the main loop's quit.
#include "ebutton.h"
#include "echeckbox.h"
#include "edebug.h"
#include "elabel.h"
#include "elistbox.h"
#include "emessagebox.h"
#include "enumber.h"
#include "estatusbar.h"
#include "etextinputfield.h"
#include "ewindow.h"
#include "ezap.h"

#include <libintl.h>

namespace {

// Looks the text up in the message catalog of the current text domain; gettext hands back the text
// itself when there is no translation.
const char *tr(const char *text) {
    return dcgettext(nullptr, text, LC_MESSAGES);
}

// The plug-in's only window; the widgets made with `new this` in the constructor are its children
// and are deleted with it.
class test_window : public eWindow {
  public:
    test_window();
    void save();
    void quitHost();
    void colourChanged(eListBoxEntryText *entry);

    eListBox<eListBoxEntryText> *colours;
    eTextInputField *name;
    eNumber *count;
    eCheckbox *loud;
    eLabel *answer;
};

// The client area is set before its size is read, so cw and ch are 380 and 350 and the children
// are laid out from them: the list is 380 - 140 = 240 wide.
test_window::test_window() : eWindow(0) {
    cmove(ePoint(170, 110));
    cresize(eSize(380, 350));
    setText("Test plug-in");
    int cw = getClientSize().width(), ch = getClientSize().height();

    eLabel *colourLabel = new eLabel(this);
    colourLabel->move(ePoint(10, 10));
    colourLabel->resize(eSize(120, 30));
    colourLabel->setText(tr("Colour:"));

    colours = new eListBox<eListBoxEntryText>(this, colourLabel);
    colours->setName("colours");
    colours->move(ePoint(130, 10));
    colours->resize(eSize(cw - 140, 35));
    colours->setFlags(1);
    colours->setHelpText(tr("Press left or right to change"));
    // The numbers given with each entry are their user data: 1, 2 and 3.
    new eListBoxEntryText(colours, "Red", (void *)1);
    new eListBoxEntryText(colours, "Green", (void *)2);
    new eListBoxEntryText(colours, "Blue", (void *)3);
    colours->selchanged.connect(SigC::slot(*this, &test_window::colourChanged));

    name = new eTextInputField(this);
    name->setName("name");
    name->move(ePoint(10, 55));
    name->resize(eSize(cw - 20, 35));
    name->setMaxChars(10);
    name->setHelpText(tr("Press OK to enter name"));
    name->setEditHelpText("Enter name (Yellow a>A)");
    name->loadDeco();

    count = new eNumber(this, 1, 1, 19, 2, 5, 0, 0);
    count->setName("count");
    count->move(ePoint(10, 100));
    count->resize(eSize(60, 35));
    count->setFlags(1);
    count->setHelpText(tr("Enter a number from 1 to 19"));

    loud = new eCheckbox(this, 0);
    loud->setName("loud");
    loud->move(ePoint(80, 100));
    loud->resize(eSize(cw - 90, 35));
    loud->setText("Loud");
    loud->setHelpText("Press OK to switch");

    eButton *ok = new eButton(this);
    ok->setName("save");
    ok->move(ePoint(10, 150));
    ok->resize(eSize(170, 35));
    ok->setText(tr("Save"));
    ok->setHelpText(tr("Save changes and return"));
    CONNECT(ok->selected, test_window::save);

    eButton *quit = new eButton(this);
    quit->setName("quit");
    // At cw - 180 = 200 the button's right edge, 200 + 170 = 370, keeps the same 10 pixel margin
    // as the left column.
    quit->move(ePoint(cw - 180, 150));
    quit->resize(eSize(170, 35));
    quit->setText("Restart host");
    quit->setHelpText("The host exits with code 2");
    quit->selected.connect(SigC::slot(*this, &test_window::quitHost));

    answer = new eLabel(this);
    answer->setName("answer");
    answer->move(ePoint(10, 200));
    answer->resize(eSize(cw - 20, 30));

    eStatusBar *status = new eStatusBar(this);
    status->setName("status");
    // Sits in the bottom 45 pixels of the client area, from y 350 - 45 = 305, across its whole
    // width.
    status->move(ePoint(0, ch - 45));
    status->resize(eSize(cw, 45));
    status->loadDeco();
}

// The entry can be null, so it is logged as "(none)" instead of being read.
void test_window::colourChanged(eListBoxEntryText *entry) {
    eDebug("[testplugin] colour %s", entry ? entry->getText().c_str() : "(none)");
}

// Asks for confirmation in a modal message box whose exec() runs a nested loop until the box
// closes and returns the pressed button. The answer label records that value. Only Yes closes this
// window with 0, which ends plugin_exec's own exec().
void test_window::save() {
    eString text;
    // A list with no current entry shows "-" instead.
    text.sprintf("Save \"%s\" in %s, %d times?", name->getText().c_str(),
                 colours->getCurrent() ? colours->getCurrent()->getText().c_str() : "-",
                 count->getNumber());
    eMessageBox box(text, tr("Save"),
                    eMessageBox::btYes | eMessageBox::btNo | eMessageBox::iconQuestion,
                    eMessageBox::btNo);
    box.setName("confirm");
    box.show();
    int pressed = box.exec();
    box.hide();
    answer->setText(eString().sprintf("Answer: %d", pressed));
    if (pressed == eMessageBox::btYes) close(0);
}

// Quits the main loop with 2; per eWidget::exec, the window's exec() ends then as well.
void test_window::quitHost() {
    eDebug("[testplugin] asking the host to quit with 2");
    eZap::getInstance()->getMainloop()->quit(2);
}

} // namespace

// The window lives on the stack, so it and all its widgets are gone when this returns. The exit
// key makes its exec() return -1; Save followed by Yes makes it return 0.
extern "C" int plugin_exec(void *) {
    test_window window;
    window.show();
    int result = window.exec();
    window.hide();
    eDebug("[testplugin] window closed with %d", result);
    return result;
}
