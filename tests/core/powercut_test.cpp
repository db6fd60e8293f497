// Every power-cut state of the files rewritten on flash (see
// support/cutstates.h): each state must hold the old file or the new one,
// whole, and the next run must recover from it.
#include "bmboot.h"
#include "bmconfig.h"
#include "flashtest.h"
#include "cutstates.h"
#include "sandbox.h"

#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using powercut::File;
using powercut::Files;

namespace {

// A file replaced whole: every state holds the old file or the new one, and
// at most a temporary file beside it.
struct FileUnderCut {
    std::string dir, file;
    File before, after;
    std::string tempPrefix;
};

int checkEveryCut(const FileUnderCut &p, const std::function<void()> &operation,
                  const std::function<void()> &afterRun) {
    powercut::Enumeration e;
    e.watched = {p.dir};
    e.before = {{p.file, p.before}};
    e.operation = operation;
    e.afterRun = afterRun;
    e.checkState = [&p](const Files &state) {
        auto it = state.find(p.file);
        if (it == state.end()) {
            ADD_FAILURE() << "the file is gone:\n" << powercut::describe(state);
            return;
        }
        EXPECT_TRUE(it->second == p.before || it->second == p.after)
            << ::testing::PrintToString(it->second);
        for (const auto &f : state) {
            if (f.first != p.file) {
                EXPECT_EQ(f.first.compare(0, p.tempPrefix.size(), p.tempPrefix), 0)
                    << powercut::describe(state);
            }
        }
    };
    // Done means done: the new file alone, even as only the flushed files.
    e.checkDone = [&p](const Files &state) {
        EXPECT_EQ(state, (Files{{p.file, p.after}})) << powercut::describe(state);
    };
    return powercut::checkEveryCut(e);
}

class PowerCut : public FlashTest {
  protected:
    // The flash's mount point too, as after a power-up.
    static void clearFlashMount() {
        unmountLeftovers();
        rmdir("/tmp/jffs2");
    }
};

// Every kind of call that changes what is stored is a step, under the names
// the C library gives it in this build (with 64-bit file offsets, mkstemp is
// mkstemp64): a call the library does not see would be a cut never made.
TEST_F(PowerCut, EveryKindOfChangeIsAStep) {
    sandbox::makeDirs("/tmp/steps");
    pid_t child = fork();
    if (child == 0) {
        powercut::arm(0, {});
        char temp[] = "/tmp/steps/fileXXXXXX";
        int fd = mkstemp(temp);
        if (write(fd, "x", 1) != 1 || fchmod(fd, 0644) != 0 || fsync(fd) != 0 ||
            ftruncate(fd, 0) != 0)
            _exit(2);
        close(fd);
        if (rename(temp, "/tmp/steps/file") != 0 || unlink("/tmp/steps/file") != 0) _exit(2);
        fd = open("/tmp/steps/other", O_WRONLY | O_CREAT, 0600);
        if (pwrite(fd, "y", 1, 0) != 1) _exit(2);
        close(fd);
        if (mkdir("/tmp/steps/d", 0755) != 0 || rmdir("/tmp/steps/d") != 0) _exit(2);
        if (system("true") != 0) _exit(2);
        _exit(int(powercut::steps()));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 12);
}

TEST_F(PowerCut, ConfigurationSaveLeavesOldOrNewConfiguration) {
    const std::string dir = "/var/tuxbox/config/enigma";
    sandbox::makeDirs(dir);
    bmconfig cfg;
    cfg.load();
    FileUnderCut p;
    p.dir = dir;
    p.file = dir + "/pickstart.conf";
    p.before = {cfg.text(), 0644};
    cfg.selentry = "/var/mnt/usb/fwpro/testing";
    cfg.skinname = "ember.skin";
    p.after = {cfg.text(), 0644};
    p.tempPrefix = p.file + ".new-";

    int states = checkEveryCut(
        p,
        [] {
            bmconfig c;
            c.load();
            c.selentry = "/var/mnt/usb/fwpro/testing";
            c.skinname = "ember.skin";
            c.save();
        },
        [] {});
    EXPECT_GT(states, 0);
    RecordProperty("states", states);
    printf("configuration save: %d power-cut states, all old or new\n", states);
}

TEST_F(PowerCut, InitScriptRewriteLeavesOldOrNewScript) {
    const std::string body = "#!/bin/sh\n# flash start\n";
    FileUnderCut p;
    p.dir = "/var/etc";
    p.file = "/var/etc/init";
    p.before = {body + "/bin/fwpro-start &\n: /bin/pickstart && /tmp/bm.sh\n", 0755};
    p.after = {body + ": /bin/fwpro-start &\n  /bin/pickstart && /tmp/bm.sh", 0755};
    p.tempPrefix = p.file + ".new-";
    sandbox::makeDirs(p.dir);

    int states = checkEveryCut(
        p, [] { bmboot().activateMenu("BM"); }, [] { clearFlashMount(); });
    EXPECT_GT(states, 0);
    RecordProperty("states", states);
    printf("init-script rewrite: %d power-cut states, all old or new\n", states);
}

} // namespace
