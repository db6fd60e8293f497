// Every power-cut state of the files rewritten on flash: the operation is
// cut before each of its steps in turn (see support/powercut.h), and each
// cut is looked at twice: as the files are (everything done before the cut
// kept) and as only what was flushed would survive. Each state must hold the
// old file or the new one, whole, and the next run must recover from it.
#include "bmboot.h"
#include "bmconfig.h"
#include "flashtest.h"
#include "powercut.h"
#include "sandbox.h"

#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace powercut {
void PrintTo(const File &f, std::ostream *out) {
    *out << f.bytes.size() << " bytes, mode " << std::oct << f.mode << std::dec;
}
} // namespace powercut

using powercut::File;
using powercut::Files;

namespace {

// What one run of an operation cut before a step left.
struct CutState {
    bool cut = false;  // the cut happened (false: the operation ran to its end)
    long steps = 0;    // steps counted up to the cut or the end
    Files kept;        // the files as they are now
    Files flushedOnly; // the files a power cut would leave at that moment
};

int resultPipe = -1;

void sendSurvivors(long steps) {
    std::ostringstream out;
    out << steps << '\n';
    for (const auto &f : powercut::survivors())
        out << f.first << '\n' << f.second.mode << ' ' << f.second.bytes.size() << '\n'
            << f.second.bytes;
    std::string text = out.str();
    const char *p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = write(resultPipe, p, left);
        if (n <= 0) break;
        p += n;
        left -= size_t(n);
    }
}

void onCut() {
    sendSurvivors(powercut::steps() - 1);
}

bool parseSurvivors(const std::string &text, CutState &state) {
    std::istringstream in(text);
    if (!(in >> state.steps)) return false;
    in.get();
    std::string path;
    while (std::getline(in, path)) {
        File f;
        size_t size = 0;
        if (!(in >> f.mode >> size)) return false;
        in.get();
        f.bytes.resize(size);
        in.read(&f.bytes[0], std::streamsize(size));
        state.flushedOnly[path] = f;
    }
    return true;
}

// Runs `operation` in a child process whose power goes before step `cutAt`
// (0: never).
CutState runCut(long cutAt, const std::vector<std::string> &watched,
                const std::function<void()> &operation) {
    CutState state;
    int fds[2];
    if (pipe(fds) != 0) return state;
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        resultPipe = fds[1];
        powercut::arm(cutAt, watched, onCut);
        operation();
        sendSurvivors(powercut::steps());
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        text.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    state.cut = WIFEXITED(status) && WEXITSTATUS(status) == 137;
    EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || state.cut)) << status;
    EXPECT_TRUE(parseSurvivors(text, state)) << "no report from the child";
    state.kept = powercut::filesIn(watched);
    return state;
}

std::string describe(const Files &files) {
    std::string s;
    for (const auto &f : files)
        s += f.first + " (" + ::testing::PrintToString(f.second) + ")\n";
    return s;
}

// Puts exactly these files into the directory.
void restore(const std::string &dir, const Files &files) {
    for (const auto &f : powercut::filesIn({dir}))
        unlink(f.first.c_str());
    for (const auto &f : files)
        sandbox::writeFile(f.first, f.second.bytes, int(f.second.mode));
}

struct PathUnderCut {
    std::string dir, file;
    File before, after;
    // A temporary file beside the file, with this prefix, may survive a cut.
    std::string tempPrefix;
};

// Enumerates the cuts of one operation and checks every state; returns the
// number of states looked at.
int checkEveryCut(const PathUnderCut &p, const std::function<void()> &operation,
                  const std::function<void()> &afterCut) {
    restore(p.dir, {{p.file, p.before}});
    CutState whole = runCut(0, {p.dir}, operation);
    afterCut();
    EXPECT_FALSE(whole.cut);
    EXPECT_GT(whole.steps, 0);
    // Done means done: the new file survives even a cut right after the end.
    EXPECT_EQ(whole.flushedOnly, (Files{{p.file, p.after}})) << describe(whole.flushedOnly);
    EXPECT_EQ(whole.kept, (Files{{p.file, p.after}})) << describe(whole.kept);

    int states = 0;
    for (long k = 1; k <= whole.steps && !::testing::Test::HasFailure(); ++k) {
        restore(p.dir, {{p.file, p.before}});
        CutState cut = runCut(k, {p.dir}, operation);
        afterCut();
        EXPECT_TRUE(cut.cut) << "step " << k << " of " << whole.steps << " was not reached";
        const std::pair<const char *, const Files *> views[] = {
            {"kept", &cut.kept}, {"flushed only", &cut.flushedOnly}};
        for (const auto &view : views) {
            SCOPED_TRACE("cut before step " + std::to_string(k) + ", " + view.first);
            ++states;
            auto it = view.second->find(p.file);
            if (it == view.second->end()) {
                ADD_FAILURE() << "the file is gone:\n" << describe(*view.second);
                continue;
            }
            EXPECT_TRUE(it->second == p.before || it->second == p.after)
                << ::testing::PrintToString(it->second);
            for (const auto &f : *view.second) {
                if (f.first != p.file) {
                    EXPECT_EQ(f.first.compare(0, p.tempPrefix.size(), p.tempPrefix), 0)
                        << describe(*view.second);
                }
            }

            // Power comes back on that state: the next run ends with the new
            // file alone.
            restore(p.dir, *view.second);
            operation();
            afterCut();
            EXPECT_EQ(powercut::filesIn({p.dir}), (Files{{p.file, p.after}}))
                << describe(powercut::filesIn({p.dir}));
        }
    }
    return states;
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
    CutState all = runCut(0, {"/tmp/steps"}, [] {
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
    });
    EXPECT_FALSE(all.cut);
    EXPECT_EQ(all.steps, 12);
}

TEST_F(PowerCut, ConfigurationSaveLeavesOldOrNewConfiguration) {
    const std::string dir = "/var/tuxbox/config/enigma";
    sandbox::makeDirs(dir);
    bmconfig cfg;
    cfg.load();
    PathUnderCut p;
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
    PathUnderCut p;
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
