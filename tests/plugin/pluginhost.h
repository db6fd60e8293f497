// The plug-in run by the host's headless driver inside a private root that
// holds a box: the flash stand-in (the sandbox's "/var"), a USB stick at
// "/var/mnt/usb" (a small file system of its own), skins, the installer
// template, and the host's skin and settings.
#pragma once

#include "elistbox.h"
#include "headless.h"
#include "sandbox.h"

#include <initializer_list>
#include <memory>
#include <string>

class PluginTest : public SandboxTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Mounts a fresh medium at "/var/mnt/usb" with the tmpfs options given.
    void mountMedium(const char *options = "size=64m");
    // Resizes the medium so that exactly `kib` KiB (a multiple of 4) stay free.
    void leaveFree(long long kib);
    // An installed image directory with its "imagename" (none when empty).
    void image(const std::string &dir, const std::string &imagename = "");
    // A file that passes the image-file checks, of the full size.
    void imageFile(const std::string &path);
    // The host's skin with this font size (0: 20), and the host's settings
    // file.
    void hostSettings(int fontsize, const std::string &config = "");

    // Starts the plug-in and waits until its main window is up.
    void start();
    // Presses the keys one by one and waits until the host is idle again.
    void keys(std::initializer_list<const char *> names);
    void type(const std::string &text);
    // Leaves every window with exit until plugin_exec returns; its result.
    int leave();

    // The active window as the driver dumps it, and its golden file.
    std::string window() const;
    void expectGolden(const std::string &name) const;
    // Text of the active window (a message box's text is its label's).
    std::string activeTitle() const;
    bool activeShows(const std::string &text) const;

    std::unique_ptr<headless::Host> host;
    std::string savedPath;
    std::string skinFile, configFile;
};
