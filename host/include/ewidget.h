// eWidget: a node of the widget tree. Every widget has a parent (null for a
// top-level window), a position relative to its parent's client area, a
// size, texts, a visibility and perhaps the focus. Children are owned: a
// widget deletes its children when it is deleted.
#pragma once

#include "erect.h"
#include "estring.h"
#include "gpixmap.h"
#include "sigc.h"

#include <vector>

class eWindow;
class eCanvas;

// Connects a signal to a member function of the object at hand:
//   CONNECT(list->selected, kx_main::Listeselected);
#ifndef CONNECT
#define CONNECT(signal, method) (signal).connect(SigC::slot(*this, &method))
#endif

class eWidget : public SigC::Object {
  public:
    explicit eWidget(eWidget *parent = 0, int takefocus = 0);
    virtual ~eWidget();
    eWidget(const eWidget &) = delete;
    eWidget &operator=(const eWidget &) = delete;

    // Position and size relative to the parent's client area.
    void move(const ePoint &position);
    void move(int x, int y) { move(ePoint(x, y)); }
    void resize(const eSize &size);
    void resize(int width, int height) { resize(eSize(width, height)); }
    // The client area: for a plain widget the whole widget; a window puts
    // its title bar and border around it.
    virtual void cmove(const ePoint &position);
    virtual void cresize(const eSize &size);

    ePoint getPosition() const { return position; }
    eSize getSize() const { return size; }
    eSize getClientSize() const;
    // Where the client area lies inside the widget.
    virtual eRect getClientRect() const;
    // The widget's top-left corner on the screen.
    ePoint getAbsolutePosition() const;
    // The top-left corner of the widget's client area on the screen.
    ePoint getAbsoluteClientPosition() const;

    virtual void setText(const eString &text);
    const eString &getText() const { return text; }
    void setHelpText(const eString &help);
    const eString &getHelpText() const { return helptext; }
    void setName(const char *name);
    void setName(const eString &n) { setName(n.c_str()); }
    const eString &getName() const { return name; }
    // Shown inside the widget; not owned.
    void setPixmap(gPixmap *pixmap);
    gPixmap *getPixmap() const { return pixmap; }

    void show();
    void hide();
    // Shown itself and all its parents.
    bool isVisible() const;
    bool isShownFlag() const { return shown; }

    // Runs a nested event loop with this widget as the active window until
    // close() is called on it (or the main loop quits); returns close's value.
    int exec();
    void close(int result);
    bool inExec() const { return running; }

    eWidget *getParent() const { return parent; }
    const std::vector<eWidget *> &getChildren() const { return children; }
    // The first widget of this name in the subtree (depth first), or null.
    eWidget *search(const eString &name);
    // The top-level widget of the tree this widget is in.
    eWidget *getTLW();
    const eWidget *getTLW() const;

    int takesFocus() const { return focusable; }
    bool hasFocus() const;
    // Gives this widget the focus of its top-level window.
    void setFocus();
    // The widget holding the focus in this top-level widget's tree.
    eWidget *getFocus() const { return focus; }

    // What the status bar shows while this widget has the focus.
    virtual eString currentHelpText() const { return helptext; }
    // The class name as the tree dump shows it.
    virtual const char *className() const { return "eWidget"; }
    // Extra lines for the tree dump (list entries, values), each without
    // indentation or newline.
    virtual void describe(std::vector<eString> &lines) const;

    // A key for the focused widget: 1 when taken, 0 to let the window have it.
    virtual int keyDown(int key);
    // Focus arriving (1) or leaving (0).
    virtual void focusChanged(int gained);
    // Paints the widget (children are painted after it by the toolkit).
    virtual void redrawWidget(eCanvas &canvas);

    // Public data, as the toolkit's own code uses it.
    eWidget *parent;
    std::vector<eWidget *> children;
    ePoint position;
    eSize size;
    eString text, helptext, name;
    gPixmap *pixmap = 0;
    int focusable;
    bool shown = false;
    // Top-level widgets only: the focused widget of their tree.
    eWidget *focus = 0;
    // The nested loop this widget runs in exec(), and its result.
    bool running = false;
    bool closed = false;
    int result = 0;

  protected:
    // A top-level widget becoming visible or invisible.
    virtual void shownChanged() {}
};

// A widget with a skin decoration (frame and colours) named at construction.
class eDecoWidget : public eWidget {
  public:
    eDecoWidget(eWidget *parent = 0, int takefocus = 0, const char *deco = "");
    // Applies the decoration named at construction from the active skin;
    // a skin without it leaves the widget plain. 1 when found, else 0.
    int loadDeco();
    const char *className() const override { return "eDecoWidget"; }

    eString deco;
    int decoLoaded = 0;
    int decoBorder = 0; // frame width the decoration draws, in pixels
};
