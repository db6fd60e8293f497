// MenuApp: the boot menu program. Its constructor runs the whole program:
// configuration, catalogue, menu, choice, boot scripts, tear-down.
#pragma once

#include "bmconfig.h"
#include "bmimages.h"
#include "estring.h"
#include "menulayout.h"
#include "sigc.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class FrameBuffer;
class CLCDDisplay;
class bmboot;

// Set once a start key was pressed or the timeout ran out; the main thread
// polls it. Written by the input and timer threads, hence atomic.
extern std::atomic<unsigned char> menuDone;

// The four value groups of a skin, as MenuApp's fields of the same names
// hold them.
struct SkinValues {
    int firstline[6];
    int menusize[4];
    int stringcolor[3];
    int selectcolor[3];
};

// A skin's picture, decoded and not yet shown; no pixels when there is
// nothing to show.
struct SkinPicture {
    std::unique_ptr<unsigned char[]> rgb;
    int width = 0;
    int height = 0;
};

class MenuApp : public SigC::Object {
  public:
    FrameBuffer *fb = nullptr;
    CLCDDisplay *lcd = nullptr;
    bmconfig *cfg = nullptr;
    bmimages *imagelist = nullptr;
    bmboot *skinlist = nullptr;
    int firstline[6] = {-1, -1, 0, 0, 0, 0}; // x, y, size, red, green, blue
    int menusize[4] = {0, 0, 0, 0};          // x, y, width, height
    int stringcolor[3] = {0, 0, 0};
    int selectcolor[3] = {0, 0, 0};
    int skinindex = 0;
    int lastskin = -1;
    int selected = 0;
    int lastentry = -1;

    static MenuApp *instance;

    MenuApp();
    // A menu that only draws, on these screens with these settings and
    // entries, and starts nothing: for showing a skin off the box (the skin
    // preview). The boot menu is the one made by MenuApp().
    MenuApp(FrameBuffer *fb, CLCDDisplay *lcd, bmconfig *cfg, bmimages *imagelist)
        : fb(fb), lcd(lcd), cfg(cfg), imagelist(imagelist) {}
    virtual ~MenuApp() = default;

    int loadImages();
    void waitAndBoot();
    // Says on both screens that the chosen image cannot start, and why;
    // it stays there for cannotStartSeconds before the flash's system starts.
    void showCannotStart(const eString &name, const eString &why);
    static constexpr unsigned cannotStartSeconds = 5;
    static int writeBootScript(eString location);
    // True when "/tmp/bm.sh" found earlier in this power-up that the chosen
    // image's chroot failed and started the flash's system again: `location`
    // is that image's, `why` says in words what the failure means.
    static bool readFailedStart(eString &location, eString &why);
    // Puts "go" into the image folder `location` and reads it back. Returns
    // 0 when it is in place (or for the flash, which needs none), else -1
    // with `why` saying in words why the image cannot start.
    static int writeGoScript(eString location, eString medium, eString &why);

    void loadSkin(eString path);
    void loadBackground(eString path);
    // loadSkin's and loadBackground's reading, which may take long, apart
    // from what they change on the menu, which does not.
    static void readSkin(eString path, SkinValues &values);
    // A skin's two files, which may come from the medium, opened for reading
    // as the menu reads them (see openBoxFile): a regular file that stays on
    // its medium, the text file of at most skinFileLimit bytes. -1 for
    // anything else, shown as the fallback skin or picture.
    static int openSkinFile(const eString &path);
    static int openSkinPicture(const eString &path);
    static SkinPicture readBackground(eString path);
    SkinValues skinValues() const;
    void useSkinValues(const SkinValues &values);
    void showBackground(const SkinPicture &picture);
    void drawTitle();
    // The page of entries over the kept background (a move to another entry).
    void drawMenu();
    // Title and page over a background just shown: what drawTitle keeps
    // is still on the screen, so the page is drawn without putting it back.
    void drawTitleAndMenu();

    void handleKey(unsigned short code);
    void handleTimeout();

  private:
    // Each entry's name as the front display shows it, fitted once: the
    // names stay while the menu runs, and fitting measures them at up to
    // three sizes, too slow for every key on the box's CPU.
    std::vector<std::pair<eString, LcdName>> lcdNames;
    const LcdName &lcdName(int entry);
    // Keys arrive on two reader threads while the main thread draws the
    // first menu and later hands the screens back: one key event, with its
    // drawing, runs at a time and only while the menu is on the screen.
    std::mutex menuLock;
    bool menuShown = false;

    // Called by handleKey with `hold` on menuLock.
    void changeSkin(unsigned short code, std::unique_lock<std::mutex> &hold);
    // Skin, picture, title and menu: the whole screen for one skin.
    void showSkin(const eString &skinfile);
    // The entries of the selected one's page, on the TV and the LCD.
    void drawEntries();

    // The menu stage's steps, in the order the constructor runs them.
    void startInputs();
    void createScreens();
    void connectTimeout();
    // (Re)starts the start-menu timeout with its full length.
    void startTimeout();
    eString listSkins();
    eString pickRandomSkin(const eString &skinfile);
    void showFirstMenu(const eString &skinfile);
    void waitForChoice();
    // The skin with its title and page behind a message, with no key
    // taking the menu back.
    void showBehindMessage(const eString &skinfile);
    // showCannotStart, the console's line, and the seconds it stays.
    void tellCannotStart(const eString &name, const eString &location, const eString &why);
    // After a failed start: the reason on both screens, and "/tmp/bm.sh"
    // for the flash. The choice stays remembered, as the user made it.
    void startFlashInstead(const eString &skinfile, const eString &location, const eString &why);
    void handBackScreens();
    void releaseScreens();
};
