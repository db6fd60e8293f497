/*
 * Sets up the box inside the test's private root and runs the real pickstart there, with the key
 * devices and the front display as files the tests write and read. prepareBox must come first,
 * because it opens the key devices' write ends that sendRemote and sendFront use. runPickstart
 * forks the program with its output piped back to a reader thread. When a key function is given,
 * it runs once the first display picture has appeared or the program has ended. lcdUpdates and
 * lcdPicture read the display file, which holds one 960-byte picture for each update.
 */
#include "bootrun.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Write ends of the two key devices, kept from one prepareBox to the next; -1 means not open.
int remoteFd = -1;
int frontFd = -1;

// A failing command is recorded as a test failure without stopping, so the steps after it still
// run.
void run(const std::string &command) {
    if (system(command.c_str()) != 0) ADD_FAILURE() << "failed: " << command;
}

// Each record is two bytes in the CPU's order, written in one call.
void send(int fd, unsigned short value) {
    if (write(fd, &value, 2) != 2) ADD_FAILURE() << "key device not writable";
}

} // namespace

void installImage(const std::string &dir) {
    sandbox::makeStartableImage(dir);
}

void prepareBox() {
    const std::string src = sandbox::sourceDir();
    run("sh " + src + "/box/standin/install.sh /");
    // The fallback skin only: each test puts the skins it lists in place.
    sandbox::makeDirs("/share/tuxbox/enigma/boot");
    sandbox::makeDirs("/var/tuxbox/config/enigma/boot");
    run("cp " + src + "/box/skins/fallback/blank.skin " + src +
        "/box/skins/fallback/blank.png /share/tuxbox/enigma/boot/");
    sandbox::makeDirs("/share/fonts");
    run("cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf /share/fonts/pakenham.ttf");
    sandbox::makeDirs("/dev/mtdblock");
    // An empty block device at /dev/mtdblock/1.
    sandbox::writeFile("/dev/mtdblock/1", "");
    // The drivers' writing ends stay open, so the program's opens return.
    if (remoteFd >= 0) close(remoteFd);
    if (frontFd >= 0) close(frontFd);
    remoteFd = open("/dev/rawir2", O_RDWR);
    frontFd = open("/dev/dbox/fpkeys0", O_RDWR);
}

void sendRemote(unsigned short code) {
    send(remoteFd, code);
}

void sendFront(unsigned short value) {
    send(frontFd, value);
}

const std::string flashScript = "#!/bin/sh\necho booting flash image...\n";

// The script kills the flash system's services, then runs "go" inside the image. When that exits
// non-zero, it removes itself, writes the status and the directory to /tmp/bm.failed, and hands
// over to rcS again.
std::string imageScript(const std::string &chrootArg) {
    return "#!/bin/sh\nkillall -9 smbd\nkillall -9 nmbd\nkillall -9 inetd\nkillall -9 rcS\n"
           "killall -9 init\nchroot " +
           chrootArg +
           " ../go\n"
           "status=$?\n"
           "if [ $status -ne 0 ]; then\n"
           "    echo \"[bm.sh] the image did not start (status $status): starting the flash "
           "system again\"\n"
           "    rm -f /tmp/bm.sh\n"
           "    printf '%s\\n%s\\n' $status " +
           chrootArg +
           " >/tmp/bm.failed\n"
           "    exec /etc/init.d/rcS\n"
           "fi\n";
}

const std::string goScript = "#!/bin/sh\n\nmount -t devfs dev /dev\n/etc/init.d/rcS&\n";

// The display file only grows, by 960 bytes a picture; a missing file counts as no update.
int lcdUpdates() {
    struct stat st;
    return stat("/dev/dbox/lcd0", &st) == 0 ? int(st.st_size / 960) : 0;
}

// Only the last 960 bytes are read. Each byte holds eight rows of one column, so row 10, column 3
// is bit 2 of byte 123. Each of the 64 rows becomes 120 characters plus a newline, 121 in all.
std::string lcdPicture() {
    std::string all = sandbox::readFile("/dev/dbox/lcd0");
    std::string picture;
    if (all.size() < 960) return picture;
    const unsigned char *pages = (const unsigned char *)all.data() + all.size() - 960;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 120; ++x)
            picture += (pages[(y / 8) * 120 + x] >> (y % 8)) & 1 ? '#' : '.';
        picture += '\n';
    }
    return picture;
}

BootRun runPickstart(void (*keys)()) {
    BootRun result;
    const std::string src = sandbox::sourceDir();
    const std::string build = sandbox::binaryDir();
    // Each run starts with a display that has seen no picture yet.
    sandbox::writeFile("/dev/dbox/lcd0", "", 0666);
    int pipefd[2];
    // Without a pipe, nothing is started and the result keeps its status of -1.
    if (pipe(pipefd) != 0) return result;
    pid_t child = fork();
    if (child == 0) {
        // stdout and stderr both go into the pipe, so output keeps the order in which the program
        // wrote it.
        dup2(pipefd[1], 1);
        dup2(pipefd[1], 2);
        close(pipefd[0]);
        close(pipefd[1]);
        std::string path = "PATH=" + src + "/box/flash:/usr/sbin:/usr/bin:/sbin:/bin";
        std::string preload = "LD_PRELOAD=" + build + "/lib/libboxdev.so";
        std::vector<std::string> command = sandbox::programCommand(build + "/bin/pickstart");
        std::vector<char *> argv;
        for (std::string &word : command)
            argv.push_back(&word[0]);
        argv.push_back(nullptr);
        // The program sees only these two variables, so nothing from the test's own environment
        // reaches it.
        char *const envp[] = {(char *)path.c_str(), (char *)preload.c_str(), nullptr};
        execve(argv[0], argv.data(), envp);
        // An exec failure ends the child at once with 127, without running the test process's exit
        // handlers.
        _exit(127);
    }
    // The parent closes its copy of the write end, so the reader sees end of file once every
    // writer has closed.
    close(pipefd[1]);
    std::atomic<bool> ended{false};
    // Draining the pipe on its own thread keeps the program from blocking on a full pipe while
    // keys are sent or the test waits for it to exit.
    std::thread reader([&] {
        char buf[4096];
        ssize_t n;
        while ((n = read(pipefd[0], buf, sizeof buf)) > 0)
            result.output.append(buf, size_t(n));
        ended = true;
    });
    if (keys) {
        // The menu is up once the front display got its first picture; a
        // program that ends without one gets the keys all the same, to fail
        // in the test's own checks.
        while (lcdUpdates() < 1 && !ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        keys();
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The join follows waitpid, so output written up to the program's end is in the result before
    // it returns.
    reader.join();
    close(pipefd[0]);
    // A program killed by a signal reports 128 plus its number, as a shell does: signal 9 gives
    // 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}
