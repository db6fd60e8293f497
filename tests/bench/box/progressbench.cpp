// Times the installer's unpack of a large image in an assembled emulated
// box, with and without its progress on the screens, in turns:
//   alone:    imgunpack TARGET CRAMFS SQUASHFS, its output thrown away;
//   progress: imgunpack --progress into a pipe that instprogress reads and
//             draws on the screen and display stand-ins, as the installer
//             template runs them.
// Timed is the unpack, from its start to its end (the installer goes on as
// soon as it ends; the few seconds the outcome stays are no cost of the
// unpack). Both programs' CPU time comes from their rusage. The medium is a
// RAM disk, so that the flush at the unpack's end costs no disk time that
// another process on this machine could stretch.
// Runs as root in a private mount namespace with the box's root as the
// programs' root, as power-up.sh does.
// usage: progressbench ROOT CRAMFS_PART SQUASHFS_PART RUNS
#include "benchroot.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::string root;
const char *const medium = "/var/mnt/usb";
const char *const target = "/var/mnt/usb/fwpro/big";

double cpuMs(const rusage &u) {
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

struct Run {
    double wall = 0, unpackCpu = 0;
    pid_t shower = -1;
};

Run unpack(bool progress, int quiet) {
    fs::remove_all(root + target);
    Run run;
    int pipeFds[2] = {-1, -1};
    std::vector<std::string> command = {"/var/bin/imgunpack", target, "/var/mnt/usb/c.img",
                                        "/var/mnt/usb/s.img"};
    if (progress) {
        // Close-on-exec: the unpack's end of the pipe must reach no one
        // else, so that the reader sees the end.
        if (pipe2(pipeFds, O_CLOEXEC) != 0) benchDie("pipe");
        run.shower = startInBox(root, {"/var/bin/instprogress", "big"}, pipeFds[0], quiet);
        command.insert(command.begin() + 1, "--progress");
    }
    const Clock::time_point start = Clock::now();
    pid_t pid = startInBox(root, command, -1, progress ? pipeFds[1] : quiet);
    if (progress) {
        close(pipeFds[0]);
        close(pipeFds[1]);
    }
    int status;
    rusage used = {};
    if (wait4(pid, &status, 0, &used) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "progressbench: the unpack failed\n");
        exit(1);
    }
    run.wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    run.unpackCpu = cpuMs(used);
    return run;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: progressbench ROOT CRAMFS_PART SQUASHFS_PART RUNS\n");
        return 2;
    }
    root = argv[1];
    const int runs = atoi(argv[4]);
    enterBox(root, "", true);
    fs::create_directories(root + medium + "/fwpro");
    fs::copy_file(argv[2], root + medium + "/c.img");
    fs::copy_file(argv[3], root + medium + "/s.img");
    const int quiet = open("/dev/null", O_WRONLY);
    truncate((root + "/dev/dbox/lcd0").c_str(), 0);

    unsigned long long data = 0;
    std::vector<double> alone, withProgress, aloneCpu, progressCpu, showerCpu, ratios;
    std::vector<pid_t> showers;
    unpack(false, quiet); // warm-up: the parts and the programs in the page cache
    for (int i = 0; i < runs; ++i) {
        // In turns, so that load that comes and goes touches both alike.
        Run a = unpack(false, quiet), p = unpack(true, quiet);
        alone.push_back(a.wall);
        aloneCpu.push_back(a.unpackCpu);
        withProgress.push_back(p.wall);
        progressCpu.push_back(p.unpackCpu);
        ratios.push_back(p.wall / a.wall);
        showers.push_back(p.shower);
    }
    for (const auto &entry : fs::recursive_directory_iterator(root + target))
        if (entry.is_regular_file()) data += entry.file_size();
    // The progress program fed nothing but the outcome: its fixed cost.
    std::vector<pid_t> idle;
    for (int i = 0; i < runs; ++i) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) benchDie("pipe");
        idle.push_back(startInBox(root, {"/var/bin/instprogress", "big"}, fds[0], quiet));
        close(fds[0]);
        if (write(fds[1], "installed\n", 10) != 10) benchDie("write");
        close(fds[1]);
    }
    // The progress programs end a few seconds after their input, showing
    // the outcome; only their CPU time is of interest.
    const auto cpuOf = [](const std::vector<pid_t> &pids) {
        std::vector<double> cpu;
        for (pid_t pid : pids) {
            int status;
            rusage used = {};
            if (wait4(pid, &status, 0, &used) == pid) cpu.push_back(cpuMs(used));
        }
        return cpu;
    };
    showerCpu = cpuOf(showers);
    const std::vector<double> idleCpu = cpuOf(idle);
    const double added = (median(ratios) - 1) * 100;
    printf("Unpack of a large image (%.1f MiB of file data, RAM medium), %d runs each, in turns:\n",
           double(data) / (1 << 20), runs);
    printf("  %-44s median %8.1f ms wall, %8.1f ms CPU\n", "imgunpack alone", median(alone),
           median(aloneCpu));
    printf("  %-44s median %8.1f ms wall, %8.1f ms CPU (+ %.1f ms CPU of instprogress)\n",
           "imgunpack --progress | instprogress", median(withProgress), median(progressCpu),
           median(showerCpu));
    printf("  %-44s median %8.1f ms CPU\n", "instprogress fed the outcome alone", median(idleCpu));
    printf("  the progress adds %.1f %% to the unpack (median of the runs' ratios); CPU %+.1f %%\n",
           added,
           (median(progressCpu) + median(showerCpu) - median(aloneCpu)) / median(aloneCpu) * 100);
    return 0;
}
