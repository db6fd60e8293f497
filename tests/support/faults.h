// Chosen calls made to fail in this process, to see that the code reports
// a failure it cannot prevent (a flush refused by the medium, a listing
// that cannot be had). Off until set; cleared by clear().
#pragma once

#include <functional>
#include <string>

namespace faults {

// fsync fails with EIO on every descriptor for which `when` is true.
void failFsync(std::function<bool(int fd)> when);
// fdopendir fails with ENOMEM (as when the listing's buffer cannot be had).
void failFdopendir();
void clear();

// Whether the descriptor is a folder; the name it was opened under.
bool isFolder(int fd);
std::string nameOf(int fd);
// How many descriptors this process holds open.
int openDescriptors();

} // namespace faults
