#include "partcopy.h"

#include "atomicfile.h"
#include "mediumfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Large enough that a copy to a slow stick is not slowed by calls, small
// enough that the progress moves visibly on a part of one megabyte.
const size_t chunk = 64 * 1024;

int copyRange(int in, long long offset, long long count, int out,
              const std::function<void(int)> &progress) {
    struct stat st;
    if (fstat(in, &st) != 0) return -1;
    long long available = st.st_size - offset;
    if (available < 0) available = 0;
    long long total = available < count ? available : count;
    std::vector<char> buf(chunk);
    long long done = 0;
    int shown = -1;
    while (done < total) {
        size_t want = size_t(total - done < (long long)chunk ? total - done : chunk);
        ssize_t n = pread(in, buf.data(), want, offset + done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break; // the file shrank meanwhile: as much as there is
        if (!writeAll(out, buf.data(), size_t(n))) return -1;
        done += n;
        int percent = int(done * 100 / total);
        if (progress && percent != shown) progress(shown = percent);
    }
    if (progress && shown != 100) progress(100);
    return 0;
}

int copyInto(const eString &from, long long offset, long long count, const eString &to,
             unsigned mode, bool exactMode, const std::function<void(int)> &progress) {
    // Only ever a regular file: a named pipe or a device swapped in under
    // the name would hold the host or never end.
    int in = openRegularFile(from.c_str());
    if (in < 0) return -1;
    // Made anew, never opened through whatever stands under the name: a link
    // planted there (in "/tmp", say) would otherwise redirect the copy.
    unlink(to.c_str());
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (out < 0) {
        close(in);
        return -1;
    }
    int result = copyPart(in, offset, count, out, progress);
    // The mode is given to what was made, never through the name, which
    // may lead elsewhere by now; the umask took bits away at the open.
    if (result == 0 && exactMode && fchmod(out, mode) != 0) result = -1;
    if (close(out) != 0) result = -1;
    close(in);
    return result;
}

} // namespace

int copyPart(int from, long long offset, long long count, int to,
             const std::function<void(int)> &progress) {
    if (copyRange(from, offset, count, to, progress) != 0) return -1;
    // A full medium may show only when the data is written back; and the
    // copy must be on the medium before anyone may count on it.
    return fsync(to) == 0 ? 0 : -1;
}

int copyPart(const eString &from, long long offset, long long count, const eString &to,
             const std::function<void(int)> &progress) {
    // As the shell's copy would: what the umask allows.
    return copyInto(from, offset, count, to, 0666, false, progress);
}

int copyFile(const eString &from, const eString &to, unsigned mode) {
    return copyInto(from, 0, (long long)1 << 62, to, mode, true, nullptr);
}
