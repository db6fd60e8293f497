#include "ismounted.h"

#include "textlines.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// As many links as the kernel follows in one path lookup.
const int maxLinks = 40;

// Room of the mount table's fields: longer fields are not mount points of
// any medium, and the line is skipped rather than cut.
const size_t deviceRoom = 111, mountRoom = 111, typeRoom = 31;

} // namespace

std::string resolveLinks(const std::string &path) {
    std::string result;
    int followed = 0;
    size_t at = path.compare(0, 1, "/") == 0 ? 1 : 0;
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        result += "/" + path.substr(at, slash - at);
        at = slash + 1;
        struct stat st;
        while (followed < maxLinks && lstat(result.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            char target[256];
            ssize_t n = readlink(result.c_str(), target, sizeof target - 1);
            if (n < 0) break;
            target[n] = 0;
            ++followed;
            if (target[0] == '/')
                result = target;
            else
                result = result.substr(0, result.rfind('/') + 1) + target;
        }
    }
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
