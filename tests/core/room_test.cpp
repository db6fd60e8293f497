// The room an installation counts: what the unpacked image takes on the
// medium's file system, what a tree on the medium holds, and what a copy to
// another file system needs. Never less than the file system really uses,
// never a sum that wraps round.
#include "freespace.h"
#include "imagecontents.h"
#include "imagedirs.h"
#include "mediumpath.h"
#include "sandbox.h"
#include "treecopy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Tree = std::vector<TreeEntry>;
// A size just 100 below the largest 64-bit figure, so that rounding it up to any block, cluster or
// pointer block passes 2^64 unless the sum is capped.
const unsigned long long huge = ~0ULL - 100;

// Only the kind and the block size are set; every other field of the layout keeps its default.
FsLayout layoutOf(FsLayout::Kind kind, unsigned long long block) {
    FsLayout layout;
    layout.kind = kind;
    layout.blockSize = block;
    return layout;
}

// The entry is {path, 'f', size, data bytes, inode}; data left at ~0ULL means every byte is
// written, while a smaller figure models a sparse file, e.g. file("lib/a", 1 << 20, 3, 4096) is 1
// MiB long with 4096 bytes of data.
TreeEntry file(const std::string &path, unsigned long long size, unsigned long long inode,
               unsigned long long data = ~0ULL) {
    return {path, 'f', size, data == ~0ULL ? size : data, inode};
}

// Count names of one length each: names(2, 1) is a folder holding two one-character names.
FolderNames names(int count, unsigned long long length) {
    FolderNames out;
    for (int i = 0; i < count; ++i)
        out.add(length);
    return out;
}

// Runs a command of the test's own; false when it failed.
bool run(const std::string &command) {
    // Output and errors are thrown away; a command that is not there and one that exits non-zero
    // both give false.
    return system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The free blocks that dumpe2fs reports of the ext2 file system in `image`.
long long freeBlocks(const std::string &image) {
    // The header goes through a file so it can be searched as text; -1 when dumpe2fs fails or the
    // label is not found.
    std::string out = "/tmp/dumpe2fs.txt";
    if (system(("dumpe2fs -h " + image + " > " + out + " 2>/dev/null").c_str()) != 0) return -1;
    std::string text = sandbox::readFile(out);
    // "Free blocks:" is 12 characters long, so at + 12 points just past it, and atoll skips the
    // blanks before the number.
    size_t at = text.find("Free blocks:");
    return at == std::string::npos ? -1 : atoll(text.c_str() + at + 12);
}

// The tree below `root` as the part readers would list it: each entry's
// kind, size, data bytes (holes left out) and inode.
void listTree(const std::string &root, const std::string &below, Tree &out) {
    DIR *dir = opendir((root + "/" + below).c_str());
    ASSERT_NE(dir, nullptr);
    while (dirent *e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = below.empty() ? name : below + "/" + name;
        struct stat st;
        ASSERT_EQ(lstat((root + "/" + path).c_str(), &st), 0);
        // Each entry starts as 'o' with size and data zero; only folders, links and regular files
        // are refined below, so a pipe stays 'o', an inode with no blocks.
        TreeEntry entry{path, 'o', 0, 0, (unsigned long long)st.st_ino};
        if (S_ISDIR(st.st_mode)) entry.kind = 'd';
        // A link's size is lstat's st_size, the length of its target, which decides on ext2
        // whether it fits in the inode or takes a block.
        if (S_ISLNK(st.st_mode)) entry.kind = 'l', entry.size = (unsigned long long)st.st_size;
        if (S_ISREG(st.st_mode)) {
            entry.kind = 'f';
            entry.size = entry.dataBytes = (unsigned long long)st.st_size;
            int fd = open((root + "/" + path).c_str(), O_RDONLY);
            off_t at = 0, data = 0;
            // Data is summed extent by extent: SEEK_DATA finds the next data from `at`, SEEK_HOLE
            // where it ends, and the loop stops once no data lies further on; a file written at 1
            // MiB and 70 MiB counts only the extents around those writes.
            entry.dataBytes = 0;
            while ((data = lseek(fd, at, SEEK_DATA)) >= 0) {
                off_t hole = lseek(fd, data, SEEK_HOLE);
                entry.dataBytes += (unsigned long long)(hole - data);
                at = hole;
            }
            close(fd);
        }
        out.push_back(entry);
        // The folder is pushed before its contents are listed, so each folder comes ahead of what
        // it holds.
        if (entry.kind == 'd') listTree(root, path, out);
    }
    closedir(dir);
}

class RoomTest : public SandboxTest {};

} // namespace

TEST(Room, SumsStopAtTheLargestFigureInsteadOfWrapping) {
    struct Case {
        const char *what;
        FsLayout layout;
        Tree tree;
    } cases[] = {
        {"one file of nearly 2^64 bytes, whole blocks",
         layoutOf(FsLayout::plain, 4096),
         {file("a", huge, 1)}},
        {"two files of 2^63 bytes",
         layoutOf(FsLayout::plain, 4096),
         {file("a", 1ULL << 63, 1), file("b", 1ULL << 63, 2)}},
        {"ext2: beyond what three levels of pointers name",
         layoutOf(FsLayout::ext2, 1024),
         {file("a", 1ULL << 50, 1)}},
        {"FAT clusters of nearly 2^64 bytes", layoutOf(FsLayout::fat, 32768), {file("a", huge, 1)}},
        {"sparse but written far out",
         layoutOf(FsLayout::ext2, 65536),
         {file("a", huge, 1, huge / 2)}},
    };
    for (const Case &c : cases) {
        // No cramfs part; every case must come out capped at roomUnlimited rather than wrapped to
        // a small figure.
        Room room = unpackedRoom(c.tree, {}, c.layout);
        EXPECT_EQ(room.bytes, roomUnlimited) << c.what;
    }
    // (roomUnlimited - 1) + 2 and 2^32 * 2^32 = 2^64 both leave the range, so both stop at
    // roomUnlimited.
    EXPECT_EQ(addRoom(roomUnlimited - 1, 2), roomUnlimited);
    EXPECT_EQ(multiplyRoom(1ULL << 32, 1ULL << 32), roomUnlimited);
}

TEST(Room, EachFileIsCountedOnceAsItIsWritten) {
    const FsLayout ext2 = layoutOf(FsLayout::ext2, 1024), fat = layoutOf(FsLayout::fat, 4096);
    const FsLayout plain = layoutOf(FsLayout::plain, 4096);
    struct Case {
        const char *what;
        FsLayout layout;
        Tree squashfs, cramfs;
        unsigned long long bytes, inodes;
    } cases[] = {
        {"two names of one file: its blocks once, on ext2",
         ext2,
         {{"lib", 'd', 0}, file("lib/a", 10240, 7), file("lib/b", 10240, 7)},
         {},
         10240,
         1},
        {"the same inode number in both parts is two files",
         ext2,
         {{"lib", 'd', 0}, file("lib/a", 10240, 7)},
         {file("lib/b", 10240, 7)},
         20480,
         2},
        {"FAT keeps a copy for each name",
         fat,
         {{"lib", 'd', 0}, file("lib/a", 10240, 7), file("lib/b", 10240, 7)},
         {},
         2 * 12288,
         2},
        {"a squashfs file that the cramfs part replaces",
         ext2,
         {{"lib", 'd', 0}, file("lib/a", 102400, 7)},
         {file("lib/a", 1024, 1)},
         1024,
         1},
        {"a sparse file by its data, on ext2",
         ext2,
         {{"lib", 'd', 0}, file("lib/a", 1 << 20, 3, 4096)},
         {},
         (4 + 5) * 1024,
         1},
        {"a sparse file by its data, plain blocks",
         plain,
         {{"lib", 'd', 0}, file("lib/a", 1 << 20, 3, 4096)},
         {},
         4096,
         1},
        {"FAT writes a sparse file whole",
         fat,
         {{"lib", 'd', 0}, file("lib/a", 1 << 20, 3, 4096)},
         {},
         1 << 20,
         1},
        {"ext2: twelve blocks in the inode, the thirteenth needs a pointer block",
         ext2,
         {{"lib", 'd', 0}, file("lib/a", 12 * 1024, 1), file("lib/b", 13 * 1024, 2)},
         {},
         (12 + 13 + 1) * 1024,
         2},
        {"ext2: past 12 + 256 blocks, two levels",
         ext2,
         {{"lib", 'd', 0}, file("lib/a", (12 + 256 + 1) * 1024, 1)},
         {},
         (12 + 256 + 1 + 1 + 2) * 1024,
         1},
        {"ext2: a short link lives in its inode, a long one takes a block",
         ext2,
         {{"lib", 'd', 0}, {"lib/s", 'l', 59, 0, 1}, {"lib/l", 'l', 60, 0, 2}},
         {},
         1024,
         2},
        {"ext2: a link of a length not known takes a block",
         ext2,
         {{"lib", 'd', 0}, {"lib/s", 'l', 0, 0, 1}},
         {},
         1024,
         1},
        {"devices and pipes take an inode only",
         ext2,
         {{"lib", 'd', 0}, {"lib/null", 'o', 0, 0, 1}},
         {},
         0,
         1},
    };
    for (const Case &c : cases) {
        // The image's own folder and "lib", each one block (a cluster on
        // FAT), are not in the figures.
        Room folders = folderRoom(c.layout, names(1, 3));
        // The image's folder holds the one three-letter name "lib", and "lib" holds two one-letter
        // names; their room is taken off so each case's figure is the files alone.
        folders.add(folderRoom(c.layout, names(2, 1)));
        Room room = unpackedRoom(c.squashfs, c.cramfs, c.layout);
        // E.g. FAT with 4096-byte clusters: 10240 bytes need 3 clusters, 12288, once for each
        // name; ext2 past 12 + 256 blocks adds a single pointer block, a double one and one block
        // below it: + 1 + 2.
        EXPECT_EQ(room.bytes - folders.bytes, c.bytes) << c.what;
        EXPECT_EQ(room.inodes - folders.inodes, c.inodes) << c.what;
    }
}

TEST(Room, FoldersGrowWithTheirNames) {
    const FsLayout ext2 = layoutOf(FsLayout::ext2, 1024), fat = layoutOf(FsLayout::fat, 512);
    struct Case {
        const char *what;
        FsLayout layout;
        FolderNames names;
        unsigned long long bytes;
    } cases[] = {
        {"ext2, empty", ext2, names(0, 0), 1024},
        // 24 bytes for "." and "..", then 8 + the name rounded up to 4.
        {"ext2, 50 entries of 20 bytes fill one block", ext2, names(50, 12), 1024},
        {"ext2, the 51st takes a second", ext2, names(51, 12), 2048},
        {"ext2, names rounded up to 4", ext2, names(50, 9), 1024},
        // 32 bytes an entry and one more for every 13 characters of name.
        {"FAT, (2 + 14 * 2) * 32 = 960", fat, names(14, 13), 1024},
        {"FAT, (2 + 14 * 3) * 32 = 1408", fat, names(14, 14), 1536},
    };
    // ext2: 24 + 50 * (8 + 12) = 1024 fills a block, a 51st entry makes 1044 and a second block; a
    // 9-character name rounds to 12 as well. FAT: 13 characters need one long-name entry, 14 need
    // two, so (2 + 14 * 2) * 32 = 960 and (2 + 14 * 3) * 32 = 1408, rounded up to 512-byte
    // clusters.
    for (const Case &c : cases)
        EXPECT_EQ(folderRoom(c.layout, c.names).bytes, c.bytes) << c.what;
}

TEST_F(RoomTest, TheCountIsNeverBelowWhatExt2UsesForTheSameTree) {
    if (!run("which mke2fs") || !run("which dumpe2fs")) GTEST_SKIP() << "no e2fsprogs";
    // A root file system's mix, some 7,000 entries: many small files in
    // folders of many names, files past each level of pointer blocks, hard
    // links, short and long links, a pipe, and a sparse file whose data
    // lies past the third level.
    const std::string root = "/tmp/tree";
    // 24 folders of 280 files each, 6720 files of 0 to 4999 bytes (f * 37 % 5000).
    for (int d = 0; d < 24; ++d) {
        std::string folder = root + "/folder" + std::to_string(d);
        sandbox::makeDirs(folder);
        for (int f = 0; f < 280; ++f) {
            std::string name = folder + "/file-with-a-longer-name-" + std::to_string(f);
            sandbox::writeFile(name, std::string(size_t(f * 37 % 5000), 'x'));
            // f = 0, 40, ..., 240: seven second names in each folder, the 24 * 7 that add no inode
            // below.
            if (f % 40 == 0) {
                ASSERT_EQ(link(name.c_str(), (name + ".link").c_str()), 0);
            }
            if (f % 50 == 0) {
                // f = 0, 50, ..., 250; those divisible by 100 get a 90-character target that needs
                // a block on ext2, the others 20 characters that fit in the inode.
                std::string target(f % 100 ? 20 : 90, 'l');
                ASSERT_EQ(symlink(target.c_str(), (name + ".sym").c_str()), 0);
            }
        }
    }
    // 13 KiB is 13 blocks of 1024, one past the 12 in the inode; 400 blocks is past 12 + 256, into
    // the double pointer blocks.
    sandbox::writeFile(root + "/big/indirect", std::string(13 * 1024, 'i'));
    sandbox::writeFile(root + "/big/double", std::string(400 * 1024, 'd'));
    ASSERT_EQ(mkfifo((root + "/big/pipe").c_str(), 0644), 0);
    int fd = open((root + "/big/sparse").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // 70 MiB is block 71680, past 12 + 256 + 65536 = 65804, so this data needs the triple pointer
    // block; the write at 1 MiB falls in the double range.
    ASSERT_EQ(pwrite(fd, "data", 4, 70 << 20), 4);
    ASSERT_EQ(pwrite(fd, "data", 4, 1 << 20), 4);
    close(fd);

    Tree tree;
    listTree(root, "", tree);
    // 6720 files, 168 hard links, 144 symbolic links, 25 folders and the four entries in "big"
    // make 7061.
    ASSERT_GT(tree.size(), 7000u);
    sandbox::makeDirs("/tmp/empty");
    // The same file system twice, empty and with the tree: the blocks the
    // tree took. No folder index, as the box's ext2 driver keeps none.
    const std::string options = "mke2fs -q -F -t ext2 -b 1024 -N 16384 -O ^dir_index -d ";
    // Both images get the same size, block size and inode count, so their fixed overhead is the
    // same and cancels in the difference of free blocks.
    ASSERT_TRUE(run(options + "/tmp/empty /tmp/empty.ext2 65536"));
    ASSERT_TRUE(run(options + root + " /tmp/tree.ext2 65536"));
    long long used = (freeBlocks("/tmp/empty.ext2") - freeBlocks("/tmp/tree.ext2")) * 1024;
    ASSERT_GT(used, 0);

    Room counted = unpackedRoom(tree, {}, layoutOf(FsLayout::ext2, 1024));
    RecordProperty("ext2_bytes", std::to_string(used));
    RecordProperty("counted_bytes", std::to_string(counted.bytes));
    printf("%zu entries: ext2 uses %lld KiB, counted %llu KiB\n", tree.size(), used / 1024,
           counted.bytes / 1024);
    EXPECT_GE(counted.bytes, (unsigned long long)used);
    EXPECT_LE(counted.bytes, (unsigned long long)used + used / 50) << "more than 2% above";
    // listTree lists each hard link's second name as an entry of its own, and those 24 * 7 names
    // add no inode; the + 1 is the top folder, which listTree does not list.
    EXPECT_EQ(counted.inodes, tree.size() + 1 - 24 * 7); // a file's further names add none
}

TEST_F(RoomTest, WhatATreeHoldsCountsEachFileOnceAndOnlyWhenAllItsNamesAreInIt) {
    const std::string medium = "/var/mnt/usb";
    sandbox::makeDirs(medium);
    // A tmpfs of its own on the mount point, so the figures come from a file system holding
    // nothing else.
    ASSERT_EQ(mount("usb", medium.c_str(), "tmpfs", 0, nullptr), 0);
    const std::string image = medium + "/fwpro/old";
    sandbox::writeFile(image + "/a", std::string(40960, 'a'));
    Medium on(medium);
    // The reference: the tree with its one 40960-byte file.
    const long long alone = bytesHeld(on, image);
    ASSERT_GE(alone, 40960);

    struct Case {
        const char *what;
        std::function<void()> make;
        long long more;
    } cases[] = {
        {"a second name inside the tree",
         [&] { link((image + "/a").c_str(), (image + "/b").c_str()); }, 0},
        {"a file linked in from outside frees nothing",
         [&] {
             sandbox::writeFile(medium + "/keep", std::string(81920, 'k'));
             link((medium + "/keep").c_str(), (image + "/k").c_str());
         },
         0},
        {"a link counts as itself, not what it leads to",
         [&] { symlink((medium + "/keep").c_str(), (image + "/s").c_str()); }, 0},
    };
    for (const Case &c : cases) {
        // The cases build on one another: the tree gains a second name of "a", then a file that
        // also has a name outside it, then a link to that file, and each time the figure must stay
        // where it was alone.
        c.make();
        EXPECT_EQ(bytesHeld(on, image), alone + c.more) << c.what;
    }
    umount2(medium.c_str(), MNT_DETACH);
}

TEST_F(RoomTest, ARenameAcrossFileSystemsThatCannotFitIsRefusedBeforeItCopies) {
    const std::string medium = "/var/mnt/usb";
    sandbox::makeDirs(medium);
    // A 4 MiB medium with a 64 MiB file system mounted on its "image" folder, so a move from there
    // to "fwpro" crosses file systems and has to copy.
    ASSERT_EQ(mount("usb", medium.c_str(), "tmpfs", 0, "size=4m"), 0);
    sandbox::makeDirs(medium + "/image");
    ASSERT_EQ(mount("big", (medium + "/image").c_str(), "tmpfs", 0, "size=64m"), 0);
    // 6 MiB does not fit on the 4 MiB medium, so the move must be refused with nothing copied: the
    // source stays, and neither the destination nor ".moving-image" is left behind.
    sandbox::writeFile(medium + "/image/x/big", std::string(6 << 20, 'b'));
    EXPECT_EQ(renameImage(medium + "/image/x", medium + "/fwpro/x", medium), -1);
    EXPECT_TRUE(sandbox::exists(medium + "/image/x/big"));
    EXPECT_FALSE(sandbox::exists(medium + "/fwpro/x"));
    EXPECT_FALSE(sandbox::exists(medium + "/.moving-image"));

    // A sparse file is copied whole: counted by its size.
    ASSERT_EQ(unlink((medium + "/image/x/big").c_str()), 0);
    int fd = open((medium + "/image/x/sparse").c_str(), O_WRONLY | O_CREAT, 0644);
    // ftruncate gives a 6 MiB file with no data written; the copy writes it whole, so its room is
    // its size and the move is still refused.
    ASSERT_EQ(ftruncate(fd, 6 << 20), 0);
    close(fd);
    MediumEntry source;
    Medium on(medium);
    // The last name is not followed, so the entry is "image/x" itself.
    ASSERT_EQ(on.find("image/x", false, source), 0);
    Room room;
    ASSERT_EQ(copyRoomAt(source.dir.get(), source.name, layoutOf(FsLayout::plain, 4096), room), 0);
    EXPECT_GE(room.bytes, 6u << 20);
    EXPECT_EQ(renameImage(medium + "/image/x", medium + "/fwpro/x", medium), -1);

    // What fits is moved.
    ASSERT_EQ(unlink((medium + "/image/x/sparse").c_str()), 0);
    // 1 MiB fits in 4 MiB, so this move goes through and the file arrives whole.
    sandbox::writeFile(medium + "/image/x/small", std::string(1 << 20, 's'));
    EXPECT_EQ(renameImage(medium + "/image/x", medium + "/fwpro/x", medium), 0);
    EXPECT_EQ(sandbox::readFile(medium + "/fwpro/x/small").size(), size_t(1 << 20));
    // The inner mount comes off first, as it sits inside the outer one.
    umount2((medium + "/image").c_str(), MNT_DETACH);
    umount2(medium.c_str(), MNT_DETACH);
}
