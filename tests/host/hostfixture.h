// Shared by the host's tests: a headless host inside the test's private root,
// and small windows to drive.
#pragma once

#include "headless.h"
#include "sandbox.h"

#include <memory>
#include <string>

class HostTest : public SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        if (IsSkipped()) return;
        host = std::make_unique<headless::Host>();
    }
    void TearDown() override { host.reset(); }

    // Presses the keys by name, then waits until the GUI thread has taken them.
    void keys(std::initializer_list<const char *> names) {
        for (const char *n : names)
            host->press(n);
        ASSERT_TRUE(host->waitIdle()) << "GUI thread did not come to rest";
    }

    static std::string plugin(const char *file) {
        return sandbox::binaryDir() + "/lib/plugins/" + file;
    }

    std::unique_ptr<headless::Host> host;
};
