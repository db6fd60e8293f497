// eListBox: a list of entries with one current entry. Whenever the list has
// a selectable entry, one is current: the first until the user moves.
//   flags 0: a box of lines; up and down move the current entry (at the
//            first or last line they move the focus on instead), ok emits
//            `selected` with the current entry;
//   flag 1 (flagOneLine): one line with arrows, stepped with left and right;
//            up and down move the focus;
//   flag 2 (flagWrap): up and down wrap around at the ends.
// The exit key makes the focused list emit `selected` with null before its
// window is cancelled.
#pragma once

#include "ewidget.h"

class eListBoxBase;
class eLabel;

class eListBoxEntry {
  public:
    eListBoxEntry(eListBoxBase *listbox, const eString &helptext = "", int selectable = 1);
    virtual ~eListBoxEntry();
    virtual eString getText() const { return ""; }
    virtual const char *className() const { return "eListBoxEntry"; }
    virtual void redraw(eCanvas &canvas, const eRect &area, bool current);
    int isSelectable() const { return selectable; }
    const eString &getHelpText() const { return helptext; }

    eListBoxBase *listbox;
    eString helptext;
    int selectable;
};

class eListBoxEntryText : public eListBoxEntry {
  public:
    // keytype 0: the key is the caller's (a small integer or a pointer it
    // frees itself); keytypeOwnedString: an eString* that the entry deletes.
    enum { keytypeOwnedString = 1 };
    eListBoxEntryText(eListBoxBase *listbox, const char *text = 0, void *key = 0, int align = 0,
                      const eString &helptext = "", int keytype = 0);
    eListBoxEntryText(eListBoxBase *listbox, const eString &text, void *key = 0, int align = 0,
                      const eString &helptext = "", int keytype = 0);
    ~eListBoxEntryText() override;
    eString getText() const override { return text; }
    void *getKey() const { return key; }
    const char *className() const override { return "eListBoxEntryText"; }
    void redraw(eCanvas &canvas, const eRect &area, bool current) override;

    eString text;
    void *key;
    int align;
    int keytype;
};

// A line with a skin picture between groups of entries; never current.
class eListBoxEntryTextSeparator : public eListBoxEntryText {
  public:
    // offset: pixels kept free left and right of the picture; alphatest:
    // leave the picture's transparent pixels out.
    eListBoxEntryTextSeparator(eListBoxBase *listbox, gPixmap *pixmap, unsigned char offset = 0,
                               unsigned char alphatest = 1);
    const char *className() const override { return "eListBoxEntryTextSeparator"; }
    void redraw(eCanvas &canvas, const eRect &area, bool current) override;
    gPixmap *separator;
    unsigned char offset, alphatest;
};

class eListBoxBase : public eDecoWidget {
  public:
    enum { flagOneLine = 1, flagWrap = 2 };
    eListBoxBase(eWidget *parent, eLabel *descr = 0, int takefocus = 1,
                 const char *deco = "eListBox");
    ~eListBoxBase() override;

    void setFlags(int flags);
    int getFlags() const { return flags; }
    // entry null: the first selectable entry (none when there is none).
    // sendSignal: report it through `selchanged`.
    void setCurrent(eListBoxEntry *entry, bool sendSignal = false);
    eListBoxEntry *getCurrentEntry() const;
    int getCount() const { return int(entries.size()); }
    // Moves the current entry one selectable entry on / back (staying at the
    // end) and reports the current entry through `selchanged`.
    eListBoxEntry *goNextEntry();
    eListBoxEntry *goPrevEntry();
    // Between the two, appends and removals are not drawn.
    void beginAtomic();
    void endAtomic();
    // Deletes all entries; no entry is current afterwards.
    void clearList();
    const std::vector<eListBoxEntry *> &getEntries() const { return entries; }
    int entryHeight() const;

    const char *className() const override { return "eListBox"; }
    int keyDown(int key) override;
    void focusChanged(int gained) override;
    eString currentHelpText() const override;
    void redrawWidget(eCanvas &canvas) override;
    void describe(std::vector<eString> &lines) const override;

    // The exit key on the focused list: `selected` with null.
    void cancelled() { emitSelected(0); }

    // The entry list calls these; they add or remove without signals.
    void append(eListBoxEntry *entry);
    void remove(eListBoxEntry *entry);

    std::vector<eListBoxEntry *> entries;
    int current = -1; // index, -1 when none
    int top = 0;      // first line shown
    int flags = 0;
    int atomic = 0;
    eLabel *descr;

  protected:
    virtual void emitSelected(eListBoxEntry *entry) = 0;
    virtual void emitSelchanged(eListBoxEntry *entry) = 0;

  private:
    int step(int direction);
    void keepCurrentShown();
};

template <class T> class eListBox : public eListBoxBase {
  public:
    explicit eListBox(eWidget *parent = 0, eLabel *descr = 0, int takefocus = 1,
                      const char *deco = "eListBox")
        : eListBoxBase(parent, descr, takefocus, deco) {}
    T *getCurrent() const { return static_cast<T *>(getCurrentEntry()); }
    T *goNext() { return static_cast<T *>(goNextEntry()); }
    T *goPrev() { return static_cast<T *>(goPrevEntry()); }

    SigC::Signal1<void, T *> selected;
    SigC::Signal1<void, T *> selchanged;

  protected:
    void emitSelected(eListBoxEntry *entry) override { selected.emit(static_cast<T *>(entry)); }
    void emitSelchanged(eListBoxEntry *entry) override { selchanged.emit(static_cast<T *>(entry)); }
};
