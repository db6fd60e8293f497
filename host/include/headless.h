// Headless test driver of the toolkit.
//
// A headless::Host sets the toolkit up without the box's devices: the
// screen is a 720 x 576 pixmap in memory, keys come from the test. The code
// under test (a function, or a plug-in's plugin_exec) runs on the host's GUI
// thread, started by start() or startPlugin(); the test thread queues keys
// and waits until the GUI thread has consumed them all and sits idle in an
// event loop (also a nested exec loop), then looks at the widget tree:
//
//   headless::Host host;                       // skin: built-in defaults
//   host.startPlugin(BUILD "/lib/libtestplugin.so");
//   ASSERT_TRUE(host.waitIdle());              // first window is up
//   host.press("down"); host.press("ok");
//   ASSERT_TRUE(host.waitIdle());
//   EXPECT_EQ(golden, host.dump());            // eHost::dumpTree()
//   host.press("exit");
//   EXPECT_EQ(0, host.wait());                 // body's return value
//
// Widgets may also be built and driven on the test thread itself, with no
// body running: press() then dispatches the key at once.
// Only one Host exists at a time (the toolkit has one main loop).
#pragma once

#include "ehost.h"
#include "estring.h"
#include "ewidget.h"
#include "gpixmap.h"

#include <functional>
#include <string>
#include <thread>

namespace headless {

class Host {
  public:
    // skin: a skin file, or null for the built-in defaults. config: the
    // settings file (null: the box's path, inside a test's private root).
    explicit Host(const char *skin = 0, const char *config = 0);
    // Ends a body still running (the main loop quits with -1) and waits.
    ~Host();
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    // Runs body on the GUI thread; returns at once.
    void start(std::function<int()> body);
    // Runs the plug-in's plugin_exec on the GUI thread (ePlugins::run). When
    // it cannot be loaded, the body returns -1 and loadError() says why.
    void startPlugin(const std::string &path);

    // Queues a key by code or by name ("up", "ok", "7", "yellow", ...).
    void press(int key);
    void press(const char *name);
    // The keys a remote user presses to type the text in edit mode.
    void type(const eString &text);

    // Until every queued key is consumed and the GUI thread waits in an
    // event loop, or the body has returned. false after timeoutMs.
    bool waitIdle(int timeoutMs = 20000);
    bool finished() const;
    // Waits for the body to return (up to timeoutMs); its result, or -1000
    // on timeout.
    int wait(int timeoutMs = 20000);
    // The main loop's exit code (eMainloop::quit), -1 when it did not quit.
    int quitCode() const;

    eString dump() const { return eHost::dumpTree(); }
    eWidget *active() const { return eHost::activeWindow(); }
    // The first widget of that name in any top-level window, or null.
    eWidget *find(const char *name) const;
    gPixmap &screen() const;
    const eString &loadError() const { return error; }

  private:
    std::thread gui;
    bool done = false;
    int bodyResult = 0;
    eString error;
};

} // namespace headless
