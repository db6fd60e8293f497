// Whether a medium is really there: its mount point, after resolving
// symbolic links, is listed in the kernel's mount table.
#pragma once

#include <string>

// 1 when `path`, with every symbolic link in it resolved, is the mount point
// of a mounted file system, else 0 (also when "/proc/mounts" cannot be read).
int ismounted(std::string path);

// `path` with its symbolic links resolved component by component; a cycle
// of links ends the resolution after a fixed number of links.
std::string resolveLinks(const std::string &path);
