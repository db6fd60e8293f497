// The host around the toolkit: its screen, the top-level windows in the
// order they were shown, the active window that gets the keys, drawing, and
// the plain-text dump of the widget tree.
#pragma once

#include "estring.h"
#include "ewidget.h"

#include <functional>
#include <vector>

class FrameBuffer;

namespace eHost {

struct Options {
    const char *skin = 0;   // skin file; null or unreadable: built-in defaults
    const char *config = 0; // settings file; null: eConfig::defaultPath
    // Push every redraw to the box's framebuffer (720 x 576, 16 bpp);
    // otherwise the screen stays in memory.
    bool framebuffer = false;
    // Read keys from the remote control and the front keys.
    bool remote = false;
};

// Sets the toolkit up: skin, settings, locale and message catalogue, the
// text engine, the screen. 0, or -1 when the framebuffer cannot be used.
int init(const Options &options);

// The box's paths of the host.
extern const char *const skinPath;
extern const char *const pluginDir;
extern const char *const localeDir;
extern const char *const textDomain;

// Top-level widgets, bottom first; the toolkit keeps it up to date.
std::vector<eWidget *> &topLevels();
// The visible top-level widget shown last: the one that gets the keys.
eWidget *activeWindow();
// Keys for the active window: focus movement, cancel, the focused widget.
void dispatchKey(int key);
// Marks the screen as needing a redraw / repaints it now.
void invalidate();
void redrawNow();
// Redraws when something changed since the last redraw.
void flush();
// Sees every key first; returns true when it took it (the host program's
// service keys).
void setKeyFilter(std::function<bool(int)> filter);
// Keys that arrive while no window is open (the host's plug-in list key).
void setDesktopKeyHandler(std::function<void(int)> handler);
// Gives the focus to the first focusable visible widget when the focused
// one went away (hidden, deleted, never set).
void fixFocus(eWidget *topLevel);
// The focusable visible widgets of a tree in focus order.
std::vector<eWidget *> focusChain(eWidget *topLevel);
// What the box's front display shows for a top-level window: its title;
// for a message box its caption, or its text's first line when it has none.
eString frontText(const eWidget *window);
// What to show when no window is open (the host's own idle screen).
void setDesktopText(const eString &title, const eString &hint);

// The tree of every top-level widget, one widget per line, children
// indented by two spaces:
//   eWindow "name" text="Functions" help="" screen=(195,120,290,350)
//       client=(200,150,280,310) shown visible focus
// then indented lines from describe() (list entries, values). Geometry:
// screen=(x,y,w,h) of the whole widget on the screen; at=(x,y,w,h) relative
// to the parent's client area (top-level: the screen).
eString dumpTree();
eString dumpWidget(const eWidget *widget);

// The key codes a remote user presses to type `text` into a text field in
// edit mode (letters by repeated presses, yellow for case changes, right
// after each character). Characters no key offers are left out.
std::vector<int> keysForText(const eString &text);

} // namespace eHost
