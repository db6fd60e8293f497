// Where an image file's two parts really lie and what their superblocks
// state, so that an image builder learns why the box refuses a file.
#pragma once

#include <string>
#include <vector>

struct PartLayout {
    bool found = false;
    long long at = -1;    // where the superblock lies in the file
    long long stated = 0; // the bytes the superblock says the part has (0: not stated)
    bool bigEndian = false;
    int major = 0; // squashfs: the format's version
};

struct ImageLayout {
    long long fileBytes = 0;
    PartLayout cramfs, squashfs;
    // A squashfs superblock found elsewhere than at its fixed place, or -1.
    long long squashfsElsewhere = -1;
};

// Reads the superblocks of the image file open as `fd`: the cramfs one at
// its part's start or after the boot block, the squashfs one at its fixed
// place and, when it is not there, the first one at a 4-byte step before
// the end of the room both parts have. Returns false when the file cannot be
// looked at.
bool readImageLayout(int fd, ImageLayout &layout);

// The faults of a layout, one plain sentence each (empty: none), and the
// warnings that do not stop the box from installing the image.
void describeLayout(const ImageLayout &layout, std::vector<std::string> &faults,
                    std::vector<std::string> &warnings);

// 1234567 as "1,234,567": sizes in the guide's own notation.
std::string groupedNumber(long long n);
