/*
 * Turns a folder descriptor into a listing, closing the descriptor itself when fdopendir fails.
 */
#include "folderlisting.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

DIR *listingOf(int fd) {
    if (fd < 0) return nullptr;
    DIR *listing = fdopendir(fd);
    if (!listing) {
        int error = errno;
        close(fd);
        errno = error;
    }
    return listing;
}

DIR *listingAt(int dir) {
    return listingOf(openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}
