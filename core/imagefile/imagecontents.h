// Whether an image file's contents may be unpacked into an image folder, and
// how much room the unpack takes, judged before anything is removed for it.
#pragma once

#include "estring.h"
#include "freespace.h"
#include "imagefile.h"
#include "imagetree.h"
#include "mediumprobe.h"

enum {
    contentsSafe = 0,
    contentsUnsafe = -1,     // a name or link that would lead outside the image folder
    contentsUnreadable = -2, // a part whose tables cannot be read: no image to install
};

// The merge of the two parts, the one rule for the plug-in's check, its
// room count (unpackedRoom) and the installer's unpack (unpackImage): the
// squashfs part is written first, the cramfs part over it. A path the
// cramfs part holds is its entry, whatever the squashfs part held there; a
// folder both hold takes the cramfs part's mode and owner and the squashfs
// part's time (the cramfs part keeps none). The merge is safe when it never
// writes through a link or a file: no entry of one part lies below a path
// that the other part holds as anything but a directory, and no path is a
// directory in one part and something else in the other. Tests: ImageMerge
// (the rule), ImageUnpackTest (the unpack refusing what breaks it).

// True when the merge of the two parts is safe (see above).
bool mergeIsSafe(const std::vector<TreeEntry> &squashfs, const std::vector<TreeEntry> &cramfs);

// Where the merge of the two parts is not safe, for the image's builder:
// one plain sentence naming the path, what each part holds there and the
// mend; "" when the merge is safe.
std::string mergeConflict(const std::vector<TreeEntry> &squashfs,
                          const std::vector<TreeEntry> &cramfs);

// The path where the two parts do not merge: the entry of one part that
// the other holds as something else, or holds as a file or link above it.
// "" when they merge.
std::string mergeConflictPath(const std::vector<TreeEntry> &squashfs,
                              const std::vector<TreeEntry> &cramfs);

// What the unpack of both parts takes on a medium of `layout`: the image's
// own folder and every folder of the merged tree (sized by the names it
// holds), each file once however many names it has (except on FAT, which
// has no links of one file and gets a copy for each name), by the bytes it
// writes as data; an entry of the squashfs part that the cramfs part
// replaces (see the merge above) is not written.
Room unpackedRoom(const std::vector<TreeEntry> &squashfs, const std::vector<TreeEntry> &cramfs,
                  const FsLayout &layout);

// Reads both parts (regular files, never waited on) and checks their names
// and their merge. `needed` becomes what the unpack takes on a medium of
// `layout`, and `known` true once it is counted. A part of a kind the
// readers do not know is unreadable: the installer unpacks with them.
// `needs`, when given, gets what of both parts the medium must hold;
// `clashAt`, when given, the path where parts that do not merge clash.
int checkImageContents(const ImagePart &cramfs, const ImagePart &squashfs, const FsLayout &layout,
                       Room &needed, bool &known, MediumNeeds *needs = nullptr,
                       std::string *clashAt = nullptr);

// The same for the image file at `imageFile` on a medium of plain blocks of
// `blockSize` bytes, the parts' copies counted too. `needed` becomes bytes,
// or -1 when not known.
int checkImageContents(const eString &imageFile, long long blockSize, long long &needed);
