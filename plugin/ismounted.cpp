#include "ismounted.h"

#include "fd.h"
#include "resolvepath.h"
#include "textlines.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Room of the mount table's fields: longer fields are not mount points of
// any medium, and the line is skipped rather than cut.
const size_t deviceRoom = 111, mountRoom = 111, typeRoom = 31;

// The path of the folder open as `dir`, as the mount table writes it.
bool folderPath(int dir, std::string &path) {
    char link[64], target[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
    ssize_t n = readlink(link, target, sizeof target);
    if (n <= 0 || size_t(n) >= sizeof target) return false;
    path.assign(target, size_t(n));
    return true;
}

// A path that ends in "/" or "/." asks for a folder's inside, which the mount
// table never lists: it keeps its slash so that no mount point matches it.
bool asksForInside(const std::string &path) {
    size_t size = path.size();
    if (size > 1 && path[size - 1] == '/') return true;
    return size > 2 && path.compare(size - 2, 2, "/.") == 0;
}

} // namespace

std::string resolveLinks(const std::string &path) {
    // The box's own paths, walked as the kernel walks them from "/". The
    // root is opened through /proc, which the mount table needs anyway: the
    // same folder, and one that an emulator of the box's CPU, which answers
    // "/" with its own library tree, leaves alone.
    Fd root(open("/proc/self/root", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) root.reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    PathEntry entry;
    std::string folder;
    if (!root.valid() || resolvePath(root.get(), path, ResolveRules(), entry) != 0 ||
        !folderPath(entry.dir.get(), folder))
        return std::string();
    std::string result = folder;
    if (entry.name != ".") result += (folder == "/" ? "" : "/") + entry.name;
    if (asksForInside(path) && result != "/") result += "/";
    return result;
}

int mountTableLists(const char *table, const std::string &mountPoint) {
    int listed = 0;
    forEachLine(table, [&](const char *line, size_t) {
        const char *p = line;
        size_t widths[3];
        const char *fields[3];
        for (int i = 0; i < 3; ++i) {
            p += strspn(p, " ");
            fields[i] = p;
            widths[i] = strcspn(p, " ");
            p += widths[i];
        }
        if (widths[0] <= deviceRoom && widths[1] <= mountRoom && widths[2] <= typeRoom &&
            mountPoint.compare(0, std::string::npos, fields[1], widths[1]) == 0)
            listed = 1;
        return listed == 0;
    });
    return listed;
}

int ismounted(std::string path) {
    return mountTableLists("/proc/mounts", resolveLinks(path));
}
