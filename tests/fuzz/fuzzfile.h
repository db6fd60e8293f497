// Helpers of the fuzz targets: the input as a file for readers that take a
// path, and the private root for readers bound to the box's real paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A path whose file holds exactly these bytes (an in-memory file, reused by
// every call; nothing on disk is touched).
const char *inputFile(const uint8_t *data, size_t size);

// Enters the private root or ends the process with `notRunnable` (the suite
// counts that as skipped): a target that writes to the box's paths must
// never reach this machine's.
constexpr int notRunnable = 77;
void requirePrivateRoot();

// Writes bytes to a path inside the private root, making its folders.
void putFile(const std::string &path, const std::string &bytes);
