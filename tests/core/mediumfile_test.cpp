// Files from a medium anyone can write: only regular files are opened,
// nothing waits, and the line reader keeps within its bounds.
#include "mediumfile.h"
#include "sandbox.h"
#include "textlines.h"
#include "withoutwaiting.h"

#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

class MediumFileTest : public SandboxTest {};

bool makeSocket(const char *path) {
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", path);
    bool made = s >= 0 && bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (s >= 0) close(s);
    return made;
}

} // namespace

TEST_F(MediumFileTest, OnlyRegularFilesOpenAndNothingWaits) {
    sandbox::writeFile("/tmp/file", "content\n");
    ASSERT_EQ(mkfifo("/tmp/pipe", 0644), 0);
    ASSERT_EQ(symlink("/tmp/file", "/tmp/file-link"), 0);
    ASSERT_EQ(symlink("/tmp/pipe", "/tmp/pipe-link"), 0);
    ASSERT_EQ(symlink("/tmp/none", "/tmp/dangling"), 0);
    ASSERT_TRUE(makeSocket("/tmp/socket"));
    sandbox::makeDirs("/tmp/dir");
    // The like of /dev/zero: a device that never ends.
    bool device = mknod("/tmp/zero", S_IFCHR | 0666, makedev(1, 5)) == 0;
    if (device) {
        ASSERT_EQ(symlink("/tmp/zero", "/tmp/zero-link"), 0);
    }

    struct Case {
        const char *path;
        bool opens;
    } cases[] = {
        {"/tmp/file", true},       {"/tmp/file-link", true}, {"/tmp/pipe", false},
        {"/tmp/pipe-link", false}, {"/tmp/socket", false},   {"/tmp/dir", false},
        {"/tmp/dangling", false},  {"/tmp/none", false},     {"/tmp/zero", false},
        {"/tmp/zero-link", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        if (!device && strstr(c.path, "zero")) continue;
        int fd = withoutWaiting<int>("/tmp/pipe", [&] { return openRegularFile(c.path); });
        EXPECT_EQ(fd >= 0, c.opens);
        if (fd >= 0) {
            // What the caller gets reads as any file does.
            EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
            char bytes[16];
            EXPECT_EQ(read(fd, bytes, sizeof bytes), 8);
            close(fd);
        }
        EXPECT_EQ(isReadableRegularFile(c.path), c.opens);
        bool read = withoutWaiting<bool>("/tmp/pipe", [&] {
            return forEachLine(c.path, [](const char *, size_t) { return true; });
        });
        EXPECT_EQ(read, c.opens);
    }
    if (!device) GTEST_SKIP() << "no device node could be made in /tmp";
}

TEST_F(MediumFileTest, LinesAreCutAndFilesEndAtTheirBounds) {
    // An overlong line is cut, and the next line is read whole.
    sandbox::writeFile("/tmp/long", "short\n" + std::string(3 * textLineLimit, 'x') + "\nnext");
    std::vector<std::string> lines;
    forEachLine("/tmp/long", [&](const char *line, size_t length) {
        lines.emplace_back(line, length);
        return true;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"short", std::string(textLineLimit, 'x'), "next"}));

    // Reading stops at the file limit: a file twice that size gives the
    // lines of its first part, the last one cut where the limit falls.
    const std::string line = "abcdef\n";
    std::string many;
    while (many.size() < 2 * textFileLimit)
        many += line;
    sandbox::writeFile("/tmp/many", many);
    size_t count = 0;
    forEachLine("/tmp/many", [&](const char *, size_t) { return ++count, true; });
    EXPECT_EQ(count, (textFileLimit + line.size() - 1) / line.size());
    count = 0;
    forEachLine(
        "/tmp/many", [&](const char *, size_t) { return ++count, true; }, SIZE_MAX);
    EXPECT_EQ(count, many.size() / line.size());

    // A gigabyte without a line feed (sparse, so it costs nothing here)
    // gives one cut line.
    int fd = open("/tmp/huge", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(1) << 30), 0);
    close(fd);
    lines.clear();
    forEachLine("/tmp/huge", [&](const char *line, size_t length) {
        lines.emplace_back(line, length);
        return true;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{std::string(textLineLimit, '\0')}));
}
