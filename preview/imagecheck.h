// What imgcheck finds in one image file: every check the plug-in runs
// before it installs, then the image unpacked as the installer unpacks it
// and looked at as the boot starts it.
#pragma once

#include <string>
#include <vector>

struct Finding {
    enum Kind { note, warning, fault } kind;
    std::string text;
};

// Checks the image file at `path`; its merged tree is unpacked into a
// fresh folder below `workDir` (a private folder), removed afterwards
// whatever modes the image gives its folders. Returns 0 when the box will
// install the image and can start it, 1 otherwise; `findings` says why, one
// sentence each, in the order the box meets them.
int checkImage(const std::string &path, const std::string &workDir, std::vector<Finding> &findings);
