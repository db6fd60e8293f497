/*
 * Gives the benches a mount namespace of their own, holding the box's medium and /proc, and starts
 * box programs chrooted in the box's root. enterBox runs once, as root, before any startInBox;
 * each startInBox call forks one program.
 */
#include "benchroot.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

void benchDie(const std::string &what) {
    fprintf(stderr, "bench: %s: %s\n", what.c_str(), strerror(errno));
    exit(1);
}

void enterBox(const std::string &root, const std::string &medium, bool ramDisk) {
    if (unshare(CLONE_NEWNS) != 0) benchDie("unshare (run as root)");
    // Without making / private, the mounts below would propagate back into the host's namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) benchDie("private /");
    const std::string at = root + "/var/mnt/usb";
    const int mounted = ramDisk ? mount("bench", at.c_str(), "tmpfs", 0, "size=1g")
                                : mount(medium.c_str(), at.c_str(), nullptr, MS_BIND, nullptr);
    if (mounted != 0) benchDie("medium");
    if (mount("proc", (root + "/proc").c_str(), "proc", 0, nullptr) != 0) benchDie("proc");
}

pid_t startInBox(const std::string &root, const std::vector<std::string> &command, int in,
                 int out) {
    pid_t pid = fork();
    if (pid < 0) benchDie("fork");
    if (pid == 0) {
        // The box's "/dev" holds only the stand-ins: the host's null device.
        int quiet = open("/dev/null", O_WRONLY);
        if (in >= 0) dup2(in, 0);
        if (quiet >= 0) {
            dup2(out >= 0 ? out : quiet, 1);
            dup2(quiet, 2);
        }
        // 127 is the usual status of a program that could not be started. _exit skips the parent's
        // exit handlers and its stdio buffers copied into the child.
        if (chroot(root.c_str()) != 0 || chdir("/") != 0) _exit(127);
        std::vector<char *> argv;
        for (const std::string &word : command)
            argv.push_back(const_cast<char *>(word.c_str()));
        argv.push_back(nullptr);
        char path[] = "PATH=/bin:/sbin";
        char *env[] = {path, nullptr};
        // argv[0] is taken as the path itself, with no search, so a command must name its program
        // by the full box path.
        execve(argv[0], argv.data(), env);
        _exit(127);
    }
    return pid;
}
