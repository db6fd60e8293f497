/*
 * Gives fuzz targets their input as a readable path and a private root. Every call reuses one
 * in-memory file, found through its /proc/self/fd path. Entering the sandbox exits with
 * notRunnable when it cannot be done.
 */
#include "fuzzfile.h"

#include "sandbox.h"

#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

const char *inputFile(const uint8_t *data, size_t size) {
    static int fd = -1;
    static char path[64];
    if (fd < 0) {
        fd = memfd_create("fuzz-input", 0);
        if (fd < 0) {
            perror("memfd_create");
            abort();
        }
        snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    }
    // Truncating first drops the tail of a longer earlier input; an empty input skips pwrite and
    // leaves an empty file.
    if (ftruncate(fd, 0) != 0 || (size && pwrite(fd, data, size, 0) != ssize_t(size))) abort();
    return path;
}

void requirePrivateRoot() {
    if (!sandbox::active() && !sandbox::enter()) {
        fprintf(stderr, "this target writes to the box's paths: run it as root\n");
        exit(notRunnable);
    }
}

void putFile(const std::string &path, const std::string &bytes) {
    if (!sandbox::writeFile(path, bytes)) abort();
}
