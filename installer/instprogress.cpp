// The installer's progress program: "instprogress NAME" reads what
// imgunpack --progress writes on its standard input and shows it on the
// TV and the front display while the GUI host is down, then the outcome
// for a few seconds. The installer goes on without it should it fail, and
// it never fails the installation: whatever happens, it ends with 0 once
// its input has ended.
#include "framebuffer.h"
#include "lcddisplay.h"
#include "progressreport.h"
#include "progressscreens.h"
#include "textlines.h"

#include <cstdio>
#include <ctime>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Long enough to be read from the sofa; the installer waits for it.
const unsigned outcomeSeconds = 5;
// A picture takes milliseconds. The installer waits for this program, so a
// device that stops answering must not hold it: the alarm ends the program.
const unsigned drawSeconds = 10;

template <typename Draw> void guarded(Draw draw) {
    alarm(drawSeconds);
    draw();
    alarm(0);
}

// The least time between two pictures of the progress.
const long long pictureGapMs = 200;

long long millisecondsNow() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// Whether the progress just read is to be shown now: once the gap since the
// last picture is over, or when no more of the stream comes before it is.
bool pictureDue(const TextLines &lines, long long shownAt) {
    const long long left = shownAt + pictureGapMs - millisecondsNow();
    if (left <= 0) return true;
    if (lines.buffered()) return false;
    struct pollfd in = {STDIN_FILENO, POLLIN, 0};
    return poll(&in, 1, int(left)) == 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: instprogress NAME <PROGRESS\n");
        return 2;
    }
    // The unpack goes first: on the box's one CPU the pictures are drawn in
    // what time it leaves.
    setpriority(PRIO_PROCESS, 0, 10);
    // The console may be a serial line that others write to as well.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const eString name = argv[1];
    alarm(drawSeconds);
    FrameBuffer fb;
    CLCDDisplay lcd(&fb.font);
    fb.SetMode(720, 576, 16);
    alarm(0);
    printf("[instprogress] installing %s\n", name.c_str());

    InstallReport report;
    int drawn = 0, quarter = 0;
    guarded([&] { drawInstalling(fb, lcd, name, 0); });
    TextLines lines(STDIN_FILENO, textFileLimit);
    const char *line;
    size_t length;
    long long shownAt = millisecondsNow();
    while (lines.next(line, length)) {
        readProgressLine(line, length, report);
        if (report.outcome != InstallReport::running) continue;
        const int percent = progressPercent(report);
        // On the box's one CPU every picture is taken from the unpack: a
        // few a second are all anyone can follow. A newer percent that
        // comes within the gap replaces this one; one that does not come
        // lets this one be shown when the gap is over.
        if (percent == drawn || !pictureDue(lines, shownAt)) continue;
        // The host may still be drawing its last frame as this program
        // starts: a TV that no longer shows ours gets it whole again.
        guarded([&] {
            if (showsInstalling(fb))
                showPercent(fb, lcd, drawn, percent);
            else
                drawInstalling(fb, lcd, name, percent);
        });
        drawn = percent;
        shownAt = millisecondsNow();
        // A few lines on the console for whoever watches it (and for the
        // demo, which waits for half-way to take its picture): each once
        // the screens show it.
        if (percent / 25 > quarter && percent < 100)
            printf("[instprogress] %s: %d %% unpacked\n", name.c_str(),
                   (quarter = percent / 25) * 25);
    }

    // The outcome's picture and its few seconds, under one alarm.
    alarm(outcomeSeconds + drawSeconds);
    drawOutcome(fb, lcd, name, report);
    const OutcomeText words = outcomeText(report);
    if (report.outcome == InstallReport::installed)
        printf("[instprogress] %s: installed\n", name.c_str());
    else
        printf("[instprogress] %s: failed: %s %s\n", name.c_str(), words.reason.c_str(),
               words.consequence.c_str());
    // With neither screen there is nothing to look at: no reason to wait.
    if (fb.screen || lcd.available) sleep(outcomeSeconds);
    return 0;
}
