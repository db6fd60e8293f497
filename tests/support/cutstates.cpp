/*
 * Runs an operation in a forked child under the power-cut counter, first whole and then once cut
 * before each counted step, and checks what every run left. The child sends its flushed-only view
 * up a pipe as text: the step count, then for each path a line with the path, a line with type,
 * mode and size, and the raw bytes. The parent parses that and reads the real files for the kept
 * view. restore() resets the watched directories before every run, so each starts from the same
 * files; checkEveryCut drives the whole sequence.
 */
#include "cutstates.h"

#include "sandbox.h"

#include <ftw.h>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace powercut {

namespace {

// What one run of an operation cut before a step left.
struct CutState {
    bool cut = false;  // the cut happened (false: the operation ran to its end)
    long steps = 0;    // steps counted up to the cut or the end
    Files kept;        // the files as they are now
    Files flushedOnly; // the files a power cut would leave at that moment
};

// The pipe's write end, set only in the child before arm(), so the cut handler, which takes no
// arguments, can still reach it.
int resultPipe = -1;

// Sizes go before the bytes so the parser can read contents that hold newlines. A short write
// loops on; a failed write just stops, and the parent then cannot parse the report.
void sendSurvivors(long steps) {
    std::ostringstream out;
    out << steps << '\n';
    for (const auto &f : survivors())
        out << f.first << '\n'
            << f.second.type << ' ' << f.second.mode << ' ' << f.second.bytes.size() << '\n'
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
    // step() has already counted the call it cuts instead of making, so the steps done are one
    // fewer: a cut at 3 reports 2.
    sendSurvivors(steps() - 1);
}

bool parseSurvivors(const std::string &text, CutState &state) {
    std::istringstream in(text);
    if (!(in >> state.steps)) return false;
    // Skips the newline after the count so getline starts on the first path.
    in.get();
    std::string path;
    while (std::getline(in, path)) {
        File f;
        size_t size = 0;
        if (!(in >> f.type >> f.mode >> size)) return false;
        // Skips the newline after the size so read takes exactly `size` bytes.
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
    // A failed pipe returns a state with no cut, no steps and no files.
    if (pipe(fds) != 0) return state;
    pid_t child = fork();
    // The child: with cutAt 0 no count ever matches, so it runs to the end, reports its final
    // count and exits 0.
    if (child == 0) {
        close(fds[0]);
        resultPipe = fds[1];
        arm(cutAt, watched, onCut);
        operation();
        sendSurvivors(steps());
        _exit(0);
    }
    // The parent's copy of the write end must close, or read never sees end of file.
    close(fds[1]);
    std::string text;
    char buf[65536];
    ssize_t n;
    // Reads until the child's write end closes, that is, until the child exits.
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        text.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // 137 is the exit status step() uses at a cut.
    state.cut = WIFEXITED(status) && WEXITSTATUS(status) == 137;
    EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || state.cut)) << status;
    EXPECT_TRUE(parseSurvivors(text, state)) << "no report from the child";
    // Read after the child has ended, from the files as the cut left them.
    state.kept = filesIn(watched);
    return state;
}

} // namespace

void PrintTo(const File &f, std::ostream *out) {
    *out << f.type << ", " << f.bytes.size() << " bytes, mode " << std::oct << f.mode << std::dec;
}

std::string describe(const Files &files) {
    std::string s;
    for (const auto &f : files)
        s += f.first + " (" + ::testing::PrintToString(f.second) + ")\n";
    return s;
}

// For dir "/a": "/a" maps to "", "/a/b" to "/b", and "/ab" is left out because it does not start
// with "/a/".
Files below(const Files &files, const std::string &dir) {
    Files part;
    for (const auto &f : files)
        if (f.first == dir || f.first.compare(0, dir.size() + 1, dir + "/") == 0)
            part[f.first.substr(dir.size())] = f.second;
    return part;
}

void restore(const std::vector<std::string> &watched, const Files &files) {
    for (const std::string &dir : watched) {
        // Everything below the directory goes, the directory itself stays.
        nftw(
            dir.c_str(),
            [](const char *p, const struct stat *, int, FTW *ftw) {
                // Level 0 is the watched directory itself. FTW_DEPTH visits contents before their
                // folder, so each folder is empty when removed; FTW_PHYS removes links, not their
                // targets.
                return ftw->level == 0 ? 0 : remove(p);
            },
            16, FTW_DEPTH | FTW_PHYS);
    }
    // In path order a folder comes before what it holds.
    for (const auto &f : files) {
        const char *path = f.first.c_str();
        if (f.second.type == 'd') {
            sandbox::makeDirs(f.first);
            chmod(path, f.second.mode);
        } else if (f.second.type == 'l') {
            EXPECT_EQ(symlink(f.second.bytes.c_str(), path), 0) << path;
        } else {
            EXPECT_TRUE(sandbox::writeFile(f.first, f.second.bytes, int(f.second.mode))) << path;
        }
    }
}

int checkEveryCut(const Enumeration &e) {
    restore(e.watched, e.before);
    CutState whole = runCut(0, e.watched, e.operation);
    e.afterRun();
    // A whole run must not cut and must count at least one step, or there is nothing to enumerate.
    EXPECT_FALSE(whole.cut);
    EXPECT_GT(whole.steps, 0);
    {
        SCOPED_TRACE("whole run, kept");
        e.checkDone(whole.kept);
    }
    {
        SCOPED_TRACE("whole run, flushed only");
        e.checkDone(whole.flushedOnly);
    }

    int states = 0;
    // Cuts go before steps 1 to whole.steps; the first failure ends the loop.
    for (long k = 1; k <= whole.steps && !::testing::Test::HasFailure(); ++k) {
        restore(e.watched, e.before);
        CutState cut = runCut(k, e.watched, e.operation);
        e.afterRun();
        EXPECT_TRUE(cut.cut) << "step " << k << " of " << whole.steps << " was not reached";
        const std::pair<const char *, const Files *> views[] = {{"kept", &cut.kept},
                                                                 {"flushed only", &cut.flushedOnly}};
        for (const auto &view : views) {
            SCOPED_TRACE("cut before step " + std::to_string(k) + " of " +
                         std::to_string(whole.steps) + ", " + view.first);
            ++states;
            e.checkState(*view.second);
            // The power comes back on that state: the next run ends as a
            // run from the start does.
            restore(e.watched, *view.second);
            // Runs here in the test process, not in a child.
            e.operation();
            e.afterRun();
            e.checkDone(filesIn(e.watched));
        }
    }
    // Two per cut (kept and flushed only): 5 steps give 10.
    return states;
}

} // namespace powercut
