// Base of the tests that walk a stick: an image folder with its name file,
// an empty image folder, and a file of the flash that no way on the stick
// may reach.
#pragma once

#include "sandbox.h"

#include <string>

const std::string usb = "/var/mnt/usb";

class StickTest : public SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        if (IsSkipped()) return;
        sandbox::writeFile(usb + "/image/real/imagename", "Real\n");
        sandbox::makeDirs(usb + "/fwpro/a");
        sandbox::writeFile("/var/tuxbox/file", "flash");
    }
};
