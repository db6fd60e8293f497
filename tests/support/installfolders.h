// Where the installation of the image "backup" works on the stick: the
// folders that the installation's tests prepare and look at.
#pragma once

#include <dirent.h>
#include <string>

namespace installfolders {

const std::string medium = "/var/mnt/usb";
const std::string fwpro = medium + "/fwpro";
const std::string target = fwpro + "/backup";
// A work folder as an earlier version named it, which the tests hand over
// where the name does not matter; the plug-in makes "work." and a token.
const std::string work = fwpro + "/.installing-image.backup";

// The work folder that `path` lies in (or is) when it is one the plug-in
// made for "backup", else "".
inline std::string workFolderOf(const std::string &path) {
    if (path.compare(0, work.size() + 1, work + ".") != 0) return "";
    return path.substr(0, path.find('/', work.size()));
}

// The work folders the plug-in made for "backup" in "fwpro", by name.
inline std::string madeWorkFolder() {
    std::string found;
    if (DIR *d = opendir(fwpro.c_str())) {
        while (dirent *e = readdir(d))
            if (!workFolderOf(fwpro + "/" + e->d_name).empty()) found += fwpro + "/" + e->d_name;
        closedir(d);
    }
    return found;
}

} // namespace installfolders
