// Whether a medium is really there: its mount point, after resolving
// symbolic links, is listed in the kernel's mount table.
#pragma once

#include <string>

// 1 when `path`, with every symbolic link in it resolved, is the mount point
// of a mounted file system, else 0 (also when "/proc/mounts" cannot be read).
int ismounted(std::string path);

// 1 when the mount table in the file `table` (as "/proc/mounts" lists it:
// device, mount point, type, ... separated by blanks) has `mountPoint` as the
// mount point of one of its lines, else 0. Lines whose first three fields do
// not fit the box's table are not mount points of any medium.
int mountTableLists(const char *table, const std::string &mountPoint);

// `path` as the kernel resolves it from "/" (resolvePath's walk: links
// followed, ".." taken as it really leads), written as the mount table
// writes paths; a trailing "/" stays. "" when it cannot be resolved: a
// folder on the way is missing, or a cycle of links passes
// resolveLinkLimit.
std::string resolveLinks(const std::string &path);
