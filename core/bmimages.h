// The image catalogue: which firmware images the configured medium holds,
// under which names, in which directories. Rebuilt from the disk on every load.
#pragma once

#include "estring.h"
#include "sigc.h"

#include <vector>

// One bootable image. An empty location stands for the box's own flash.
struct eImage {
    eString name;
    eString location;
};

class bmimages : public SigC::Object {
  public:
    std::vector<eImage> images;

    // A load keeps at most this many image folders (the flash entry not
    // counted): a real medium holds tens, and a medium that holds tens of
    // thousands must not take the box's memory. The first found are kept.
    static constexpr size_t maxImages = 1024;

    // A display name keeps at most this many bytes of its "imagename" line,
    // cut before a character that would not fit whole: a screen line holds
    // far fewer, and a thousand names of pages each would take the box's
    // memory as surely as a thousand folders.
    static constexpr size_t maxNameBytes = 255;

    // The flash entry, then every directory under mountpoint + "/image/" and
    // mountpoint + "/fwpro/" in listing order. Only what lies on the medium
    // counts: a folder reached by a link is listed (under the link's name)
    // when the link leads to a folder on the medium, never when it leads
    // off it, and "imagename" is read only when it is a regular file on the
    // medium. The folders that renaming and removal work in are not images
    // and are left out. Returns the number of entries.
    int load(eString mountpoint, bool clear);

    // Results of add(). Every refusal (-1, -2, -3 for a bad name or a
    // target that may not be replaced, -6, -7 for a firmware without the
    // installer's tools, -8, -9, -12) comes before anything is changed, but
    // for what cut installations left, which is cleared first
    // (installwork.h). From the work folder on (-3 when it cannot be made,
    // -11, which is probed there, -4, -5, -7 when the installer cannot be
    // copied or started, -10, and -8 when what is free shrank meanwhile) a
    // failure takes back what the call made: the work folder with the
    // parts, and the empty image folder it made. An image of the same name
    // is never touched here: the installer replaces it once the new one is
    // whole. The image file is never removed here: the installer removes it
    // once the new image is whole, so that a failed installation can be
    // repeated.
    enum {
        addStarted = 0,
        addNoSpace = -1,        // 19999 KiB or less free, or unknown
        addReadOnly = -2,       // the medium cannot be written
        addNoTarget = -3,       // the image directory cannot be made (or the name is no name)
        addSquashfsFailed = -4, // copying the squashfs part failed
        addCramfsFailed = -5,   // copying the cramfs part failed
        addNotAnImage = -6,     // the file holds no cramfs and squashfs parts that can be read
        addNoInstaller = -7,    // the firmware lacks the installer's tools, or it could not be
                                // copied or started
        addTooBig = -8,         // the unpacked image does not fit on the medium (bytes or files)
        addUnsafeImage = -9,    // the image holds names or links that would lead outside its folder
        addImageChanged = -10,  // the copies of the parts are not what was checked
        addMediumCannotHold = -11, // the medium refuses links, devices, pipes or modes it holds
        addNoDecompressor = -12,   // the box lacks the library of the squashfs part's compressor
    };

    // After addNoDecompressor: the compressor's name ("xz", "LZO", "LZ4",
    // "Zstandard", "lzma"), for the message. Empty otherwise.
    eString missingCompressor;
    // After addUnsafeImage for parts that do not merge: the path inside the
    // image where they clash, for the message. Empty otherwise (a name or
    // link that leads out of the image).
    eString clashAt;

    // Installs `imageFile` as the image `imageName` under `device` + "/fwpro/":
    // checks that its contents stay inside the new folder and fit on the
    // medium, cuts it into its two parts in the installation's work folder
    // (installwork.h), checks the copies again, hands them to the firmware's
    // installer (which outlives the host) and asks the host to quit. The
    // installer is called with the target folder, the cramfs part, the
    // squashfs part and the image file. The image file is read through one
    // descriptor only, opened on the medium. Runs in the GUI host only.
    // Returns a result code from above.
    int add(eString imageFile, eString imageName, eString device);

    // Reported while add() copies: which part ("squashfs", "cramfs") and how
    // much of it, 0 to 100.
    sigc::signal<void(eString, int)> copying;
};
