// Reading a text file line by line, the one way the core and the boot menu
// read their small files (configuration, image names, skins, mount table).
#pragma once

#include <cstddef>

// Bounds that fit the box: no line these files hold is longer than a path
// (4096 bytes), and none of the medium's files comes near 1 MiB. A file on
// the medium may be anything, also gigabytes without a line feed, and the
// box has 32 MiB and a slow bus.
constexpr size_t textLineLimit = 4096;
constexpr size_t textFileLimit = 1 << 20;

// The lines of one regular file (see mediumfile.h), in order.
class TextLines {
  public:
    // At most `fileLimit` bytes of the file are read.
    TextLines(const char *path, size_t fileLimit);
    // The lines of a file already open (by openRegularFile or the like);
    // the descriptor is closed with the reader. -1 reads nothing.
    TextLines(int fd, size_t fileLimit);
    ~TextLines();
    TextLines(const TextLines &) = delete;
    TextLines &operator=(const TextLines &) = delete;

    bool opened() const { return fd >= 0; }
    // The next line, or false at the end. The line feed is not part of the
    // line, which is ended by a zero byte; a line longer than textLineLimit
    // is cut there (the rest of it is skipped). Reading ends at the end of
    // the file, at the first read error or at the file limit.
    bool next(const char *&line, size_t &length);
    // Whether bytes already read wait here: next() gives them without
    // reading the descriptor again.
    bool buffered() const { return chunkAt < chunkEnd; }

  private:
    int fd;
    size_t fileLimit;
    bool ended = false;
    size_t total = 0;
    char chunk[4096];
    size_t chunkAt = 0, chunkEnd = 0;
    char buffer[textLineLimit + 1];

    // 1 with a byte, 0 at the end of what may be read.
    int nextByte(char &c);
};

// Calls visit(line, length) for every line of the file, split at line feeds;
// a last line without a line feed counts too. The line may hold zero bytes
// of its own: `length` is the truth. visit returns false to stop early.
// Reading ends at the end of the file, at the first read error or after
// `fileLimit` bytes. Returns false when the file cannot be opened: missing,
// unreadable, or not a regular file.
template <typename Visit>
bool forEachLine(const char *path, Visit visit, size_t fileLimit = textFileLimit) {
    TextLines lines(path, fileLimit);
    if (!lines.opened()) return false;
    const char *line;
    size_t length;
    while (lines.next(line, length))
        if (!visit(line, length)) break;
    return true;
}
