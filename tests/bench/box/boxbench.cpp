// Times the boot menu in an assembled emulated box, from outside, over
// repeated power-ups, against the floor measured in the same run:
//   start-up: from starting pickstart to its first menu page on the front
//             display (the last thing a menu frame writes), against
//             picture_floor, which only decodes and shows the same picture;
//   key:      from one down key to the next display page, against a plain
//             copy of the kept menu rectangle into the same screen memory.
//             The key comes from the front keys, whose reader waits in its
//             read: the remote control is polled every 10 ms, which would
//             add up to 10 ms of waiting to every key;
//   memory:   pickstart's peak resident and private memory with the menu up.
// Runs as root in a private mount namespace with the box's root as the
// programs' root, as power-up.sh does.
// usage: boxbench ROOT MEDIUM RUNS SKIN PICTURE   (SKIN, PICTURE: box paths)
#include "benchroot.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string root;
const size_t lcdPage = 960;

double msSince(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

[[noreturn]] void die(const std::string &what) {
    fprintf(stderr, "boxbench: %s: %s\n", what.c_str(), strerror(errno));
    exit(1);
}

void writeFile(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::trunc) << bytes;
}

off_t fileSize(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// RAM is empty at power-up; the drivers start in their start-up mode.
void powerCycle() {
    umount2((root + "/tmp/jffs2").c_str(), MNT_DETACH);
    rmdir((root + "/tmp/jffs2").c_str());
    unlink((root + "/tmp/bm.sh").c_str());
    truncate((root + "/dev/dbox/lcd0").c_str(), 0);
    writeFile(root + "/dev/.standin/fb.mode", "720 576 8 720\n");
}

// Waits until the display file holds `bytes`; the moment it is seen.
bool waitForDisplay(int watch, size_t bytes, Clock::time_point &seen) {
    const std::string lcd = root + "/dev/dbox/lcd0";
    auto give_up = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < give_up) {
        if (fileSize(lcd) >= off_t(bytes)) {
            seen = Clock::now();
            return true;
        }
        pollfd p = {watch, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char events[4096];
            while (read(watch, events, sizeof events) > 0) {
            }
        }
    }
    return false;
}

long statusKb(pid_t pid, const char *file, const std::vector<std::string> &keys) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    long total = 0;
    while (std::getline(in, line))
        for (const std::string &key : keys)
            if (line.compare(0, key.size() + 1, key + ":") == 0)
                total += atol(line.c_str() + key.size() + 1);
    return total;
}

// CPU time the process has used so far, all its threads, in ms: a figure
// that other work on a shared machine moves far less than the wall clock.
double cpuMs(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    if (DIR *dir = opendir(tasks.c_str())) {
        while (dirent *entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
            double ns = 0;
            if (in >> ns) total += ns / 1e6;
        }
        closedir(dir);
    }
    return total;
}

struct MenuRun {
    double startup = -1, cpu = -1, key = -1;
    long peakKb = 0, privateKb = 0;
};

MenuRun runMenu(int watch, int front) {
    MenuRun run;
    powerCycle();
    char drained[4096];
    while (read(watch, drained, sizeof drained) > 0) {
    }
    auto start = Clock::now();
    pid_t pid = startInBox(root, {"/bin/pickstart"});
    Clock::time_point frame, keyed;
    if (waitForDisplay(watch, lcdPage, frame)) {
        run.startup = msSince(start, frame);
        run.cpu = cpuMs(pid);
        run.peakKb = statusKb(pid, "status", {"VmHWM"});
        run.privateKb = statusKb(pid, "smaps_rollup", {"Private_Clean", "Private_Dirty"});
        const unsigned short down = 3; // the front key "down", in machine order
        auto pressed = Clock::now();
        if (write(front, &down, 2) == 2 && waitForDisplay(watch, 2 * lcdPage, keyed))
            run.key = msSince(pressed, keyed);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return run;
}

struct FloorRun {
    double time = -1, cpu = -1;
};

FloorRun runFloor(const std::string &picture) {
    FloorRun run;
    powerCycle();
    auto start = Clock::now();
    pid_t pid = startInBox(root, {"/bin/picture_floor", picture});
    // Ended but not yet reaped, so that its CPU time can still be read.
    siginfo_t ended = {};
    waitid(P_PID, id_t(pid), &ended, WEXITED | WNOWAIT);
    auto end = Clock::now();
    const double cpu = cpuMs(pid);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) run = {msSince(start, end), cpu};
    return run;
}

// The kept menu rectangle (the skin's menu-size, 5 pixels wider on each
// side) copied back into the 16-bit screen memory row by row.
double plainCopy(const std::string &skin) {
    int x = 0, y = 0, w = 0, h = 0;
    std::ifstream in(root + skin);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 10, "menu-size=") == 0)
            sscanf(line.c_str() + 10, "%d,%d,%d,%d", &x, &y, &w, &h);
    x -= 5, y -= 5, w += 10, h += 10;
    const size_t lineLength = 720 * 2, size = lineLength * 576;
    int fd = open((root + "/dev/fb/0").c_str(), O_RDWR);
    if (fd < 0 || x < 0 || y < 0 || x + w > 720 || y + h > 576) return -1;
    auto *screen =
        static_cast<unsigned char *>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    close(fd);
    if (screen == MAP_FAILED) return -1;
    std::vector<unsigned char> kept(size_t(w) * h * 2);
    for (int r = 0; r < h; ++r)
        memcpy(&kept[size_t(r) * w * 2], screen + (y + r) * lineLength + x * 2, size_t(w) * 2);
    std::vector<double> times;
    for (int i = 0; i < 51; ++i) {
        auto start = Clock::now();
        for (int r = 0; r < h; ++r)
            memcpy(screen + (y + r) * lineLength + x * 2, &kept[size_t(r) * w * 2], size_t(w) * 2);
        times.push_back(msSince(start, Clock::now()));
    }
    munmap(screen, size);
    std::nth_element(times.begin(), times.begin() + 25, times.end());
    return times[25];
}

struct Summary {
    double median = 0, q1 = 0, q3 = 0, low = 0, high = 0;
    size_t count = 0;
};

Summary summarize(std::vector<double> values) {
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return v < 0; }),
                 values.end());
    Summary s;
    s.count = values.size();
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    auto at = [&](double q) { return values[size_t(q * double(values.size() - 1) + 0.5)]; };
    s.median = at(0.5), s.q1 = at(0.25), s.q3 = at(0.75);
    s.low = values.front(), s.high = values.back();
    return s;
}

void printRow(const char *name, const Summary &s, const char *unit) {
    printf("  %-40s median %8.3f %-2s   quartiles %.3f-%.3f   range %.3f-%.3f   (%zu runs)\n", name,
           s.median, unit, s.q1, s.q3, s.low, s.high, s.count);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: boxbench ROOT MEDIUM RUNS SKIN PICTURE\n");
        return 2;
    }
    root = argv[1];
    const std::string medium = argv[2], skin = argv[4], picture = argv[5];
    const int runs = atoi(argv[3]);

    enterBox(root, medium, false);
    // The key devices' writing ends stay open, so the program's opens do
    // not wait and a key can be sent.
    int remote = open((root + "/dev/rawir2").c_str(), O_RDWR);
    int front = open((root + "/dev/dbox/fpkeys0").c_str(), O_RDWR);
    if (remote < 0 || front < 0) die("key devices");
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, (root + "/dev/dbox/lcd0").c_str(), IN_MODIFY) < 0)
        die("inotify");

    std::vector<double> menu, floor, key, copy, menuCpu, floorCpu, ratios;
    long peak = 0, priv = 0;
    // One warm-up power-up of each, so that every measured one finds the
    // files in the page cache as the box finds them in flash.
    runMenu(watch, front);
    runFloor(picture);
    for (int i = 0; i < runs; ++i) {
        MenuRun run = runMenu(watch, front);
        menu.push_back(run.startup);
        key.push_back(run.key);
        peak = std::max(peak, run.peakKb);
        priv = std::max(priv, run.privateKb);
        FloorRun bare = runFloor(picture);
        floor.push_back(bare.time);
        menuCpu.push_back(run.cpu);
        floorCpu.push_back(bare.cpu);
        // Each power-up against the floor right after it: load that comes
        // and goes on the machine touches both alike.
        ratios.push_back(run.startup > 0 && bare.time > 0 ? run.startup / bare.time : -1);
        copy.push_back(plainCopy(skin));
    }
    Summary m = summarize(menu), f = summarize(floor), k = summarize(key), c = summarize(copy);
    Summary mc = summarize(menuCpu), fc = summarize(floorCpu), r = summarize(ratios);
    printf("Power-ups: %d (after one warm-up)\n", runs);
    printRow("pickstart start to first menu", m, "ms");
    printRow("floor: decode and show picture", f, "ms");
    printRow("start-up ratio, each against its floor", r, "");
    printf("  %-40s %.2f (goal: 1.5 or less)\n", "start-up ratio of the medians", m.median / f.median);
    printRow("CPU: pickstart to first menu", mc, "ms");
    printRow("CPU: floor", fc, "ms");
    printf("  %-40s %.2f\n", "CPU ratio of the medians", mc.median / fc.median);
    printRow("front key down to display page", k, "ms");
    printRow("plain copy of the menu rectangle", c, "ms");
    printf("  %-40s %.1f\n", "key ratio key / plain copy", k.median / c.median);
    printf("  %-40s %ld kB peak resident, %ld kB private\n", "pickstart with the menu up", peak, priv);
    return m.count == size_t(runs) && f.count == size_t(runs) ? 0 : 1;
}
