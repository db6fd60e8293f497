// The host around the widget tree: top-level windows, key dispatch, focus
// movement, drawing onto the screen pixmap and the framebuffer, start-up.
#include "ehost.h"

#include "ecanvas.h"
#include "econfig.h"
#include "efrontdisplay.h"
#include "ekeys.h"
#include "elistbox.h"
#include "emainloop.h"
#include "eskin.h"
#include "etextinputfield.h"
#include "gpainter.h"

#include "framebuffer.h"
#include "rcinput.h"

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libintl.h>
#include <memory>

// Fixed locations the host uses; init hands textDomain and localeDir to gettext so translated
// texts come from this host's own catalogue.
const char *const eHost::skinPath = "/share/tuxbox/guihost/skin/default.skin";
const char *const eHost::pluginDir = "/var/tuxbox/plugins";
const char *const eHost::localeDir = "/share/locale";
const char *const eHost::textDomain = "guihost";

namespace {

// Starts true so the first flush paints; invalidate sets it and redrawNow clears it after a full
// repaint.
bool dirty = true;
// Null unless init was asked for the framebuffer; the screen pixmap is still painted without it,
// and pushToFramebuffer then returns early.
FrameBuffer *screenDevice = nullptr;
// Gets keys only while no top-level window is shown.
std::function<void(int)> desktopKey;
// Sees every key first; returning true swallows the key before any window or the desktop handler
// gets it.
std::function<bool(int)> keyFilter;
eString desktopTitle, desktopHint;
// Cleared or reloaded by each init, then made the active skin.
eSkin hostSkin;
// LANGUAGE came from our setting, not from the environment we were given.
bool languageSet = false;

// Paints a shown widget, then its children clipped to its client area within its own clip, so
// children cover the parent. A hidden widget hides its whole subtree, and one wholly outside the
// clip is skipped with its children; e.g. a child at x 200, 100 wide, in a parent whose client
// area ends at x 250 is drawn only up to 250.
void paintTree(eWidget *w, eCanvas &parentClip) {
    if (!w->shown) return;
    ePoint at = w->getAbsolutePosition();
    eCanvas own(parentClip.target, eRect(at, w->getSize()).intersect(parentClip.clip));
    if (own.clip.isEmpty()) return;
    w->redrawWidget(own);
    eRect client = w->getClientRect();
    eCanvas inner(parentClip.target,
                  eRect(at + client.topLeft(), client.size()).intersect(own.clip));
    for (eWidget *child : w->children)
        paintTree(child, inner);
}

// Covers the whole screen with the desktop colour, lays the skin's desktop picture at the top-left
// if it has one, then the title at size 36 near y 200 and the hint near y 280.
void paintDesktop(gPixmap &screen) {
    eCanvas canvas(screen, eRect(0, 0, screen.x, screen.y));
    canvas.fill(canvas.clip, eLook::colour("desktop"));
    if (gPixmap *picture = eSkin::getActive()->queryImage("desktop")) canvas.blit(*picture, 0, 0);
    canvas.text(eRect(0, 200, screen.x, 60), desktopTitle, eLook::colour("desktop.text"), 1, 36);
    canvas.text(eRect(0, 280, screen.x, 40), desktopHint, eLook::colour("desktop.text"), 1);
}

// Converts the screen pixmap to RGB bytes and shows them at the framebuffer's origin; without a
// device it returns before converting.
void pushToFramebuffer(const gPixmap &screen) {
    if (!screenDevice) return;
    std::vector<unsigned char> rgb = screen.rgb();
    screenDevice->showPicture(rgb.data(), screen.x, screen.y, 0, 0, 0, 0);
}

// Depth-first in child order, gathers shown focusable widgets; the top-level itself is left out
// because it has no parent, and a hidden widget's subtree adds nothing.
void collect(eWidget *w, std::vector<eWidget *> &out) {
    if (!w->shown) return;
    if (w->focusable && w->parent) out.push_back(w);
    for (eWidget *child : w->children)
        collect(child, out);
}

// Steps round the focus chain with wrap-around: with 4 entries, focus at index 0 and direction -1
// gives (0 - 1 + 4) % 4 = 3, the last one. A focus not in the chain counts as index 0, so down
// from there lands on index 1.
void moveFocus(eWidget *tlw, int direction) {
    std::vector<eWidget *> chain = eHost::focusChain(tlw);
    if (chain.empty()) return;
    auto at = std::find(chain.begin(), chain.end(), tlw->focus);
    int index = at == chain.end() ? 0 : int(at - chain.begin());
    index = (index + direction + int(chain.size())) % int(chain.size());
    chain[size_t(index)]->setFocus();
}

// Escapes newline, quote and backslash so each widget stays on one line of the dump.
eString quoted(const eString &s) {
    eString out = "\"";
    for (char c : s) {
        if (c == '\n')
            out += "\\n";
        else if (c == '"' || c == '\\')
            out += eString(1, '\\') + c;
        else
            out += c;
    }
    return out + "\"";
}

eString rect(const ePoint &p, const eSize &s) {
    return eString().sprintf("(%d,%d,%d,%d)", p.x(), p.y(), s.width(), s.height());
}

// One line per widget, indented two spaces per depth: class, optional name and help, text, screen
// and parent-relative rectangles, visibility, focus and pixmap size. The widget's describe lines
// follow under a "  | " prefix, then its children one level deeper.
void dumpInto(const eWidget *w, int depth, eString &out) {
    eString indent(size_t(depth) * 2, ' ');
    out += indent + w->className();
    if (!w->name.empty()) out += " name=" + quoted(w->name);
    out += " text=" + quoted(w->text);
    if (!w->helptext.empty()) out += " help=" + quoted(w->helptext);
    out += " screen=" + rect(w->getAbsolutePosition(), w->size);
    out += " at=" + rect(w->position, w->size);
    eRect client = w->getClientRect();
    // Only top-levels report their client area, in screen coordinates.
    if (!w->parent) out += " client=" + rect(w->getAbsoluteClientPosition(), client.size());
    // "shown-in-hidden" means the widget's own flag is set but isVisible is false, so the widget
    // does not appear.
    if (!w->shown)
        out += " hidden";
    else if (!w->isVisible())
        out += " shown-in-hidden";
    else
        out += " visible";
    // A top-level's own focus is never reported.
    if (w->hasFocus() && w->parent) out += " focus";
    if (w->pixmap) out += eString().sprintf(" pixmap=%dx%d", w->pixmap->x, w->pixmap->y);
    out += "\n";
    std::vector<eString> lines;
    w->describe(lines);
    for (const eString &line : lines)
        out += indent + "  | " + line + "\n";
    for (const eWidget *child : w->children)
        dumpInto(child, depth + 1, out);
}

} // namespace

// A function-local static, so the list exists at first use. Its order is back to front: redrawNow
// paints from the start, and activeWindow searches from the end.
std::vector<eWidget *> &eHost::topLevels() {
    static std::vector<eWidget *> tops;
    return tops;
}

// The frontmost shown window; null when none is shown, which sends keys to the desktop handler.
eWidget *eHost::activeWindow() {
    auto &tops = topLevels();
    for (auto it = tops.rbegin(); it != tops.rend(); ++it)
        if ((*it)->shown) return *it;
    return nullptr;
}

std::vector<eWidget *> eHost::focusChain(eWidget *tlw) {
    std::vector<eWidget *> chain;
    if (tlw) collect(tlw, chain);
    return chain;
}

// Keeps the current focus while it is visible and focusable, otherwise moves it to the first of
// the focus chain. With no candidate left it clears the focus and tells the old widget that it
// lost it.
void eHost::fixFocus(eWidget *tlw) {
    if (!tlw) return;
    eWidget *f = tlw->focus;
    if (f && f->isVisible() && f->focusable) return;
    std::vector<eWidget *> chain = focusChain(tlw);
    if (chain.empty()) {
        tlw->focus = nullptr;
        if (f) {
            f->focusChanged(0);
            invalidate(); // the status bar no longer shows its help
        }
        return;
    }
    chain.front()->setFocus();
}

// The filter comes first, then the desktop handler when no window is shown; otherwise the focused
// widget, then the window itself. Only a key that neither takes reaches the up, down and exit
// handling below.
void eHost::dispatchKey(int key) {
    if (keyFilter && keyFilter(key)) return;
    eWidget *w = activeWindow();
    if (!w) {
        if (desktopKey) desktopKey(key);
        return;
    }
    // Focus is repaired first, so a widget hidden or made unfocusable since the last key does not
    // receive this one.
    fixFocus(w);
    eWidget *f = w->focus;
    // A widget that takes a key may have changed what it shows. Keys nobody
    // takes change nothing and cost no repaint; focus moves and closing mark
    // the screen themselves.
    if ((f && f->keyDown(key)) || w->keyDown(key)) {
        invalidate();
        return;
    }
    switch (key) {
    case eRCKey::up:
        moveFocus(w, -1);
        break;
    case eRCKey::down:
        moveFocus(w, +1);
        break;
    case eRCKey::exit:
        // A focused list tells its handler that nothing was chosen; the
        // handler may close the window with a result of its own.
        if (eListBoxBase *list = dynamic_cast<eListBoxBase *>(f)) list->cancelled();
        // The closed check lets a window that the list's handler already closed keep its own
        // result.
        if (w->running && !w->closed) w->close(-1);
        break;
    default:
        break; // keys nobody takes are ignored
    }
}

void eHost::invalidate() {
    dirty = true;
}

// Repaints everything from scratch: the desktop, then each top-level in list order so later
// windows cover earlier ones, then the framebuffer and the front display. The front display shows
// the front window's text, or the desktop title when no window is shown.
void eHost::redrawNow() {
    gPixmap &screen = gFBDC::getInstance()->getPixmap();
    paintDesktop(screen);
    eCanvas all(screen, eRect(0, 0, screen.x, screen.y));
    for (eWidget *w : topLevels())
        paintTree(w, all);
    pushToFramebuffer(screen);
    eWidget *front = activeWindow();
    showOnFront(front ? frontText(front) : desktopTitle);
    dirty = false;
}

// Called by the main loop when its queue is empty, so several changes between idle points cost one
// repaint.
void eHost::flush() {
    if (dirty) redrawNow();
}

void eHost::setDesktopText(const eString &title, const eString &hint) {
    desktopTitle = title;
    desktopHint = hint;
    invalidate();
}

// Replaces any earlier filter; an empty function turns filtering off.
void eHost::setKeyFilter(std::function<bool(int)> filter) {
    keyFilter = std::move(filter);
}

void eHost::setDesktopKeyHandler(std::function<void(int)> handler) {
    desktopKey = std::move(handler);
}

eString eHost::dumpWidget(const eWidget *widget) {
    eString out;
    if (widget) dumpInto(widget, 0, out);
    return out;
}

eString eHost::dumpTree() {
    eString out;
    for (const eWidget *w : topLevels())
        dumpInto(w, 0, out);
    return out;
}

// Order matters: the skin and config come first, then the language from the config, the locale and
// the catalogue binding, then the framebuffer with the front display, and finally the remote. It
// returns -1 only when the framebuffer cannot be set to 720x576 at 16 bits, and the remote is then
// left unconnected.
int eHost::init(const Options &options) {
    // A host made after another one in the same process (the headless tests)
    // starts from its own skin and settings, not the earlier host's.
    if (!options.skin)
        hostSkin.clear();
    else if (hostSkin.load(options.skin) != 0)
        printf("[HOST] skin %s not readable, built-in look\n", options.skin);
    hostSkin.setActive();
    eConfig::getInstance()->load(options.config ? options.config : eConfig::defaultPath);
    // Translated texts go through our catalogue; the language is a setting.
    eString language;
    // A non-empty language setting overrides LANGUAGE. Without one, a LANGUAGE that an earlier
    // init set is removed, while one inherited from the environment is left alone.
    if (eConfig::getInstance()->getKey("/elitedvb/language", language) == 0 && !language.empty()) {
        setenv("LANGUAGE", language.c_str(), 1);
        languageSet = true;
    } else if (languageSet) {
        unsetenv("LANGUAGE");
        languageSet = false;
    }
    // Falls back to C.UTF-8 when the environment names a locale that cannot be set.
    if (!setlocale(LC_ALL, "")) setlocale(LC_ALL, "C.UTF-8");
    // gettext ignores the language under the plain "C" locale.
    if (!language.empty() && strcmp(setlocale(LC_MESSAGES, nullptr), "C") == 0 &&
        !setlocale(LC_MESSAGES, "C.UTF-8"))
        printf("[HOST] language %s: no locale but \"C\", texts stay untranslated\n",
               language.c_str());
    bindtextdomain(textDomain, localeDir);
    // The text engine reads UTF-8 whatever the locale's own character set.
    bind_textdomain_codeset(textDomain, "UTF-8");
    textdomain(textDomain);
    if (options.framebuffer) {
        screenDevice = new FrameBuffer;
        if (!screenDevice->screen || screenDevice->SetMode(720, 576, 16) != 0) {
            printf("[HOST] no usable screen\n");
            return -1;
        }
        // The front display draws with the framebuffer's font, which the display's contract
        // requires to outlive it.
        openFrontDisplay(&screenDevice->font);
    }
    // Remote keys are only posted to the main loop's queue, which accepts keys from any thread;
    // dispatch happens later inside the loop.
    if (options.remote)
        RCInput::getInstance()->keyPressed.connect([](unsigned short code) {
            // The front panel's choose key is ok.
            eMainloop::getInstance()->postKey(code == 0x52 ? eRCKey::ok : code);
        });
    // The first paint happens at the next flush.
    invalidate();
    return 0;
}

// Gives the key presses that type text into a text input field. For each character, the first
// digit whose letter set holds its lower-case form is pressed once per position in that set, then
// right moves on to the next character. Yellow is pressed whenever a letter's case differs from
// the shift state, which starts at lower case. Characters found in no set are skipped. If 'b' were
// second in digit 2's set, "Bb" would give yellow 2 2 right yellow 2 2 right.
std::vector<int> eHost::keysForText(const eString &text) {
    std::vector<int> keys;
    bool upper = false;
    for (char c : text) {
        char lower = char(tolower((unsigned char)c));
        for (int digit = 0; digit <= 9; ++digit) {
            const char *set = eTextInputField::keyLetters(digit);
            const char *at = strchr(set, lower);
            // strchr would find the terminator for a NUL character, so that case is skipped as
            // well.
            if (!at || !lower) continue;
            if (isalpha((unsigned char)c) && bool(isupper((unsigned char)c)) != upper) {
                keys.push_back(eRCKey::yellow);
                upper = !upper;
            }
            // A letter at offset n in the set takes n + 1 presses of the digit.
            for (long i = 0; i <= at - set; ++i)
                keys.push_back(eRCKey::digit0 + digit);
            keys.push_back(eRCKey::right);
            break;
        }
    }
    return keys;
}
