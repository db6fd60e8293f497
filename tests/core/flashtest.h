// Base of the tests that run operations against the flash stand-in:
// "mount -t jffs2 /dev/mtdblock/1 DIR" binds the sandbox's "/var" at DIR.
#pragma once

#include "sandbox.h"

#include <cstdlib>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

class FlashTest : public SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        if (IsSkipped()) return;
        const char *path = getenv("PATH");
        savedPath = path ? path : "/usr/sbin:/usr/bin:/sbin:/bin";
        // The box's "mount" stand-in must win over the host's.
        setenv("PATH", (sandbox::sourceDir() + "/box/flash:" + savedPath).c_str(), 1);
        umask(022);
        setFlashPresent(true);
    }

    void TearDown() override {
        if (!savedPath.empty()) setenv("PATH", savedPath.c_str(), 1);
        unmountLeftovers();
    }

    static void setFlashPresent(bool present) {
        if (present)
            sandbox::writeFile("/dev/mtdblock/1", "");
        else
            unlink("/dev/mtdblock/1");
    }

    // What an interrupted operation may leave mounted; power-up starts
    // without it.
    static void unmountLeftovers() {
        while (umount2("/tmp/jffs2", MNT_DETACH) == 0) {
        }
    }

    std::string savedPath;
};
