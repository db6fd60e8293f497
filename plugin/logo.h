// The plug-in's logo, carried inside the plug-in: the host loads pictures
// only from files, so it is written out at every start.
#pragma once

#include <cstddef>

extern const unsigned char logoPng[];
extern const size_t logoPngSize;

// Where the main window loads the logo from.
constexpr const char *logoPath = "/tmp/flash.png";

// Puts a file holding just the logo at logoPath; nothing is checked: without
// the file the main window simply has no logo.
void writeLogo();
