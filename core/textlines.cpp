/*
 * Reads a descriptor in chunks of up to 4096 bytes, never more than fileLimit in all, and hands
 * the bytes one at a time from nextByte() to next(), which gathers them up to a line feed; a
 * descriptor below 0 marks the reader ended from the start.
 */
#include "textlines.h"

#include "mediumfile.h"

#include <cerrno>
#include <unistd.h>

TextLines::TextLines(const char *path, size_t fileLimit)
    : fd(openRegularFile(path)), fileLimit(fileLimit) {
    ended = fd < 0;
}

TextLines::TextLines(int fd, size_t fileLimit) : fd(fd), fileLimit(fileLimit) {
    ended = fd < 0;
}

TextLines::~TextLines() {
    if (fd >= 0) close(fd);
}

int TextLines::nextByte(char &c) {
    if (chunkAt == chunkEnd) {
        if (ended || total >= fileLimit) return 0;
        size_t want = sizeof chunk;
        if (want > fileLimit - total) want = fileLimit - total;
        ssize_t n;
        do
            n = read(fd, chunk, want);
        while (n < 0 && errno == EINTR);
        if (n <= 0) {
            // A read error ends the file as its end would.
            ended = true;
            return 0;
        }
        total += size_t(n);
        chunkAt = 0;
        chunkEnd = size_t(n);
    }
    c = chunk[chunkAt++];
    return 1;
}

bool TextLines::next(const char *&line, size_t &length) {
    length = 0;
    bool any = false;
    char c;
    while (nextByte(c)) {
        any = true;
        if (c == '\n') break;
        // Bytes past textLineLimit are still read but dropped, so the next call starts after the
        // line feed.
        if (length < textLineLimit) buffer[length++] = c;
    }
    if (!any) return false;
    buffer[length] = '\0';
    line = buffer;
    return true;
}
