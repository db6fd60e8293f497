/*
 * Checks image folder names byte by byte and rewrites an image's "imagename" file, reaching the
 * image through the medium's path resolver; a missing file or a folder of that name is left as it
 * is.
 */
#include "imagename.h"

#include "atomicfile.h"
#include "mediumpath.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

bool validImageName(const eString &name) {
    if (name.empty() || name == "." || name == "..") return false;
    // Each byte is read unsigned, so bytes of 0x80 and above (as in UTF-8 letters) pass; only "/",
    // bytes below 0x20 and 0x7f fail.
    for (unsigned char c : name)
        if (c == '/' || c < 0x20 || c == 0x7f) return false;
    return true;
}

int setImageDisplayName(const eString &location, const eString &name, const eString &medium) {
    MediumEntry image;
    if (Medium(medium).find(location, false, image) != 0) return -1;
    Fd folder(
        openat(image.dir.get(), image.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return folder.valid() ? setDisplayNameAt(folder.get(), name) : -1;
}

int setDisplayNameAt(int folder, const eString &name) {
    struct stat st;
    if (fstatat(folder, "imagename", &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : -1;
    // A folder of that name names nothing: the catalogue shows the folder's.
    if (S_ISDIR(st.st_mode)) return 0;
    return replaceFileAt(folder, "imagename", name + "\n", 0644);
}
