#include "bmboot.h"

#include "atomicfile.h"
#include "boxpaths.h"
#include "flashmount.h"
#include "initscript.h"
#include "mediumfile.h"
#include "mediumpath.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const initPath = boxpath::flashInit;

// The last five characters are ".skin" (a name of five or fewer compares
// whole), looked at in place: most entries of a skin folder are pictures.
bool endsInSkin(const char *name) {
    size_t length = strlen(name);
    return length >= 5 && strcmp(name + length - 5, ".skin") == 0;
}

// The skins of the folder open at `folder` (closed here), listed under
// `listedDir`.
void addSkins(int folder, const eString &listedDir, std::vector<eString> &skins) {
    DIR *dir = folder >= 0 && skins.size() < skinLimit ? fdopendir(folder) : nullptr;
    if (!dir) {
        if (folder >= 0) close(folder);
        return;
    }
    while (dirent *entry = readdir(dir)) {
        const char *name = entry->d_name;
        if (isSelfOrParent(name) || !fitsOneLine(name) || !endsInSkin(name)) continue;
        // The entry's type is not looked at; the menu finds out when it reads it.
        skins.push_back(listedDir + "/" + name);
        if (skins.size() >= skinLimit) break;
    }
    closedir(dir);
}

// 0 with the script's bytes, 0 with no text when there is no script, -1 when
// it is there but cannot be read whole: then it must stay as it is.
int readInitScript(eString &text) {
    text.clear();
    int fd = open(initPath, O_RDONLY);
    if (fd < 0) return errno == ENOENT ? 0 : -1;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            return -1;
        }
        text.append(buf, size_t(n));
    }
    close(fd);
    return 0;
}

mode_t currentUmask() {
    // Read rather than set: umask() cannot be queried without changing it
    // for every thread of the host process.
    mode_t mask = 022;
    FILE *status = fopen("/proc/self/status", "r");
    if (!status) return mask;
    char line[256];
    while (fgets(line, sizeof line, status))
        if (strncmp(line, "Umask:", 6) == 0) {
            mask = mode_t(strtoul(line + 6, nullptr, 8)) & 0777;
            break;
        }
    fclose(status);
    return mask;
}

} // namespace

int writeInitScript(const eString &text) {
    // A firmware that keeps its script elsewhere through a link keeps it
    // there: the file the link leads to gets the new bytes, the link stays.
    // Anything else there (a directory, a dangling link) is not ours.
    eString file = replacementTarget(initPath);
    if (file.empty()) return -1;
    struct stat st;
    mode_t mask = currentUmask();
    mode_t mode = stat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0666 & ~mask;
    // The mode "chmod +x" gives, set before the rename so that no moment
    // exists where the new script is there but init cannot run it.
    mode |= 0111 & ~mask;

    return replaceFile(file, text, mode) == 0 ? 0 : -1;
}

int bmboot::getSkins(eString skinDir, eString mountpoint) {
    skins.clear();
    {
        FlashMount flash;
        // The flash system's "/var" is the partition now at "/tmp/jffs2";
        // the list keeps the path as the flash system will see it.
        eString readDir = skinDir;
        if (skinDir.compare(0, 4, "/var") == 0) readDir = boxpath::flashMount + skinDir.substr(4);
        addSkins(open(readDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), skinDir, skins);
    }
    // The medium's skins, never through a link that leads off it.
    addSkins(Medium(mountpoint).open("boot/skins", O_RDONLY | O_DIRECTORY),
             mountpoint + "/boot/skins", skins);
    return int(skins.size());
}

void bmboot::activateMenu(eString mode) {
    FlashMount flash;
    // A power cut during an earlier rewrite may have left its temporary file.
    eString file = replacementTarget(initPath);
    if (!file.empty()) removeStaleReplacements(file);
    eString text, script;
    if (readInitScript(text) == 0 && rewriteInitScript(text, mode, script)) writeInitScript(script);
}
