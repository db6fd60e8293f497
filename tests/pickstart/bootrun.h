// Runs the real pickstart inside the test's private root, with the box's
// device stand-ins, font, skins and flash stand-in in place, and reports
// how it ended, with what it printed.
#pragma once

#include "sandbox.h"

#include <string>

struct BootRun {
    int status = -1; // exit status, or 128 + signal
    std::string output;
};

// Device nodes (with the key devices held open for writing), the font, the
// fallback skin, the flash's skin and configuration directories.
void prepareBox();

// An installed image at `dir`: its folder with the start script the boot
// runs in it and what "go" needs for that (an empty folder is no image the
// menu offers).
void installImage(const std::string &dir);

// Sends a remote-control code or a front-key value as the drivers would.
void sendRemote(unsigned short code);
void sendFront(unsigned short value);

// Runs build/bin/pickstart to its end. `keys`, when given, runs on another
// thread once the menu has been drawn the first time (the first LCD update).
BootRun runPickstart(void (*keys)() = nullptr);

// The boot scripts the program leaves, byte for byte: "/tmp/bm.sh" for the
// flash and for an image (its directory as the shell gets it), and "go".
extern const std::string flashScript;
std::string imageScript(const std::string &chrootArg);
extern const std::string goScript;

// Number of pictures sent to the front display so far.
int lcdUpdates();

// The last picture sent to the front display, as 64 rows of 120 dots.
std::string lcdPicture();
