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

// The least time between two pictures of the progress. Meanwhile the
// unpack writes on into the pipe (under 4 KiB in all, which it holds) and
// this program sleeps, instead of being woken for every line.
const int pictureGapMs = 200;

// Whether more of the stream (or its end) can be read within `ms`.
bool inputWithin(const TextLines &lines, int ms) {
    if (lines.buffered()) return true;
    struct pollfd in = {STDIN_FILENO, POLLIN, 0};
    return poll(&in, 1, ms) != 0;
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
    useHostLanguage();
    alarm(drawSeconds);
    FrameBuffer fb;
    CLCDDisplay lcd(&fb.font);
    fb.SetMode(720, 576, 16);
    alarm(0);
    // Hinting runs the font's programs for every size and glyph first drawn:
    // the largest part of this program's cost on the box's one CPU, taken
    // from the unpack. The TV's large letters look the same without it, the
    // front display's a little bolder.
    fb.font.imageType.flags |= FT_LOAD_NO_HINTING;
    lcd.font.imageType.flags |= FT_LOAD_NO_HINTING;
    printf("[instprogress] installing %s\n", name.c_str());

    InstallReport report;
    int drawn = 0, quarter = 0;
    guarded([&] { drawInstalling(fb, lcd, name, 0); });
    TextLines lines(STDIN_FILENO, textFileLimit);
    const char *line;
    size_t length;
    bool ended = false;
    while (!ended) {
        // Nothing may come for a while (a large file, the final flush), and
        // the host, slow to quit, may draw its last frame over ours after
        // our first pictures: ours is put back within the gap.
        while (!inputWithin(lines, pictureGapMs))
            guarded([&] {
                if (fb.screen && !showsInstalling(fb)) drawInstalling(fb, lcd, name, drawn);
            });
        if (!lines.next(line, length)) break;
        // Takes all of the stream that has come: only the newest percent is
        // shown.
        readProgressLine(line, length, report);
        while (!ended && inputWithin(lines, 0)) {
            if (lines.next(line, length))
                readProgressLine(line, length, report);
            else
                ended = true;
        }
        const int percent = progressPercent(report);
        if (report.outcome == InstallReport::running && percent != drawn) {
            guarded([&] {
                if (showsInstalling(fb))
                    showPercent(fb, lcd, drawn, percent);
                else
                    drawInstalling(fb, lcd, name, percent);
            });
            drawn = percent;
            // A few lines on the console for whoever watches it (and for the
            // demo, which waits for half-way to take its picture): each once
            // the screens show it.
            if (percent / 25 > quarter && percent < 100)
                printf("[instprogress] %s: %d %% unpacked\n", name.c_str(),
                       (quarter = percent / 25) * 25);
        }
        // On the box's one CPU every picture is taken from the unpack: a
        // few a second are all anyone can follow.
        if (!ended) poll(nullptr, 0, pictureGapMs);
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
