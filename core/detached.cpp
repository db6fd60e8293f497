#include "detached.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

[[noreturn]] void runProgram(const std::vector<eString> &args, int report) {
    setsid();
    // The caller's open devices and files are none of the program's business.
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != report) close(fd);
    int null = open("/dev/null", O_RDONLY);
    if (null >= 0) {
        dup2(null, 0);
        if (null != 0) close(null);
    }
    std::vector<char *> argv;
    for (const eString &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    if (errno == ENOEXEC) {
        argv.insert(argv.begin(), const_cast<char *>("/bin/sh"));
        execv("/bin/sh", argv.data());
    }
    char failed = 1;
    (void)!write(report, &failed, 1);
    _exit(127);
}

} // namespace

int startDetached(const std::vector<eString> &argv) {
    if (argv.empty()) return -1;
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
        pid_t program = fork();
        if (program == 0) runProgram(argv, report[1]);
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
