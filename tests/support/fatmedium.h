// A FAT medium for tests of what a medium can hold: a fresh file system
// made by mkfs.vfat in a file, attached to a loop device and mounted in the
// test's private mount namespace, so the kernel's own vfat answers.
#pragma once

#include <string>

namespace fatmedium {

// Mounts a fresh FAT file system of `mib` MiB at `dir` with the mount
// `options` (e.g. "quiet"). Returns "" or why that cannot be done here (the
// reason a test skips with). The loop device goes with the mount.
std::string mount(const std::string &dir, int mib, const std::string &options = "");

} // namespace fatmedium
