// Tests run in a private mount and pid namespace whose root is a fresh
// tmpfs: the host's programs and libraries are there read-only, the
// repository and the build tree at their own paths, and "/tmp", "/var",
// "/dev", "/share" and "/root" are empty and private to the test process.
// So code that works on the box's real paths can be tested as it is.
#pragma once

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace sandbox {

// Moves the process into a private root (forking: the parent only waits
// and passes the exit status on). Returns false, and says why on standard
// error, when that is not possible (not root).
bool enter();

// True once the process runs inside its private root.
bool active();

// Empties "/tmp", "/var", "/share", "/root" and the box's device folders.
void wipe();

// Small file helpers for fixtures.
bool writeFile(const std::string &path, const std::string &bytes, int mode = 0644);
std::string readFile(const std::string &path);
bool exists(const std::string &path);
int fileMode(const std::string &path);
void makeDirs(const std::string &path);
// An image folder the boot menu offers: its start script "etc/init.d/rcS"
// and what "go" needs to run it (an executable "bin/sh" and "bin/mount",
// the folder "dev"), the programs as stand-in scripts.
void makeStartableImage(const std::string &dir);

// Waits until `condition` holds, looking every few milliseconds; false when
// it still does not after `seconds`. The bound only ends a test that would
// otherwise hang: it is far beyond what a loaded machine needs.
bool waitFor(const std::function<bool()> &condition, int seconds = 30);

// Where the sources and the build tree are.
std::string sourceDir();
std::string binaryDir();

// The command line that starts one of the build's programs: in a cross
// build the program runs through the emulator of the box's CPU, which
// exec cannot start by itself. Quote-free paths only.
std::vector<std::string> programCommand(const std::string &program);
std::string programShellCommand(const std::string &program);

} // namespace sandbox

// Base of every test that touches the box's paths: skips with the reason
// when no private root could be made, and starts from empty folders.
class SandboxTest : public ::testing::Test {
  protected:
    void SetUp() override;
};

// A sandbox whose USB stick "/var/mnt/usb" is a file system of its own (a
// fresh tmpfs), as on the box: renames and links across it behave as there.
class MediumTest : public SandboxTest {
  protected:
    void SetUp() override;
    void TearDown() override;
};
