#include "detached.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef SYS_close_range
#define SYS_close_range 436 // the same number on every architecture
#endif

namespace {

// Everything the child needs, made before the fork: the caller is a
// threaded host, and after a fork only calls that take no lock and
// allocate nothing are safe until the exec.
struct Launch {
    std::vector<char *> argv;  // the program's arguments
    std::vector<char *> viaSh; // the same handed to the shell
    long highestFd = 1024;     // descriptors are closed up to this
    int input = -1;            // the program's standard input, or none
};

// A fork that runs no handlers of the C library: safe in a child of a
// threaded process. All further arguments zero mean the same on every
// architecture.
pid_t plainFork() {
    return pid_t(syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0));
}

// Closes every descriptor from `from` on, up to `highest` where the kernel
// cannot close a range.
void closeFrom(int from, int upTo, long highest) {
    if (from > upTo) return;
    if (syscall(SYS_close_range, (unsigned)from, (unsigned)upTo, 0u) == 0) return;
    for (long fd = from; fd <= upTo && fd <= highest; ++fd)
        close(int(fd));
}

[[noreturn]] void runProgram(const Launch &launch, int report) {
    setsid();
    // The report stays above the standard three, which are set up below.
    if (report < 3) report = fcntl(report, F_DUPFD_CLOEXEC, 3);
    // The input given takes its place before the rest is closed.
    if (launch.input >= 0) {
        if (launch.input != 0) dup2(launch.input, 0);
        fcntl(0, F_SETFD, 0);
    }
    // The caller's open devices and files are none of the program's business.
    closeFrom(3, report - 1, launch.highestFd);
    closeFrom(report + 1, ~0u >> 1, launch.highestFd);
    int null = launch.input >= 0 ? -1 : open("/dev/null", O_RDONLY);
    if (null >= 0) {
        dup2(null, 0);
        if (null != 0) close(null);
    }
    execv(launch.argv[0], launch.argv.data());
    if (errno == ENOEXEC) execv("/bin/sh", launch.viaSh.data());
    char failed = 1;
    (void)!write(report, &failed, 1);
    _exit(127);
}

} // namespace

int startDetached(const std::vector<eString> &argv, int input) {
    if (argv.empty()) return -1;
    Launch launch;
    launch.input = input;
    for (const eString &a : argv)
        launch.argv.push_back(const_cast<char *>(a.c_str()));
    launch.argv.push_back(nullptr);
    launch.viaSh.push_back(const_cast<char *>("/bin/sh"));
    launch.viaSh.insert(launch.viaSh.end(), launch.argv.begin(), launch.argv.end());
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        (long)limit.rlim_cur > launch.highestFd)
        launch.highestFd = (long)limit.rlim_cur;

    // The pipe closes on a successful exec, so reading it tells whether the
    // program runs.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return -1;
    pid_t middle = fork();
    if (middle < 0) {
        close(report[0]);
        close(report[1]);
        return -1;
    }
    if (middle == 0) {
        close(report[0]);
        pid_t program = plainFork();
        if (program == 0) runProgram(launch, report[1]);
        _exit(program < 0 ? 1 : 0);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    char failed = 0;
    ssize_t n;
    while ((n = read(report[0], &failed, 1)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    bool started = WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
    return started ? 0 : -1;
}
