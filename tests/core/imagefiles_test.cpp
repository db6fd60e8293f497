// What installing an image file relies on in the core: which names may
// become image directories, which files are image files, the medium's free
// space, removing an image directory, copying a part, starting the
// installer.
#include "detached.h"
#include "freespace.h"
#include "imagecontents.h"
#include "imagefile.h"
#include "imagename.h"
#include "imageunpack.h"
#include "partcopy.h"
#include "partreader.h"
#include "realimage.h"
#include "removetree.h"
#include "sandbox.h"
#include "withoutwaiting.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// Adds nothing to SandboxTest. Each test gets a fresh sandbox, with paths such as /var/mnt/usb
// inside it.
class ImageFileTest : public SandboxTest {};

// Little- or big-endian field writer for hand-made superblocks.
void put(std::string &bytes, size_t at, unsigned long long v, size_t width, bool big) {
    // Writes the low `width` bytes of v at `at` and drops the rest. For v = 0x1234 and width 2,
    // the little-endian form is 34 12 and the big-endian form is 12 34.
    for (size_t i = 0; i < width; ++i) {
        size_t shift = big ? (width - 1 - i) * 8 : i * 8;
        bytes[at + i] = char((v >> shift) & 0xff);
    }
}

// The defaults make a well-formed file of 6291456 bytes (6144 KiB). That is a cramfs part of 1152
// KiB followed by a squashfs part of 4992 KiB, and the tests below test one byte past each part.
struct Sample {
    bool big = false;
    long long fileSize = 6291456;
    unsigned long long cramfsSize = 1000000;
    unsigned long long squashfsUsed = 3000000;
    int squashfsMajor = 4;
    bool cramfsMagic = true, squashfsMagic = true;
    unsigned cramfsFlags = 3; // the second-version fsid, sorted folders
};

// The file starts zero-filled at fileSize bytes. Each header is written only when the file is long
// enough to hold it: 32 bytes for the cramfs one, and 96 bytes past 1152 KiB for the squashfs one.
std::string makeImage(const Sample &s) {
    std::string bytes(size_t(s.fileSize), '\0');
    if (s.cramfsMagic && bytes.size() >= 32) {
        put(bytes, 0, 0x28cd3d45, 4, s.big);
        put(bytes, 4, s.cramfsSize, 4, s.big);
        put(bytes, 8, s.cramfsFlags, 4, s.big);
        memcpy(&bytes[16], "Compressed ROMFS", 16);
    }
    // The squashfs part starts right after the 1152 KiB cramfs part, at byte 1179648.
    const size_t sq = 1152 * 1024;
    if (s.squashfsMagic && bytes.size() >= sq + 96) {
        put(bytes, sq, 0x73717368, 4, s.big);
        put(bytes, sq + 28, unsigned(s.squashfsMajor), 2, s.big);
        // The used-bytes field lies at a different place for each major version. For 4 and above
        // it is 8 bytes at 40, for 3 it is 8 bytes at 63, and for anything lower it is 4 bytes at
        // 8.
        if (s.squashfsMajor >= 4)
            put(bytes, sq + 40, s.squashfsUsed, 8, s.big);
        else if (s.squashfsMajor == 3)
            put(bytes, sq + 63, s.squashfsUsed, 8, s.big);
        else
            put(bytes, sq + 8, s.squashfsUsed, 4, s.big);
    }
    return bytes;
}

bool waitFor(const std::string &path) {
    return sandbox::waitFor([&] { return sandbox::exists(path); });
}

} // namespace

// Quotes, backslashes, shell syntax, a leading dash and "..." are all accepted. Refused are the
// empty name, "." and "..", any slash, and control characters such as newline, tab and DEL.
TEST(ImageName, RefusesWhatIsNotOneNewEntryOfFwpro) {
    struct Case {
        const char *name;
        bool valid;
    } cases[] = {
        {"backup", true},     {"my image", true}, {"a\"b", true},  {"$(rm -rf x)", true},
        {"a`b`", true},       {"a\\b", true},     {"a;b", true},   {"-x", true},
        {"...", true},        {"", false},        {".", false},    {"..", false},
        {"/", false},         {"a/b", false},     {"../x", false}, {"a\nb", false},
        {"tab\there", false}, {"del\x7f", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(validImageName(c.name), c.valid) << "name: " << c.name;
}

TEST_F(ImageFileTest, SignaturesAndStatedSizesDecide) {
    struct Case {
        const char *what;
        Sample sample;
        bool image;
    };
    Sample ok, big, v3, v2, noCram, noSquash, cramTooBig, squashTooBig, shortFile, truncated,
        cramZero, oldLayout, tail;
    big.big = true;
    v3.squashfsMajor = 3;
    v2.squashfsMajor = 2;
    noCram.cramfsMagic = false;
    noSquash.squashfsMagic = false;
    // One byte more than the 1152 KiB the cramfs part may fill.
    cramTooBig.cramfsSize = 1152 * 1024 + 1;
    // One byte more than the 4992 KiB the squashfs part may fill.
    squashTooBig.squashfsUsed = 4992 * 1024 + 1;
    // Shorter than both parts, but what it states fits what it holds.
    shortFile.fileSize = 1152 * 1024 + 200000;
    // 200000 bytes follow the cramfs part, and the squashfs part states exactly 200000. The
    // `truncated` sample keeps the default 3000000, which runs past the end of the file.
    shortFile.squashfsUsed = 200000;
    truncated.fileSize = 1152 * 1024 + 200000;
    // A stated size of 0 is refused. With flags 0 as well, no size is stated at all, so a 0 there
    // is accepted.
    cramZero.cramfsSize = 0;
    oldLayout.cramfsSize = 0;
    oldLayout.cramfsFlags = 0;
    // 4096 bytes beyond both parts do not stop the file being an image.
    tail.fileSize = 6291456 + 4096;
    const Case cases[] = {
        {"both parts", ok, true},
        {"big-endian parts", big, true},
        {"squashfs 3", v3, true},
        {"squashfs 2", v2, true},
        {"bytes after the parts", tail, true},
        {"short file, sizes fit", shortFile, true},
        {"no cramfs magic", noCram, false},
        {"no squashfs magic", noSquash, false},
        {"cramfs larger than its part", cramTooBig, false},
        {"squashfs larger than its part", squashTooBig, false},
        {"squashfs cut off by the end of the file", truncated, false},
        {"cramfs of size 0", cramZero, false},
        {"older cramfs layout, no size stated", oldLayout, true},
    };
    for (const Case &c : cases) {
        sandbox::writeFile("/var/mnt/usb/x.IMG", makeImage(c.sample));
        EXPECT_EQ(isImageFile("/var/mnt/usb/x.IMG"), c.image) << c.what;
    }

    sandbox::writeFile("/var/mnt/usb/notes.IMG", "just some text\n");
    EXPECT_FALSE(isImageFile("/var/mnt/usb/notes.IMG"));
    // Only the suffix is there and the file is empty, so no signature can be found.
    sandbox::writeFile("/var/mnt/usb/.IMG", "");
    EXPECT_FALSE(isImageFile("/var/mnt/usb/.IMG"));
    sandbox::makeDirs("/var/mnt/usb/dir.IMG");
    EXPECT_FALSE(isImageFile("/var/mnt/usb/dir.IMG"));
    EXPECT_FALSE(isImageFile("/var/mnt/usb/missing.IMG"));
    // A named pipe under an image's name is refused at once: the host must
    // not wait for a writer that never comes.
    ASSERT_EQ(mkfifo("/var/mnt/usb/pipe.IMG", 0644), 0);
    // The pipe has no writer. Both the check and copyPart must give their refusal through
    // withoutWaiting.
    EXPECT_FALSE(withoutWaiting<bool>("/var/mnt/usb/pipe.IMG",
                                      [] { return isImageFile("/var/mnt/usb/pipe.IMG"); }));
    EXPECT_EQ(withoutWaiting<int>("/var/mnt/usb/pipe.IMG",
                                  [] {
                                      return copyPart("/var/mnt/usb/pipe.IMG", 0, 1024,
                                                      "/var/mnt/usb/part.img", nullptr);
                                  }),
              -1);
}

TEST_F(ImageFileTest, FileMadeByTheImageBuilderIsAnImage) {
    // Skipped on hosts without mksquashfs, which the builder script needs.
    if (access("/usr/bin/mksquashfs", X_OK) != 0) GTEST_SKIP() << "mksquashfs not installed";
    // The script's output is dropped. Only its exit status and the file it writes are used.
    std::string cmd = "sh " + sandbox::sourceDir() + "/box/images/mkimg.sh " +
                      sandbox::sourceDir() + " /tmp/real.IMG test test >/dev/null 2>&1";
    ASSERT_EQ(system(cmd.c_str()), 0);
    EXPECT_TRUE(isImageFile("/tmp/real.IMG"));
}

namespace {

// What a part's tree reader found, one "path kind size" line per entry in
// path order, so that the readers' order does not matter.
std::string listing(const std::vector<TreeEntry> &entries) {
    // Lines are sorted, so two readers that emit the same entries in different orders give equal
    // strings.
    std::vector<std::string> lines;
    for (const TreeEntry &e : entries)
        lines.push_back(e.path + " " + e.kind + " " + std::to_string(e.size));
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string &l : lines)
        out += l + "\n";
    return out;
}

// -100 stands apart from the readers' results and means the file could not be opened. Each reader
// gets the fixed offset and size of its own part.
int readTree(const std::string &path, bool cramfs, std::vector<TreeEntry> &out) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -100;
    int result =
        cramfs ? readCramfsTree(fd, imagefile::cramfsOffset, imagefile::cramfsSize, out)
               : readSquashfsTree(fd, imagefile::squashfsOffset, imagefile::squashfsSize, out);
    close(fd);
    return result;
}

// The older cramfs layout: no second-version fsid, hence no size and no
// fsid fields.
void oldCramfsLayout(std::string &part) {
    // Bytes 4-11 hold the size and flags where makeImage writes them. Bytes 32-47 hold the fsid.
    part.replace(4, 8, std::string(8, '\0'));
    part.replace(32, 16, std::string(16, '\0'));
}

// One entry per ';'. "path=text" is a file, "a->b" is a link and a trailing '/' is a folder.
// Parents are implied: busybox holds 10 bytes and rcS holds 9 ("#!/bin/sh"), as sampleListing
// expects.
const char sampleRoot[] = "etc/init.d/rcS=#!/bin/sh;bin/busybox=0123456789;bin/sh->busybox;var/";
const char sampleListing[] = "bin d 0\nbin/busybox f 10\nbin/sh l 0\netc d 0\netc/init.d d 0\n"
                             "etc/init.d/rcS f 9\nvar d 0\n";

} // namespace

TEST_F(ImageFileTest, EveryLayoutAndCompressorTheToolsWriteIsAnImageWhoseTreeIsRead) {
    if (!realimage::missingTool().empty()) GTEST_SKIP() << realimage::missingTool();
    realimage::folder("/tmp/root", sampleRoot);
    struct Case {
        const char *cramfsOptions, *squashfsOptions;
        bool oldLayout;
    } cases[] = {
        {"", "-comp gzip", false},
        {"-N big", "-comp gzip", false},
        {"-N little", "-comp gzip", false},
        {"-p", "-comp gzip", false},
        {"-p -N big", "-comp gzip", false},
        {"-b 4096 -e 7 -n named", "-comp gzip", false},
        {"", "-comp gzip", true},
        {"-N big", "-comp gzip", true},
        {"", "-comp lzo", false},
        {"", "-comp lz4", false},
        {"", "-comp lz4 -Xhc", false},
        {"", "-comp xz", false},
        {"", "-comp zstd", false},
        {"", "-comp lzma", false},
        {"", "-comp gzip -b 4096 -noI -noD -noF", false},
        {"", "-comp xz -all-root -no-fragments", false},
    };
    for (const Case &c : cases) {
        std::string what = std::string("mkfs.cramfs ") + c.cramfsOptions +
                           (c.oldLayout ? " (older layout)" : "") + ", mksquashfs " +
                           c.squashfsOptions;
        std::string cramfs = realimage::cramfs("/tmp/root", c.cramfsOptions);
        std::string squashfs = realimage::squashfs("/tmp/root", c.squashfsOptions);
        ASSERT_FALSE(cramfs.empty() || squashfs.empty()) << what;
        // The layout is turned back only after the tool has written the part.
        if (c.oldLayout) oldCramfsLayout(cramfs);
        sandbox::writeFile("/var/mnt/usb/x.IMG", realimage::imageFile(cramfs, squashfs));
        EXPECT_TRUE(isImageFile("/var/mnt/usb/x.IMG")) << what;

        std::vector<TreeEntry> tree;
        // Each part is read alone and must give the same listing as the other.
        EXPECT_EQ(readTree("/var/mnt/usb/x.IMG", true, tree), treeRead) << what;
        EXPECT_EQ(listing(tree), sampleListing) << what;
        tree.clear();
        EXPECT_EQ(readTree("/var/mnt/usb/x.IMG", false, tree), treeRead) << what;
        EXPECT_EQ(listing(tree), sampleListing) << what;

        long long needed = 0;
        // With 4096-byte blocks the need is 1179648 + 5111808 + 8 × 4096 = 6324224 bytes.
        EXPECT_EQ(checkImageContents("/var/mnt/usb/x.IMG", 4096, needed), contentsSafe) << what;
        // Both parts whole, and the image's folder with the 7 entries both
        // trees hold (the cramfs part's replace the squashfs part's), the
        // files within a block each.
        EXPECT_EQ(needed, 1152 * 1024 + 4992 * 1024 + (1 + 7) * 4096) << what;
    }
}

// The installer unpacks with these readers: a part they cannot read can
// never be installed, so it is refused before anything is changed.
TEST_F(ImageFileTest, SquashfsPartOfAKindTheReaderDoesNotKnowIsRefused) {
    if (!realimage::missingTool().empty()) GTEST_SKIP() << realimage::missingTool();
    realimage::folder("/tmp/root", sampleRoot);
    const std::string cramfs = realimage::cramfs("/tmp/root");
    // The superblock's compressor number (byte 20) and format version
    // (bytes 28, 30), little-endian.
    struct Case {
        const char *what;
        size_t at;
        char value;
    } cases[] = {
        {"no compressor", 20, 0},
        {"a compressor newer than the reader", 20, 7},
        {"an older format", 28, 3},
        {"a minor format version", 30, 1},
    };
    for (const Case &c : cases) {
        // Built anew in each case, so only this case's byte differs from what the tool wrote.
        std::string squashfs = realimage::squashfs("/tmp/root", "-comp xz");
        ASSERT_GT(squashfs.size(), c.at) << c.what;
        squashfs[c.at] = c.value;
        sandbox::writeFile("/var/mnt/usb/x.IMG", realimage::imageFile(cramfs, squashfs));
        std::vector<TreeEntry> tree;
        EXPECT_EQ(readTree("/var/mnt/usb/x.IMG", false, tree), treeUnsupported) << c.what;
        long long needed = 0;
        EXPECT_EQ(checkImageContents("/var/mnt/usb/x.IMG", 4096, needed), contentsUnreadable)
            << c.what;
        // An unreadable part leaves the needed size at -1, not at a partial count.
        EXPECT_EQ(needed, -1) << c.what;
    }
}

// A part damaged on its way whose tables still read: only its checksum
// tells. The format's own checker (fsck.cramfs) is the judge of which bytes
// it covers: the check refuses exactly what that checker refuses.
TEST_F(ImageFileTest, CramfsPartWhoseChecksumDisagreesIsRefusedAsTheFormatsCheckerRefusesIt) {
    if (!realimage::missingTool().empty()) GTEST_SKIP() << realimage::missingTool();
    if (access("/usr/sbin/fsck.cramfs", X_OK) != 0) GTEST_SKIP() << "no fsck.cramfs";
    realimage::folder("/tmp/root", sampleRoot);
    struct Case {
        const char *what, *options;
        // 'n' is a marker (value 110) and is tested first, so the offset 110 itself cannot be
        // asked for.
        long flipAt; // from the part's start; from its stated end when negative; 0: none
        bool read;
    } cases[] = {
        {"unspoilt", "", 0, true},
        {"unspoilt, big-endian", "-N big", 0, true},
        {"a name's letter", "", 'n', false},
        {"a name's letter, big-endian", "-N big", 'n', false},
        {"the padding at its end", "", -1, false},
        {"the padding at its end, big-endian", "-N big", -1, false},
        {"the checksum itself", "-N big", 33, false},
        {"the boot block before the superblock", "-p", 100, true},
        {"a name's letter after a boot block", "-p -N big", 'n', false},
    };
    for (const Case &c : cases) {
        std::string cramfs = realimage::cramfs("/tmp/root", c.options);
        ASSERT_GE(cramfs.size(), 4096u) << c.what;
        // 'n' picks the third letter of "busybox". A negative value counts back from the end, so
        // -1 is the last byte.
        size_t at = c.flipAt == 'n' ? cramfs.find("busybox") + 2
                    : c.flipAt < 0  ? cramfs.size() + size_t(c.flipAt)
                                    : size_t(c.flipAt);
        // XOR with 0x20 flips the letter case of an ASCII letter, so 's' becomes 'S'.
        if (c.flipAt != 0) cramfs[at] = char(cramfs[at] ^ 0x20);
        sandbox::writeFile("/tmp/part", cramfs);
        // fsck.cramfs gives its own verdict first. A case whose expectation it does not share is
        // reported as such, apart from the reader's result.
        const bool judged = system("/usr/sbin/fsck.cramfs /tmp/part >/dev/null 2>&1") == 0;
        EXPECT_EQ(judged, c.read) << c.what << ": fsck.cramfs disagrees with this case";

        sandbox::writeFile("/var/mnt/usb/x.IMG",
                           realimage::imageFile(cramfs, realimage::squashfs("/tmp/root")));
        std::vector<TreeEntry> tree;
        EXPECT_EQ(readTree("/var/mnt/usb/x.IMG", true, tree), c.read ? treeRead : treeCorrupt)
            << c.what;
        long long needed = 0;
        EXPECT_EQ(checkImageContents("/var/mnt/usb/x.IMG", 4096, needed),
                  c.read ? contentsSafe : contentsUnreadable)
            << c.what;
        int fd = open("/var/mnt/usb/x.IMG", O_RDONLY | O_CLOEXEC);
        // The checksum is checked on the part on its own, at offset 0 of the file, over the whole
        // cramfs slot.
        EXPECT_EQ(cramfsChecksumAgrees(fd, 0, imagefile::cramfsSize), c.read) << c.what;
        close(fd);
    }
}

// An edit swaps a placeholder for bytes of equal length: 18 X's for "../../var/etc/init", or
// "QQQQ" for "..\0\0". The bool is true in the cases that edit the cramfs part. Cases with an
// empty placeholder rely on the layouts alone.
TEST_F(ImageFileTest, ContentsThatWouldLeadOutOfTheImageFolderAreRefused) {
    if (!realimage::missingTool().empty()) GTEST_SKIP() << realimage::missingTool();
    // Names edited in the part's bytes, as a hostile author would; the
    // cramfs part keeps its names uncompressed, and so does a squashfs part
    // made with -noI -noD -noF. Links need no editing: they are read through
    // whichever compressor packed the tables.
    const realimage::Edited cases[] = {
        {"cramfs entry climbing out", "etc/XXXXXXXXXXXXXXXXXX=x", "bin/", "XXXXXXXXXXXXXXXXXX",
         "../../var/etc/init", true, contentsUnsafe},
        {"cramfs entry named ..", "QQQQ/x=y", "bin/", "QQQQ", "..\0\0", true, contentsUnsafe},
        {"cramfs entry with a slash", "a/QQQQ=y", "bin/", "QQQQ", "x/.y", true, contentsUnsafe},
        {"cramfs entry without a name", "QQQQ=y", "bin/", "QQQQ", "\0\0\0\0", true, contentsUnsafe},
        {"cramfs name given twice", "AAAA/;AAAB->/var", "bin/", "AAAB", "AAAA", true,
         contentsUnsafe},
        {"squashfs entry climbing out", "etc/", "XXXXXXXXXXXXXXXXXX=x", "XXXXXXXXXXXXXXXXXX",
         "../../var/etc/init", false, contentsUnsafe},
        {"squashfs entry named ..", "etc/", "QQ/", "QQ", "..", false, contentsUnsafe},
        {"squashfs entry with a slash", "etc/", "QQQQQQQQ=y", "QQQQQQQQ", "a/bbbbbb", false,
         contentsUnsafe},
        {"squashfs link above a cramfs file", "etc/init.d/rcS=x", "etc->/var/etc", "", "", false,
         contentsUnsafe},
        {"squashfs link where cramfs has a file", "etc/init.d/rcS=x",
         "etc/init.d/rcS->/var/etc/init", "", "", false, contentsUnsafe},
        {"squashfs link above a cramfs file, packed with LZO", "etc/init.d/rcS=x", "etc->/var/etc",
         "", "", false, contentsUnsafe, "-comp lzo"},
        {"nothing edited", "etc/init.d/rcS=x", "bin/sh=y", "", "", false, contentsSafe},
    };
    for (const realimage::Edited &c : cases) {
        realimage::folder("/tmp/c", c.cramfsLayout);
        realimage::folder("/tmp/s", c.squashfsLayout);
        std::string cramfs, squashfs;
        ASSERT_TRUE(realimage::editedParts(c, "/tmp/c", "/tmp/s", cramfs, squashfs)) << c.what;
        sandbox::writeFile("/var/mnt/usb/x.IMG", realimage::imageFile(cramfs, squashfs));
        long long needed = 0;
        EXPECT_EQ(checkImageContents("/var/mnt/usb/x.IMG", 4096, needed), c.expected) << c.what;
        // Clearing the sandbox lets the next case build /tmp/c and /tmp/s from nothing.
        sandbox::wipe();
    }
}

TEST(ImageMerge, NothingOfOnePartIsWrittenThroughALinkOrFileOfTheOther) {
    // The rule beside mergeIsSafe in imagecontents.h; the unpack's refusals
    // of the same merges are in imageunpack_test.
    using Tree = std::vector<TreeEntry>;
    // "var" and "bin/sh" are links here. The cases below put entries at or below them.
    const Tree root = {{"etc", 'd', 0}, {"etc/init.d", 'd', 0}, {"etc/init.d/rcS", 'f', 9},
                       {"var", 'l', 0}, {"bin", 'd', 0},        {"bin/sh", 'l', 0}};
    struct Case {
        const char *what;
        Tree squashfs, cramfs;
        bool safe;
    } cases[] = {
        {"distinct and shared folders", root, {{"etc", 'd', 0}, {"etc/passwd", 'f', 4}}, true},
        {"a file replacing a file", root, {{"etc/init.d/rcS", 'f', 3}}, true},
        {"a link replacing a link", root, {{"bin/sh", 'l', 0}}, true},
        {"a file where the other part has a link",
         {{"etc", 'd', 0}, {"etc/init.d", 'd', 0}, {"etc/init.d/rcS", 'l', 0}},
         {{"etc", 'd', 0}, {"etc/init.d", 'd', 0}, {"etc/init.d/rcS", 'f', 3}},
         false},
        {"below a link of the other part", root, {{"var", 'd', 0}, {"var/etc", 'd', 0}}, false},
        {"below a file of the other part",
         {{"lib", 'f', 1}},
         {{"lib", 'd', 0}, {"lib/x", 'f', 1}},
         false},
        {"a link where the other part has a folder", root, {{"etc", 'l', 0}}, false},
        {"the cramfs part's link above a squashfs entry",
         {{"usr", 'd', 0}, {"usr/bin", 'd', 0}},
         {{"usr", 'l', 0}},
         false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(mergeIsSafe(c.squashfs, c.cramfs), c.safe) << c.what;
        // mergeConflict gives an empty message exactly when mergeIsSafe holds.
        EXPECT_EQ(mergeConflict(c.squashfs, c.cramfs).empty(), c.safe) << c.what;
    }
    // The builder learns the path, what each part holds there and the mend.
    EXPECT_EQ(mergeConflict(root, {{"etc", 'l', 0}}),
              "etc is a folder in the squashfs part and a link in the cramfs part: the parts do "
              "not merge there. Make it the same in both parts, or leave it out of one");
    EXPECT_EQ(mergeConflict({{"usr", 'd', 0}, {"usr/bin", 'd', 0}}, {{"usr", 'l', 0}}),
              "usr is a folder in the squashfs part and a link in the cramfs part: the parts do "
              "not merge there. Make it the same in both parts, or leave it out of one");
    EXPECT_EQ(mergeConflict({{"lib", 'f', 1}}, {{"lib", 'd', 0}, {"lib/x", 'f', 1}}),
              "lib is a file in the squashfs part and a folder in the cramfs part: the parts do "
              "not merge there. Make it the same in both parts, or leave it out of one");
    EXPECT_EQ(mergeConflict(root, {{"var", 'd', 0}, {"var/etc", 'd', 0}}),
              "var is a link in the squashfs part and a folder in the cramfs part: the parts do "
              "not merge there. Make it the same in both parts, or leave it out of one");
    // The cramfs part does not hold "var" itself, yet "var/etc" still conflicts because it lies
    // below the squashfs part's link.
    EXPECT_EQ(mergeConflict(root, {{"var/etc", 'd', 0}}),
              "var/etc of the cramfs part lies below var, which the squashfs part holds as a "
              "link: the parts do not merge there. Make var a folder in the squashfs part, or "
              "leave it out of one");
}

TEST_F(ImageFileTest, FreeSpaceCountsWholeKiBWithoutOverflow) {
    long long kib = -1;
    // A path that cannot be checked fails and sets the count to 0. The count does not keep the -1
    // it held before.
    EXPECT_FALSE(freeSpaceKiB("", kib));
    EXPECT_EQ(kib, 0);
    EXPECT_FALSE(freeSpaceKiB("/var/mnt/none", kib));
    EXPECT_EQ(kib, 0);

    sandbox::makeDirs("/var/mnt/usb");
    // More than 2 TiB free: past what 32 bits of KiB can hold.
    ASSERT_EQ(mount("medium", "/var/mnt/usb", "tmpfs", 0, "size=3t"), 0);
    ASSERT_TRUE(freeSpaceKiB("/var/mnt/usb", kib));
    EXPECT_EQ(kib, 3LL * 1024 * 1024 * 1024);
    umount2("/var/mnt/usb", MNT_DETACH);

    ASSERT_EQ(mount("medium", "/var/mnt/usb", "tmpfs", 0, "size=20000k"), 0);
    ASSERT_TRUE(freeSpaceKiB("/var/mnt/usb", kib));
    // The empty 20000k tmpfs must report exactly 20000 KiB free.
    EXPECT_EQ(kib, 20000);
    umount2("/var/mnt/usb", MNT_DETACH);
}

TEST_F(ImageFileTest, RemoveTreeRemovesLinksNotTheirTargets) {
    sandbox::writeFile("/keep/file", "kept");
    sandbox::writeFile("/var/mnt/usb/fwpro/x/etc/init.d/rcS", "rcS");
    ASSERT_EQ(symlink("/keep", "/var/mnt/usb/fwpro/x/link"), 0);
    ASSERT_EQ(symlink("/keep/file", "/var/mnt/usb/fwpro/x/etc/filelink"), 0);
    EXPECT_EQ(removeTree("/var/mnt/usb/fwpro/x"), 0);
    EXPECT_FALSE(sandbox::exists("/var/mnt/usb/fwpro/x"));
    EXPECT_EQ(sandbox::readFile("/keep/file"), "kept");

    // A tree that is already gone counts as removed, while an empty path fails.
    EXPECT_EQ(removeTree("/var/mnt/usb/fwpro/gone"), 0);
    EXPECT_EQ(removeTree(""), -1);
}

TEST_F(ImageFileTest, RemoveTreeNeverEntersAnotherMount) {
    sandbox::writeFile("/var/mnt/usb/fwpro/x/plain", "p");
    sandbox::makeDirs("/var/mnt/usb/fwpro/x/media/disk");
    ASSERT_EQ(mount("disk", "/var/mnt/usb/fwpro/x/media/disk", "tmpfs", 0, nullptr), 0);
    sandbox::writeFile("/var/mnt/usb/fwpro/x/media/disk/precious", "data");
    // A bind mount of the same file system has the same device number.
    sandbox::writeFile("/other/kept", "kept");
    sandbox::makeDirs("/var/mnt/usb/fwpro/x/bound");
    ASSERT_EQ(mount("/other", "/var/mnt/usb/fwpro/x/bound", nullptr, MS_BIND, nullptr), 0);

    // The result is -1 because the mounts cannot be removed. Loose files outside them are still
    // taken, as the plain file shows.
    EXPECT_EQ(removeTree("/var/mnt/usb/fwpro/x"), -1);
    EXPECT_EQ(sandbox::readFile("/var/mnt/usb/fwpro/x/media/disk/precious"), "data");
    EXPECT_EQ(sandbox::readFile("/other/kept"), "kept");
    EXPECT_FALSE(sandbox::exists("/var/mnt/usb/fwpro/x/plain"));

    // A directory that is itself a mount point is not emptied either.
    sandbox::writeFile("/var/mnt/usb/fwpro/x/media/disk/precious", "data");
    EXPECT_EQ(removeTree("/var/mnt/usb/fwpro/x/media/disk"), -1);
    EXPECT_EQ(sandbox::readFile("/var/mnt/usb/fwpro/x/media/disk/precious"), "data");
}

TEST_F(ImageFileTest, CopyPartCopiesItsRangeAndReportsProgress) {
    std::string bytes(300000, '\0');
    // The byte pattern i × 7 changes at each position, so a copy taken from the wrong offset does
    // not match.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    sandbox::writeFile("/var/mnt/usb/a.IMG", bytes);

    std::vector<int> seen;
    ASSERT_EQ(copyPart("/var/mnt/usb/a.IMG", 1000, 200000, "/var/mnt/usb/part",
                       [&](int p) { seen.push_back(p); }),
              0);
    EXPECT_EQ(sandbox::readFile("/var/mnt/usb/part"), bytes.substr(1000, 200000));
    // At least three reports, never going down, and ending at 100.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 100);

    // Past the end of the file: as much as there is, as dd copies.
    ASSERT_EQ(copyPart("/var/mnt/usb/a.IMG", 250000, 200000, "/var/mnt/usb/part", nullptr), 0);
    EXPECT_EQ(sandbox::readFile("/var/mnt/usb/part"), bytes.substr(250000));

    EXPECT_EQ(copyPart("/var/mnt/usb/none.IMG", 0, 10, "/var/mnt/usb/part", nullptr), -1);
    // The target's folder does not exist, so the copy cannot be created.
    EXPECT_EQ(copyPart("/var/mnt/usb/a.IMG", 0, 10, "/var/mnt/nodir/part", nullptr), -1);
}

TEST_F(ImageFileTest, CopiesReplaceALinkInsteadOfWritingThroughIt) {
    sandbox::writeFile("/var/mnt/usb/a.IMG", "new bytes");
    sandbox::writeFile("/var/etc/init", "flash init");
    ASSERT_EQ(symlink("/var/etc/init", "/tmp/instimg.sh"), 0);
    ASSERT_EQ(symlink("/var/etc/init", "/var/mnt/usb/part"), 0);
    // The link is replaced by a regular file with mode 0755, and the file it pointed to is left
    // unchanged.
    EXPECT_EQ(copyFile("/var/mnt/usb/a.IMG", "/tmp/instimg.sh", 0755), 0);
    EXPECT_EQ(copyPart("/var/mnt/usb/a.IMG", 0, 9, "/var/mnt/usb/part", nullptr), 0);
    EXPECT_EQ(sandbox::readFile("/var/etc/init"), "flash init");
    EXPECT_EQ(sandbox::readFile("/tmp/instimg.sh"), "new bytes");
    EXPECT_EQ(sandbox::readFile("/var/mnt/usb/part"), "new bytes");
    struct stat st;
    ASSERT_EQ(lstat("/tmp/instimg.sh", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(ImageFileTest, CopyPartFailsOnAFullMedium) {
    sandbox::writeFile("/src.IMG", std::string(400000, 'x'));
    sandbox::makeDirs("/var/mnt/usb");
    // A 128 KiB tmpfs cannot hold 400000 bytes, so the write fails partway and copyPart reports
    // -1.
    ASSERT_EQ(mount("medium", "/var/mnt/usb", "tmpfs", 0, "size=128k"), 0);
    EXPECT_EQ(copyPart("/src.IMG", 0, 400000, "/var/mnt/usb/part", nullptr), -1);
    umount2("/var/mnt/usb", MNT_DETACH);
}

TEST_F(ImageFileTest, DetachedProgramGetsItsArgumentsVerbatimInItsOwnSession) {
    // Each argument is printed with a '|' after it. Field 6 of /proc/$$/stat is the session id.
    // sid.tmp is written before the mv, so it is complete by the time /tmp/args appears.
    const char *script = "#!/bin/sh\n"
                         "for a in \"$@\"; do printf '%s|' \"$a\"; done > /tmp/args.tmp\n"
                         "cut -d' ' -f6 /proc/$$/stat > /tmp/sid.tmp\n"
                         "mv /tmp/args.tmp /tmp/args\n";
    sandbox::writeFile("/tmp/installer", script, 0755);
    // The first element is the program. $@ leaves it out, so the expected string starts with the
    // second element.
    std::vector<eString> args = {"/tmp/installer", "/var/mnt/usb/fwpro/a b", "$(touch /tmp/p)",
                                 "x;touch /tmp/q", "`touch /tmp/r`",         "q\"uote\\"};
    ASSERT_EQ(startDetached(args), 0);
    ASSERT_TRUE(waitFor("/tmp/args"));
    EXPECT_EQ(sandbox::readFile("/tmp/args"),
              "/var/mnt/usb/fwpro/a b|$(touch /tmp/p)|x;touch /tmp/q|`touch /tmp/r`|q\"uote\\|");
    for (const char *p : {"/tmp/p", "/tmp/q", "/tmp/r"})
        EXPECT_FALSE(sandbox::exists(p)) << p;
    // A session id that differs from the test's own shows that the program was started in a new
    // session.
    EXPECT_NE(atoi(sandbox::readFile("/tmp/sid.tmp").c_str()), int(getsid(0)));
}

TEST_F(ImageFileTest, DetachedScriptWithoutInterpreterLineRunsInTheShell) {
    // The file has no "#!" line, so it is run by the shell. A missing program makes startDetached
    // return -1.
    sandbox::writeFile("/tmp/plain", "echo ran > /tmp/ran\n", 0755);
    ASSERT_EQ(startDetached({"/tmp/plain"}), 0);
    EXPECT_TRUE(waitFor("/tmp/ran"));
    EXPECT_EQ(startDetached({"/tmp/missing"}), -1);
}

namespace {

// Appends the low `width` bytes of v, least significant first. For example, le(s, 0x0102, 2)
// appends 02 01.
void le(std::string &s, uint64_t v, int width) {
    for (int i = 0; i < width; ++i)
        s += char(v >> (8 * i));
}

// A squashfs part put together by hand, in shapes no tool writes: one folder
// of `names` entries that all name one file, whose block list (every block a
// hole) fills `listBlocks` metadata blocks, and `emptyBlocks` metadata
// blocks that unpack to nothing at the head of the inode table.
std::string handmadeSquashfs(size_t names, size_t listBlocks, size_t emptyBlocks) {
    const uint64_t blockSize = 4096;
    // Each block takes 4 bytes in the list, so 2048 entries fill one 8192-byte metadata block.
    // With 200 list blocks the file has 409600 blocks.
    uint64_t fileBlocks = listBlocks ? listBlocks * 2048 : 1;
    std::string inodes;
    le(inodes, 9, 2);    // an extended file
    le(inodes, 0644, 2); // mode
    le(inodes, 0, 4);    // uid, gid index
    le(inodes, 0, 4);    // time
    le(inodes, 1, 4);    // inode number
    le(inodes, 96, 8);   // first block
    le(inodes, fileBlocks * blockSize, 8);
    le(inodes, fileBlocks * blockSize, 8); // sparse bytes
    le(inodes, names, 4);                  // links
    le(inodes, 0xffffffff, 4);             // no fragment
    le(inodes, 0, 4);
    le(inodes, 0xffffffff, 4);           // no xattr
    // A zero block size marks a hole, and that takes 4 bytes per block.
    inodes.append(fileBlocks * 4, '\0'); // every block a hole
    // The root's inode follows the file's inode, at this offset into the unpacked table.
    size_t rootAt = inodes.size();

    std::string listing;
    // Entries come in groups of at most 256, each with a count - 1 header. For example, 1000 names
    // give headers for 256, 256, 256 and 232.
    for (size_t i = 0; i < names; i += 256) {
        size_t count = std::min<size_t>(256, names - i);
        le(listing, count - 1, 4);
        le(listing, 0, 4); // the file's inode block
        le(listing, 1, 4);
        for (size_t j = i; j < i + count; ++j) {
            char name[24];
            // "%06zu" writes six digits, which matches the name size of 5 (bytes - 1) below for up
            // to 999999 names.
            snprintf(name, sizeof name, "%06zu", j);
            le(listing, 0, 2); // offset of the inode in its block
            le(listing, 0, 2);
            le(listing, 2, 2);
            le(listing, 5, 2); // name bytes - 1
            listing += name;
        }
    }
    le(inodes, 8, 2); // the root: an extended folder
    le(inodes, 0755, 2);
    le(inodes, 0, 4);
    le(inodes, 0, 4);
    le(inodes, 2, 4);
    le(inodes, 2, 4); // links
    le(inodes, listing.size() + 3, 4);
    le(inodes, 0, 4); // listing block
    le(inodes, 3, 4); // parent
    le(inodes, 0, 2); // no index
    le(inodes, 0, 2); // listing offset
    le(inodes, 0xffffffff, 4);

    // Metadata blocks: packed with zlib (a hole list packs to a few bytes).
    std::vector<uint64_t> starts;
    // Splits a table into 8192-byte chunks, each compressed at zlib level 9 behind a 2-byte
    // length. `starts` is cleared on each call and then holds the offset of each block in `out`.
    auto pack = [&](const std::string &table, std::string &out) {
        starts.clear();
        for (size_t at = 0; at < table.size(); at += 8192) {
            starts.push_back(out.size());
            std::string chunk = table.substr(at, 8192), z(compressBound(chunk.size()), '\0');
            uLongf size = uLongf(z.size());
            compress2(reinterpret_cast<Bytef *>(&z[0]), &size,
                      reinterpret_cast<const Bytef *>(chunk.data()), chunk.size(), 9);
            le(out, size, 2);
            out += z.substr(0, size);
        }
    };
    // Zlib output for zero input bytes. These blocks go ahead of the packed inodes in the inode
    // table.
    std::string emptyZ(32, '\0');
    uLongf emptySize = uLongf(emptyZ.size());
    compress2(reinterpret_cast<Bytef *>(&emptyZ[0]), &emptySize, nullptr, 0, 9);
    std::string inodeTable;
    for (size_t i = 0; i < emptyBlocks; ++i) {
        le(inodeTable, emptySize, 2);
        inodeTable += emptyZ.substr(0, emptySize);
    }
    std::string packedInodes;
    pack(inodes, packedInodes);
    // Block start in the high bits, offset in the unpacked block in the low 16. For example,
    // rootAt 100 in the first block gives 100. It must be read before pack(listing) overwrites
    // `starts`.
    uint64_t rootRef = (emptyBlocks ? 0 : starts[rootAt / 8192]) << 16 | rootAt % 8192;
    inodeTable += packedInodes;
    std::string dirTable;
    pack(listing, dirTable);
    std::string ids;
    le(ids, 4 | 0x8000, 2); // one id, stored
    le(ids, 0, 4);

    // The superblock takes 96 bytes: five 4-byte fields, six 2-byte fields and eight 8-byte
    // fields. The inode table, directory table and id block follow, and the 8-byte pointer to the
    // id block comes last.
    uint64_t inodeStart = 96, dirStart = inodeStart + inodeTable.size();
    uint64_t idStart = dirStart + dirTable.size(), lookupStart = idStart + ids.size();
    std::string sb;
    le(sb, 0x73717368, 4);
    le(sb, 2, 4); // inodes
    le(sb, 0, 4);
    le(sb, blockSize, 4);
    le(sb, 0, 4); // fragments
    le(sb, 1, 2); // gzip
    le(sb, 12, 2);
    le(sb, 0, 2); // flags
    le(sb, 1, 2); // ids
    le(sb, 4, 2);
    le(sb, 0, 2);
    le(sb, rootRef, 8);
    // The part ends right after the 8-byte pointer at lookupStart.
    le(sb, lookupStart + 8, 8); // bytes used
    le(sb, lookupStart, 8);
    le(sb, ~0ULL, 8); // no xattrs
    le(sb, inodeStart, 8);
    le(sb, dirStart, 8);
    le(sb, ~0ULL, 8); // no fragments
    le(sb, ~0ULL, 8); // no export table
    std::string part = sb + inodeTable + dirTable + ids;
    // The lookup table is this one pointer to the id block.
    le(part, idStart, 8);
    return part;
}

// A cramfs part of one folder holding `names` empty files.
std::string handmadeCramfs(size_t names) {
    std::string listing;
    for (size_t i = 0; i < names; ++i) {
        char name[24];
        snprintf(name, sizeof name, "%06zu", i);
        le(listing, S_IFREG | 0644, 2);
        le(listing, 0, 2);
        le(listing, 0, 4); // size, gid
        le(listing, 2, 4); // name of 8 bytes, data at 0
        listing += std::string(name, 6) + std::string(2, '\0');
    }
    std::string part;
    le(part, 0x28cd3d45, 4);
    le(part, 76 + listing.size(), 4);
    // The same flags as Sample's default cramfsFlags.
    le(part, 3, 4);
    le(part, 0, 4);
    part += "Compressed ROMFS";
    part.append(32, '\0'); // no fsid, no name
    le(part, S_IFDIR | 0755, 2);
    le(part, 0, 2);
    le(part, listing.size(), 4);
    le(part, uint64_t(76 / 4) << 6, 4);
    part += listing;
    // Applied last, once every byte of the part is in place.
    realimage::sealCramfs(part);
    return part;
}

} // namespace

// 29000 names are still read, but 40000 are not. A cramfs part of 58000 names is refused as well.
TEST_F(ImageFileTest, ReadingAnyPartTakesBoundedWorkAndMemory) {
    // Each case: what a part holds, and what the reader makes of it. The
    // bounds far exceed a real image: the reader stops where they run out.
    struct Case {
        const char *what;
        bool cramfs;
        size_t names, listBlocks, emptyBlocks;
        int expected;
    } cases[] = {
        {"a thousand names", false, 1000, 0, 0, treeRead},
        {"29,000 names", false, 29000, 0, 0, treeRead},
        {"forty thousand names", false, 40000, 0, 0, treeCorrupt},
        {"a thousand names in a cramfs part", true, 1000, 0, 0, treeRead},
        {"58,000 names in a cramfs part", true, 58000, 0, 0, treeCorrupt},
        {"a block list of 200 blocks, named 10 times", false, 10, 200, 0, treeRead},
        {"a block list of 200 blocks, named 1000 times", false, 1000, 200, 0, treeCorrupt},
        {"a block list of 600 blocks, named 10 times", false, 10, 600, 0, treeCorrupt},
        {"metadata blocks of nothing", false, 1000, 0, 1000, treeCorrupt},
    };
    for (const Case &c : cases) {
        std::string part = c.cramfs ? handmadeCramfs(c.names)
                                    : handmadeSquashfs(c.names, c.listBlocks, c.emptyBlocks);
        // Each part must fit its slot in an image file, so any refusal comes from the reader's own
        // bounds and not from the part's size.
        ASSERT_LE(part.size(), size_t(c.cramfs ? imagefile::cramfsSize : imagefile::squashfsSize))
            << c.what;
        sandbox::writeFile("/tmp/part", part);
        int fd = open("/tmp/part", O_RDONLY);
        std::vector<TreeEntry> tree;
        // Each reader is given offset 0 and the part's own length, not the fixed slot sizes.
        int result = c.cramfs ? readCramfsTree(fd, 0, (long long)part.size(), tree)
                              : readSquashfsTree(fd, 0, (long long)part.size(), tree);
        close(fd);
        EXPECT_EQ(result, c.expected) << c.what;
        // Entries are taken until the memory budget runs out: some 30,000 on
        // this PC, more where an entry takes fewer bytes (the box's 32 bits).
        EXPECT_LE(tree.size() * sizeof(TreeEntry), entryBudget) << c.what;
        // Only a tree that was read whole goes on to the unpack and the entry checks.
        if (result != treeRead) continue;
        EXPECT_EQ(tree.size(), c.names) << c.what;
        // What the check takes, the unpack takes too.
        sandbox::writeFile("/tmp/other", c.cramfs ? handmadeSquashfs(0, 0, 0) : handmadeCramfs(0));
        sandbox::makeDirs("/tmp/into");
        int read = open("/tmp/part", O_RDONLY), other = open("/tmp/other", O_RDONLY);
        int into = open("/tmp/into", O_RDONLY | O_DIRECTORY);
        std::string why;
        // By these ternaries, the cramfs part's descriptor is passed first and the squashfs part's
        // second.
        EXPECT_EQ(unpackImage(c.cramfs ? read : other, c.cramfs ? other : read, into, nullptr, why),
                  unpackDone)
            << c.what << ": " << why;
        close(read);
        close(other);
        close(into);
        // The sandbox is cleared while `tree` stays in memory for the checks below.
        sandbox::wipe();
        // Names of one inode are hard links of one file; holes are no data.
        unsigned long long size = c.cramfs ? 0 : c.listBlocks ? c.listBlocks * 2048 * 4096 : 4096;
        for (const TreeEntry &e : tree) {
            // In the squashfs part, every name shares the first entry's inode. In the cramfs part,
            // no other entry shares the first entry's inode, even though all the files are empty.
            EXPECT_EQ(e.inode == tree[0].inode, !c.cramfs || &e == &tree[0]) << c.what;
            EXPECT_EQ(e.dataBytes, 0u) << c.what;
            EXPECT_EQ(e.size, size) << c.what;
        }
    }
}
