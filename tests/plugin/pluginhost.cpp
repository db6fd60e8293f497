/*
 * Drives the plug-in through the host's headless driver. SetUp builds a box inside the sandbox: an
 * init script and two boot skins on the flash, an installer template, an unpack program that
 * fails, a tmpfs medium at /var/mnt/usb, and the host's skin and settings files. Tests may change
 * any of these before start, which loads the plug-in into a new host. keys, type and leave then
 * drive it, each waiting for the host to go idle, and the other helpers read the active window.
 * TearDown drops the host before it detaches the medium and restores PATH.
 */
#include "pluginhost.h"

#include "ehost.h"
#include "realimage.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/mount.h>
#include <sys/vfs.h>

void PluginTest::SetUp() {
    SandboxTest::SetUp();
    // Returns before building anything when the base setup skipped the test.
    if (IsSkipped()) return;
    // The box's "mount": mounting the flash binds the sandbox's "/var".
    const char *path = getenv("PATH");
    // PATH may be unset. The empty saved value that results keeps TearDown from setting PATH back.
    savedPath = path ? path : "";
    // Programs in the source tree's box/flash folder are found ahead of the system's.
    setenv("PATH", (sandbox::sourceDir() + "/box/flash:" + savedPath).c_str(), 1);
    sandbox::writeFile("/dev/mtdblock/1", "");
    sandbox::writeFile("/var/etc/init", "#!/bin/sh\necho flash\n", 0755);
    sandbox::writeFile("/var/tuxbox/config/enigma/boot/blank.skin", "x");
    sandbox::writeFile("/var/tuxbox/config/enigma/boot/blue.skin", "x");
    // The template writes its arguments one per line to a temporary file and renames it into
    // place, so /tmp/installer.args only ever appears whole.
    sandbox::writeFile("/share/tuxbox/enigma/templates/instimg.tmp",
                       "#!/bin/sh\nprintf '%s\\n' \"$@\" > /tmp/installer.tmp\n"
                       "mv /tmp/installer.tmp /tmp/installer.args\n");
    // The template's stand-in runs no unpack, but the plug-in refuses a
    // firmware without the program.
    sandbox::writeFile("/var/bin/imgunpack", "#!/bin/sh\nexit 1\n", 0755);
    // Each test starts with a 64 MB empty medium and a skin without a font size. Tests that need
    // other settings call mountMedium or hostSettings again before start.
    mountMedium();
    hostSettings(0);
}

void PluginTest::TearDown() {
    // The host is dropped first, then the medium is detached, then PATH is restored, all before
    // the base class removes the sandbox.
    host.reset();
    umount2("/var/mnt/usb", MNT_DETACH);
    if (!savedPath.empty()) setenv("PATH", savedPath.c_str(), 1);
    SandboxTest::TearDown();
}

void PluginTest::mountMedium(const char *options) {
    // Detaching any earlier mount first lets a test call this again to get a new, empty medium.
    // Nothing is mounted on the first call, and that failure is ignored.
    umount2("/var/mnt/usb", MNT_DETACH);
    sandbox::makeDirs("/var/mnt/usb");
    ASSERT_EQ(mount("usb", "/var/mnt/usb", "tmpfs", 0, options), 0) << options;
}

void PluginTest::leaveFree(long long kib) {
    struct statfs st;
    ASSERT_EQ(statfs("/var/mnt/usb", &st), 0);
    // Gives the used space in KiB. With 4096-byte blocks, 100 used blocks give 400 KiB, so
    // leaveFree(64) remounts with size=464k.
    long long usedKiB = (long long)(st.f_blocks - st.f_bfree) * (st.f_bsize / 1024);
    std::string size = "size=" + std::to_string(usedKiB + kib) + "k";
    // The remount only changes the size, so the files already on the medium stay.
    ASSERT_EQ(mount(nullptr, "/var/mnt/usb", nullptr, MS_REMOUNT, size.c_str()), 0);
}

void PluginTest::image(const std::string &dir, const std::string &imagename) {
    // An image that can start: the lists say so of one that cannot.
    sandbox::makeStartableImage("/var/mnt/usb/" + dir);
    if (!imagename.empty())
        sandbox::writeFile("/var/mnt/usb/" + dir + "/imagename", imagename + "\n");
}

void PluginTest::imageFile(const std::string &path) {
    // Made once per test program by the real tools: the installation reads
    // both parts' trees.
    static const std::string bytes =
        realimage::fromLayouts("etc/init.d/rcS=#!/bin/sh\necho new\n;imagename=new;var/",
                               "bin/busybox=busybox;bin/sh->busybox;lib/libc.so=libc");
    // The image must be exactly 6291456 bytes (6 MiB). An empty or short result fails with
    // missingTool's text.
    ASSERT_EQ(bytes.size(), 6291456u) << realimage::missingTool();
    sandbox::writeFile(path, bytes);
}

void PluginTest::hostSettings(int fontsize, const std::string &config) {
    skinFile = "/tmp/host.skin";
    // A zero font size writes a skin with only a comment line, so the skin sets no font size.
    sandbox::writeFile(skinFile, fontsize ? "value fontsize=" + std::to_string(fontsize) + "\n"
                                          : std::string("# no font size: the host's 20\n"));
    configFile = "/tmp/host.conf";
    sandbox::writeFile(configFile, config);
}

void PluginTest::start() {
    // The skin path is null only if skinFile is empty. SetUp's hostSettings call always sets it.
    host = std::make_unique<headless::Host>(skinFile.empty() ? nullptr : skinFile.c_str(),
                                            configFile.c_str());
    host->startPlugin(sandbox::binaryDir() + "/lib/kestrix.so");
    ASSERT_TRUE(host->waitIdle()) << "the plug-in did not come up";
    // The plug-in must still be running. If it has already finished, loadError is shown.
    ASSERT_FALSE(host->finished()) << host->loadError();
}

void PluginTest::keys(std::initializer_list<const char *> names) {
    for (const char *name : names) {
        host->press(name);
        ASSERT_TRUE(host->waitIdle()) << "after " << name;
    }
}

void PluginTest::type(const std::string &text) {
    host->type(text);
    ASSERT_TRUE(host->waitIdle());
}

int PluginTest::leave() {
    // Presses exit at most ten times and stops as soon as the plug-in has finished. Then it
    // returns whatever wait gives.
    for (int i = 0; i < 10 && !host->finished(); ++i) {
        host->press("exit");
        host->waitIdle();
    }
    return host->wait();
}

std::string PluginTest::window() const {
    return eHost::dumpWidget(host->active());
}

void PluginTest::expectGolden(const std::string &name) const {
    std::string file = sandbox::sourceDir() + "/tests/plugin/golden/" + name + ".txt";
    std::string now = window();
    // With UPDATE_GOLDEN set, the golden file is rewritten from the current dump first. The
    // comparison then passes, and the file records the new layout.
    if (getenv("UPDATE_GOLDEN")) sandbox::writeFile(file, now);
    EXPECT_EQ(sandbox::readFile(file), now) << "golden " << file;
}

std::string PluginTest::activeTitle() const {
    eWidget *w = host->active();
    // Gives an empty string when no window is active.
    return w ? std::string(w->getText()) : std::string();
}

bool PluginTest::activeShows(const std::string &text) const {
    // A plain substring search over the whole dump, so text in any widget of the window counts.
    return window().find(text) != std::string::npos;
}
