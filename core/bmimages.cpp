#include "bmimages.h"

#include "folderlisting.h"
#include "imagedirs.h"
#include "mediumfile.h"
#include "mediumpath.h"
#include "textlines.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// The first line of the image's "imagename" file, or "" when there is none
// on the medium.
eString storedName(const Medium &medium, const eString &image) {
    TextLines lines(medium.openFile(image + "/imagename"), textFileLimit);
    const char *line;
    size_t length;
    if (!lines.next(line, length)) return eString();
    if (length > bmimages::maxNameBytes) {
        length = bmimages::maxNameBytes;
        // Back to the first byte of the character that would be cut.
        while (length > 0 && (static_cast<unsigned char>(line[length]) & 0xc0) == 0x80)
            --length;
    }
    return eString(line, length);
}

// Every folder on the medium under `folder` (as the mount point + "/" +
// `folder` + "/" + its name), until `images` holds `limit` entries.
void scan(const Medium &medium, const eString &mountpoint, const char *folder,
          std::vector<eImage> &images, size_t limit) {
    DIR *d = listingOf(medium.open(folder, O_RDONLY | O_DIRECTORY));
    if (!d) return;
    while (images.size() < limit) {
        dirent *e = readdir(d);
        if (!e) break;
        if (isSelfOrParent(e->d_name) || !fitsOneLine(e->d_name) || isWorkFolder(e->d_name))
            continue;
        const eString onMedium = eString(folder) + "/" + e->d_name;
        // A link is listed under its own name when it leads to a folder on
        // the medium, and not at all when it leads off it.
        // A plain folder lies in the scanned one, already known to be on the
        // medium: only a link needs the walk from the mount point.
        struct stat st;
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            MediumEntry found;
            if (medium.find(onMedium, true, found) != 0 ||
                fstatat(found.dir.get(), found.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
        }
        if (!S_ISDIR(st.st_mode)) continue;
        eImage image;
        image.location = mountpoint + "/" + onMedium;
        image.name = storedName(medium, onMedium);
        if (image.name.empty()) image.name = e->d_name;
        images.push_back(image);
    }
    closedir(d);
}

} // namespace

int bmimages::load(eString mountpoint, bool clear) {
    if (clear) images.clear();
    images.push_back(eImage{"Flash-Image", ""});
    const size_t limit = images.size() + maxImages;
    Medium medium(mountpoint);
    if (medium.opened()) {
        scan(medium, mountpoint, "image", images, limit);
        scan(medium, mountpoint, "fwpro", images, limit);
    }
    return int(images.size());
}
