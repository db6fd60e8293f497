// Unpacking an image file's two parts into a folder: the tree written must be
// the one Debian's own unpack tools write from the same parts, merged; a part
// made to lead anywhere else is refused without a byte changing outside the
// folder; the medium's refusals are told in plain words.
#include "imagetree.h"
#include "imageunpack.h"
#include "realimage.h"
#include "sandbox.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// The fixture gives these tests the sandbox, whose wipe clears the /tmp folders they write between
// cases.
class ImageUnpackTest : public SandboxTest {};

// What one entry of an unpacked tree is, as a line to compare.
struct Seen {
    // One of d, f, l, c, b or p, set in look from the entry's st_mode; it is '?' only until then.
    char kind;
    // Holds only the permission and set-id bits (st_mode & 07777); the entry's type lives in
    // `kind`.
    unsigned mode, uid, gid;
    // size is filled only for regular files and stays 0 otherwise; blocks is st_blocks, which
    // shows whether holes were kept.
    long long size, mtime, blocks;
    std::string holds;  // a file's contents' hash, a link's target, a device's numbers
    std::string sameAs; // for a hard link: the first of its names
    // dev, ino and links let lookAt group the names of one hard-linked file; lines never prints
    // them.
    dev_t dev;
    ino_t ino;
    nlink_t links;
};
using Tree = std::map<std::string, Seen>;

// Folds every byte of the file, read in 64 KiB chunks, into a 64-bit value by xor then multiply,
// so equal contents give equal strings; a read error ends the loop and hashes only what was read.
std::string hash(int fd) {
    uint64_t h = 14695981039346656037ULL;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        for (ssize_t i = 0; i < n; ++i)
            h = (h ^ uint8_t(buf[i])) * 1099511628211ULL;
    return std::to_string(h);
}

void look(const std::string &top, const std::string &path, Tree &out) {
    // The root is visited with an empty path and stored as "."; every other entry is keyed by its
    // path relative to top.
    std::string full = path.empty() ? top : top + "/" + path;
    struct stat st;
    // lstat describes a link itself and never follows it; the ASSERT returns only from this call
    // of look.
    ASSERT_EQ(lstat(full.c_str(), &st), 0) << full;
    Seen s{'?',
           unsigned(st.st_mode & 07777),
           st.st_uid,
           st.st_gid,
           0,
           st.st_mtime,
           st.st_blocks,
           "",
           "",
           st.st_dev,
           st.st_ino,
           st.st_nlink};
    if (S_ISDIR(st.st_mode)) {
        s.kind = 'd';
    } else if (S_ISREG(st.st_mode)) {
        s.kind = 'f';
        s.size = st.st_size;
        int fd = open(full.c_str(), O_RDONLY | O_NOFOLLOW);
        s.holds = hash(fd);
        close(fd);
    } else if (S_ISLNK(st.st_mode)) {
        s.kind = 'l';
        char target[4096];
        ssize_t n = readlink(full.c_str(), target, sizeof target);
        // A failed readlink returns -1, which max turns into an empty target; targets longer than
        // the buffer are cut at 4096 bytes.
        s.holds.assign(target, size_t(std::max<ssize_t>(n, 0)));
    } else {
        // An entry that is neither folder, file nor link is taken as a character device, a block
        // device, or else a FIFO, and holds its major and minor numbers.
        s.kind = S_ISCHR(st.st_mode) ? 'c' : S_ISBLK(st.st_mode) ? 'b' : 'p';
        s.holds = std::to_string(major(st.st_rdev)) + "," + std::to_string(minor(st.st_rdev));
    }
    out[path.empty() ? "." : path] = s;
    // Only folders are entered; a link to a folder was lstat'ed as a link and is never descended.
    if (s.kind != 'd') return;
    DIR *dir = opendir(full.c_str());
    ASSERT_TRUE(dir) << full;
    // Names are gathered and the stream closed before recursing, so at most one directory stream
    // is open at a time, however deep the tree.
    std::vector<std::string> names;
    while (dirent *d = readdir(dir))
        if (strcmp(d->d_name, ".") != 0 && strcmp(d->d_name, "..") != 0) names.push_back(d->d_name);
    closedir(dir);
    for (const std::string &name : names)
        look(top, path.empty() ? name : path + "/" + name, out);
}

// Everything below `top` (itself as "."), hard links told by their first name.
Tree lookAt(const std::string &top) {
    Tree out;
    look(top, "", out);
    // Maps (device, inode) to the first path seen, which is the alphabetically first name because
    // std::map iterates in name order. emplace keeps an existing entry, so every name of a group
    // gets that first name, itself included: bin/hard and bin/text both get sameAs "bin/hard".
    std::map<std::pair<dev_t, ino_t>, std::string> first;
    for (auto &e : out)
        if (e.second.kind != 'd' && e.second.links > 1)
            e.second.sameAs =
                first.emplace(std::make_pair(e.second.dev, e.second.ino), e.first).first->second;
    return out;
}

// The tree the merge of two unpacked parts is (the rule beside mergeIsSafe
// in imagecontents.h), built from the tools' own unpacks of each part.
Tree merged(Tree squashfs, const Tree &cramfs) {
    // Each cramfs entry replaces the squashfs entry of the same path, so the cramfs part wins on a
    // clash; a folder present in both keeps the squashfs folder's time, and the 0 for a missing
    // entry is never used.
    for (const auto &e : cramfs) {
        auto same = squashfs.find(e.first);
        long long time = same != squashfs.end() ? same->second.mtime : 0;
        squashfs[e.first] = e.second;
        if (same != squashfs.end() && e.second.kind == 'd') squashfs[e.first].mtime = time;
    }
    return squashfs;
}

// The lines of `ours` and of the tools' tree to compare. Where the tools
// leave something to chance (the cramfs checker gives a link, and a folder
// it writes to after giving it its time, the time it ran) or write zeros
// where a part keeps a hole (the cramfs checker), `loose` entries are
// compared without it.
std::string lines(const Tree &tree, const Tree &oracle, const std::map<std::string, bool> &loose) {
    std::string out;
    // Each entry of `tree` gives one line: path, kind, mode, owner, size, then time, blocks for
    // files, what it holds and its hard-link first name. Printing the oracle against itself as the
    // reference makes matching entries print alike on both sides.
    for (const auto &e : tree) {
        const Seen &s = e.second;
        auto o = oracle.find(e.first);
        // An entry is loose only when the oracle also has it, since the blocks check needs the
        // oracle's numbers.
        bool isLoose = loose.count(e.first) && o != oracle.end();
        char buf[160];
        snprintf(buf, sizeof buf, " %c %04o %u:%u %lld", s.kind, s.mode, s.uid, s.gid, s.size);
        out += e.first + buf;
        // Loose links and folders print their time as "-" on both sides; loose files still print
        // theirs.
        out += " t=" + (isLoose && (s.kind == 'l' || s.kind == 'd') ? std::string("-")
                                                                    : std::to_string(s.mtime));
        // For a loose file, "ok" means it takes no more blocks than the tool's copy. The oracle
        // compared with itself always prints "ok", so ours matches only if it uses no more blocks
        // than the checker's zero-filled pages.
        if (s.kind == 'f')
            out += " blocks=" + (isLoose ? std::string(s.blocks <= o->second.blocks ? "ok" : "more")
                                         : std::to_string(s.blocks));
        out += " [" + s.holds + "]";
        if (!s.sameAs.empty()) out += " =" + s.sameAs;
        out += "\n";
    }
    return out;
}

void setTimes(const std::string &path, long long t) {
    // Sets the access and modification times both to t, with no nanoseconds; AT_SYMLINK_NOFOLLOW
    // gives a link its own time instead of its target's.
    struct timespec ts[2] = {{time_t(t), 0}, {time_t(t), 0}};
    utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW);
}

// Makes n bytes from a seed. With `random`, each byte is bits 16 to 23 of a linear congruential
// state stepped once per byte. Otherwise it is text from a nine-character cycle that moves on
// every 7 bytes: seed 2 gives "c" for bytes 0 to 6 and "d" for bytes 7 to 13.
std::string pattern(size_t n, unsigned seed, bool random) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = random ? char(x >> 16) : "abcdefgh\n"[(i / 7 + seed) % 9];
    }
    return s;
}

void writeSparse(const std::string &path, size_t size,
                 const std::vector<std::pair<size_t, std::string>> &pieces) {
    // Writes each piece at its offset, then sets the length with ftruncate, so every byte not
    // written, between the pieces or after the last, is a hole. /sparse, for example, is 1 MiB
    // with data only in bytes 0 to 4999 and 300000 to 308999.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (const auto &p : pieces)
        (void)!pwrite(fd, p.second.data(), p.second.size(), off_t(p.first));
    (void)!ftruncate(fd, off_t(size));
    close(fd);
}

// The squashfs part's tree: every kind of entry, blocks stored and packed,
// holes, hard links, owners, set-id and unwritable folders.
bool squashfsSource(const std::string &dir) {
    realimage::folder(dir, "bin/;etc/init.d/;var/;ro/;deep/a/b/c/d/e/f/;dev/");
    // Busybox is 300000 random bytes with the setuid bit set, spanning several data blocks;
    // bin/text is repeating text and gets a second name, bin/hard, as a hard link.
    sandbox::writeFile(dir + "/bin/busybox", pattern(300000, 1, true), 04755);
    sandbox::writeFile(dir + "/bin/text", pattern(10000, 2, false));
    (void)!link((dir + "/bin/text").c_str(), (dir + "/bin/hard").c_str());
    (void)!symlink("busybox", (dir + "/bin/sh").c_str());
    (void)!symlink("/bin/busybox", (dir + "/bin/ls").c_str());
    (void)!symlink("/nowhere/at/all", (dir + "/bin/dangling").c_str());
    sandbox::writeFile(dir + "/etc/init.d/rcS", "#!/bin/sh\necho squashfs\n", 0755);
    sandbox::writeFile(dir + "/etc/passwd", "root:x:0:0::/:/bin/sh\n", 0640);
    sandbox::writeFile(dir + "/empty", "");
    sandbox::writeFile(dir + "/block", pattern(131072, 3, false));
    sandbox::writeFile(dir + "/page", pattern(4096, 4, true));
    sandbox::writeFile(dir + "/ro/inside", "inside");
    sandbox::writeFile(dir + "/deep/a/b/c/d/e/f/leaf", "leaf");
    // Deeper than the folders the unpack holds open at once.
    std::string deeper = dir + "/deeper";
    // Seventy nested folders named d, with a file holding its level number in each of levels 60 to
    // 70.
    for (int level = 1; level <= 70; ++level) {
        deeper += "/d";
        sandbox::makeDirs(deeper);
        if (level >= 60) sandbox::writeFile(deeper + "/f", std::to_string(level));
    }
    // A single name of 250 characters.
    sandbox::writeFile(dir + "/" + std::string(250, 'n'), "long name");
    writeSparse(dir + "/sparse", 1 << 20,
                {{0, pattern(5000, 5, true)}, {300000, pattern(9000, 6, true)}});
    writeSparse(dir + "/endhole", 600000, {{0, pattern(1000, 7, true)}});
    // Making device nodes needs a privilege the test may lack, so a failure here ends the caller
    // with "cannot make device files here" rather than a later mismatch.
    if (mknod((dir + "/dev/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
        mknod((dir + "/dev/sda").c_str(), S_IFBLK | 0660, makedev(8, 0)) != 0 ||
        mknod((dir + "/dev/big").c_str(), S_IFCHR | 0600, makedev(300, 70000)) != 0 ||
        mkfifo((dir + "/dev/fifo").c_str(), 0644) != 0)
        return false;
    (void)!lchown((dir + "/etc/passwd").c_str(), 1000, 100);
    (void)!lchown((dir + "/bin/ls").c_str(), 1000, 100);
    (void)!lchown((dir + "/dev/sda").c_str(), 0, 6);
    (void)!lchown((dir + "/var").c_str(), 65534, 65534);
    // Times last, children first.
    Tree all = lookAt(dir);
    // Reverse name order visits children before their folders and puts "." last. Each entry gets
    // its own time, 1000 seconds after the one before, and nothing is created in a folder after
    // its time is set.
    long long t = 1200000000;
    for (auto e = all.rbegin(); e != all.rend(); ++e)
        setTimes(e->first == "." ? dir : dir + "/" + e->first, t += 1000);
    // ro becomes unwritable only now, after its file and its time are in place.
    chmod((dir + "/ro").c_str(), 0555);
    return true;
}

// The cramfs part overlaps the squashfs part in etc/init.d/rcS, bin/sh and dev, so the merge rule
// is exercised; it also has its own hole file, a file only its owner may read, and a read-only
// opt.
bool cramfsSource(const std::string &dir) {
    realimage::folder(dir, "etc/init.d/;bin/;lib/;mnt/;opt/;dev/");
    sandbox::writeFile(dir + "/etc/init.d/rcS", "#!/bin/sh\necho cramfs\n", 0755);
    sandbox::writeFile(dir + "/etc/fstab", "proc /proc proc defaults 0 0\n");
    (void)!symlink("/bin/busybox", (dir + "/bin/sh").c_str());
    sandbox::writeFile(dir + "/lib/libc.so", pattern(40000, 8, false), 0755);
    sandbox::writeFile(dir + "/lib/random", pattern(9000, 9, true));
    writeSparse(dir + "/lib/holey", 65536, {{0, "start"}, {40000, pattern(100, 10, true)}});
    sandbox::writeFile(dir + "/opt/file", "opt");
    sandbox::writeFile(dir + "/private", "secret", 0600);
    sandbox::writeFile(dir + "/nothing", "");
    if (mknod((dir + "/dev/tty").c_str(), S_IFCHR | 0620, makedev(5, 0)) != 0 ||
        mkfifo((dir + "/dev/pipe").c_str(), 0600) != 0)
        return false;
    (void)!lchown((dir + "/private").c_str(), 1000, 100);
    (void)!lchown((dir + "/dev/tty").c_str(), 0, 5);
    chmod((dir + "/opt").c_str(), 0555);
    // The root's own mode is set to 0755 after its contents, since "." is one of the compared
    // entries.
    chmod(dir.c_str(), 0755);
    return true;
}

// The cramfs checker knows no holes: without the flag that announces them
// (and the checksum made again) it unpacks them as pages of zeros.
void withoutHoleFlag(std::string &part) {
    // Byte order is chosen from the first four bytes: on a match every 32-bit word is read and
    // written most significant byte first, otherwise least significant byte first.
    bool big = part.compare(0, 4, "\x28\xcd\x3d\x45") == 0;
    auto get = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(uint8_t(part[at + i])) << (big ? 8 * (3 - i) : 8 * i);
        return v;
    };
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            part[at + i] = char(v >> (big ? 8 * (3 - i) : 8 * i));
    };
    // Bit 0x100 of the word at offset 8 is the one cleared.
    put(8, get(8) & ~0x100u);
    // The word at offset 32 is zeroed before crc32 is taken over the first get(4) bytes, and the
    // result is then stored there, so the checksum is computed as if its own field were zero.
    put(32, 0);
    put(32, uint32_t(crc32(0, reinterpret_cast<const Bytef *>(part.data()), uInt(get(4)))));
}

int openRead(const std::string &path) {
    return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

// result is unpackImage's code and why its reason in words; progress holds each (done, total) pair
// the callback was given, in order.
struct Unpacked {
    int result;
    std::string why;
    std::vector<std::pair<unsigned long long, unsigned long long>> progress;
};

// Writes both parts to files and hands unpackImage descriptors for them and for the target folder;
// `into` is made first, so a test can see whether anything was written inside it.
Unpacked unpack(const std::string &cramfs, const std::string &squashfs, const std::string &into) {
    sandbox::writeFile("/tmp/parts/cramfs.img", cramfs);
    sandbox::writeFile("/tmp/parts/squashfs.img", squashfs);
    sandbox::makeDirs(into);
    int c = openRead("/tmp/parts/cramfs.img"), s = openRead("/tmp/parts/squashfs.img");
    int dir = open(into.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Unpacked run;
    run.result = unpackImage(
        c, s, dir,
        [&](unsigned long long d, unsigned long long t) {
            // Every report is kept, so the test can check their order and count afterwards.
            run.progress.push_back({d, t});
        },
        run.why);
    close(c);
    close(s);
    close(dir);
    return run;
}

bool tool(const std::string &command) {
    // Output is discarded; only a zero status from system counts as success.
    return system((command + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

TEST_F(ImageUnpackTest, WritesTheTreeTheToolsWriteForEveryCompressorAndLayout) {
    if (!realimage::missingTool().empty()) GTEST_SKIP() << realimage::missingTool();
    for (const char *t : {"/usr/bin/unsquashfs", "/usr/sbin/fsck.cramfs"})
        if (access(t, X_OK) != 0) GTEST_SKIP() << t << " is not installed";
    // Making device nodes needs privilege; without it the test stops here.
    ASSERT_TRUE(squashfsSource("/tmp/src/s")) << "cannot make device files here";
    ASSERT_TRUE(cramfsSource("/tmp/src/c"));
    struct Case {
        const char *cramfsOptions, *squashfsOptions;
    } cases[] = {
        {"", "-comp gzip"},
        {"-N big", "-comp gzip -b 4096 -no-fragments"},
        {"-N little -z", "-comp lzma"},
        {"-N big -z", "-comp lzo"},
        {"", "-comp xz"},
        {"-z", "-comp xz -b 4096"},
        {"", "-comp lz4 -Xhc"},
        {"", "-comp zstd -always-use-fragments"},
        {"", "-comp zstd -b 4096 -no-sparse"},
        {"", "-noI -noD -noF -noX"},
    };
    for (const Case &c : cases) {
        std::string what =
            std::string("mkfs.cramfs ") + c.cramfsOptions + ", mksquashfs " + c.squashfsOptions;
        // Both parts are built fresh from the same sources for each row of options: byte order and
        // -z for the cramfs maker; compressor, block size, fragments and sparse handling for
        // mksquashfs.
        std::string cramfs = realimage::cramfs("/tmp/src/c", c.cramfsOptions);
        std::string squashfs = realimage::squashfs("/tmp/src/s", c.squashfsOptions);
        ASSERT_FALSE(cramfs.empty() || squashfs.empty()) << what;

        // The checker reads a copy without the hole flag, while ours gets the part unchanged.
        std::string checkable = cramfs;
        withoutHoleFlag(checkable);
        sandbox::writeFile("/tmp/oracle/cramfs.img", checkable);
        sandbox::writeFile("/tmp/oracle/squashfs.img", squashfs);
        // Without a umask the tools give every entry the mode its part holds.
        ASSERT_TRUE(tool("umask 0; unsquashfs -q -n -d /tmp/oracle/s /tmp/oracle/squashfs.img"))
            << what;
        ASSERT_TRUE(tool("umask 0; fsck.cramfs --extract=/tmp/oracle/c /tmp/oracle/cramfs.img"))
            << what;
        Tree fromCramfs = lookAt("/tmp/oracle/c");
        // The expected tree is the tools' unpack of each part, merged by the same rule as ours:
        // cramfs entries over squashfs ones.
        Tree oracle = merged(lookAt("/tmp/oracle/s"), fromCramfs);
        std::map<std::string, bool> loose;
        // Every path the cramfs checker wrote is loose, because its link and folder times and its
        // zero-filled holes cannot be matched exactly.
        for (const auto &e : fromCramfs)
            loose[e.first] = true;

        Unpacked run = unpack(cramfs, squashfs, "/tmp/ours");
        ASSERT_EQ(run.result, unpackDone) << what << ": " << run.why;
        Tree ours = lookAt("/tmp/ours");
        // Each side is printed against the oracle, so loose entries are compared the same way on
        // both.
        EXPECT_EQ(lines(ours, oracle, loose), lines(oracle, oracle, loose)) << what;

        // Progress: only forward, at most every 64 KiB or so, ending at the
        // total of the data the readers say the files write.
        ASSERT_FALSE(run.progress.empty()) << what;
        // The total is taken from the last report, and every report must give that same total.
        unsigned long long total = run.progress.back().second, data = 0;
        for (size_t i = 0; i < run.progress.size(); ++i) {
            EXPECT_EQ(run.progress[i].second, total) << what;
            if (i > 0) {
                EXPECT_GE(run.progress[i].first, run.progress[i - 1].first) << what;
            }
        }
        EXPECT_EQ(run.progress.back().first, total) << what;
        // At most one report per 64 KiB plus two: a total of 1,000,000 bytes allows 1000000 /
        // 65536 + 2 = 17 reports.
        EXPECT_LE(run.progress.size(), total / 65536 + 2) << what;
        // Adds each file's size once per hard-link group, counting a file that has no other name
        // or the name that is its group's first.
        for (const auto &e : ours)
            if (e.second.kind == 'f' && (e.second.sameAs.empty() || e.second.sameAs == e.first))
                data += (unsigned long long)e.second.size;
        // The cramfs -z option, or squashfs without -no-sparse, leaves holes, which the total does
        // not count, so the total must be below the sizes added up; otherwise it must match them
        // exactly.
        bool holes = strstr(c.cramfsOptions, "-z") || !strstr(c.squashfsOptions, "-no-sparse");
        if (holes)
            EXPECT_LT(total, data) << what << ": holes are no data";
        else
            EXPECT_EQ(total, data) << what;
        // The wipe also removes the sources, so they are built again for the next row.
        sandbox::wipe();
        ASSERT_TRUE(squashfsSource("/tmp/src/s"));
        ASSERT_TRUE(cramfsSource("/tmp/src/c"));
    }
}

// Small files share fragment blocks, which the reader keeps a few of: files
// of many blocks spread over folders, and duplicates (whose data mksquashfs
// keeps once, in the first copy's block) named in the opposite order, so
// that blocks are dropped and unpacked again.
TEST_F(ImageUnpackTest, FilesSharingFragmentBlocksAcrossFoldersUnpackAsTheToolsDo) {
    if (!realimage::missingTool().empty()) GTEST_SKIP() << realimage::missingTool();
    if (access("/usr/bin/unsquashfs", X_OK) != 0) GTEST_SKIP() << "unsquashfs is not installed";
    // Makes files of 3000 to 6000 bytes under a (every third one in a/sub), 700-byte files spread
    // over m/0 to m/4, and copies of a's data under z named 30000 down to 29401, so the duplicates
    // come in the opposite name order.
    const int files = 600;
    for (int i = 0; i < files; ++i) {
        std::string name = std::to_string(10000 + i);
        std::string data = pattern(3000 + size_t(i % 7) * 500, unsigned(i), true);
        sandbox::writeFile("/tmp/src/s/a/" + std::string(i % 3 ? "" : "sub/") + name, data);
        sandbox::writeFile("/tmp/src/s/m/" + std::to_string(i % 5) + "/" + name,
                           pattern(700, unsigned(i + files), true));
        sandbox::writeFile("/tmp/src/s/z/" + std::to_string(30000 - i), data);
    }
    // The cramfs part holds only etc/init.d/rcS, whose entries are removed from both trees before
    // the comparison.
    realimage::folder("/tmp/src/c", "etc/init.d/rcS=x");
    std::string cramfs = realimage::cramfs("/tmp/src/c");
    std::string squashfs = realimage::squashfs("/tmp/src/s", "-comp gzip");
    ASSERT_FALSE(cramfs.empty() || squashfs.empty());
    sandbox::writeFile("/tmp/oracle/squashfs.img", squashfs);
    ASSERT_TRUE(tool("umask 0; unsquashfs -q -n -d /tmp/oracle/s /tmp/oracle/squashfs.img"));
    Unpacked run = unpack(cramfs, squashfs, "/tmp/ours");
    ASSERT_EQ(run.result, unpackDone) << run.why;
    Tree ours = lookAt("/tmp/ours"), oracle = lookAt("/tmp/oracle/s");
    for (const char *fromCramfs : {".", "etc", "etc/init.d", "etc/init.d/rcS"})
        ours.erase(fromCramfs), oracle.erase(fromCramfs);
    // No entry is loose: with no cramfs files left, every time and block count must match
    // unsquashfs exactly.
    EXPECT_EQ(lines(ours, oracle, {}), lines(oracle, oracle, {}));
}

namespace {

// A snapshot of what must never change: a folder beside the target and the
// flash's init script.
std::string outside() {
    // The init file's contents come first, then each sibling entry's path, what it holds and its
    // mode in decimal, so a change to any of them changes the string.
    std::string all = sandbox::readFile("/var/etc/init");
    for (const auto &e : lookAt("/tmp/work/sibling"))
        all += e.first + " " + e.second.holds + " " + std::to_string(e.second.mode) + "\n";
    return all;
}

// The bytes zlib packs `text` into at the cramfs maker's level (zlib's default).
std::string packed(const std::string &text) {
    // compressBound gives a buffer big enough for any input; compress2 sets size to the bytes it
    // used, and the string is cut to that length.
    std::string out(compressBound(uLong(text.size())), '\0');
    uLongf size = uLongf(out.size());
    compress2(reinterpret_cast<Bytef *>(&out[0]), &size,
              reinterpret_cast<const Bytef *>(text.data()), uLong(text.size()),
              Z_DEFAULT_COMPRESSION);
    out.resize(size);
    return out;
}

} // namespace

TEST_F(ImageUnpackTest, PartsMadeToWriteElsewhereOrDamagedAreRefusedAndNothingOutsideChanges) {
    if (!realimage::missingTool().empty()) GTEST_SKIP() << realimage::missingTool();
    // 8192 bytes of repeating text, two 4096-byte blocks, so in the damage cases only the first of
    // the file's blocks is hit.
    const std::string text = pattern(8192, 11, false);
    // In the rows that name a placeholder and what replaces it, both have the same length, e.g. 18
    // X's for "../../var/etc/init" and "QQQQ" for "..\0\0". The last rows give no such pair and
    // are damaged below instead.
    const realimage::Edited cases[] = {
        {"cramfs entry climbing out", "etc/XXXXXXXXXXXXXXXXXX=x", "bin/", "XXXXXXXXXXXXXXXXXX",
         "../../var/etc/init", true, unpackUnsafe},
        {"cramfs entry named ..", "QQQQ/x=y", "bin/", "QQQQ", "..\0\0", true, unpackUnsafe},
        {"cramfs name given twice", "AAAA/;AAAB->/var", "bin/", "AAAB", "AAAA", true, unpackUnsafe},
        {"squashfs entry climbing out", "etc/", "XXXXXXXXX=x", "XXXXXXXXX", "a/../../x", false,
         unpackUnsafe},
        {"squashfs entry named ..", "etc/", "QQ/", "QQ", "..", false, unpackUnsafe},
        {"squashfs name given twice", "etc/", "AAAA/;AAAB=x", "AAAB", "AAAA", false, unpackUnsafe},
        {"squashfs link above a cramfs file", "etc/init.d/rcS=x", "etc->/var/etc", "", "", false,
         unpackUnsafe},
        {"cramfs link above squashfs entries", "usr->/var", "usr/bin/x=y", "", "", false,
         unpackUnsafe},
        {"squashfs link where cramfs has a file", "etc/init.d/rcS=x",
         "etc/init.d/rcS->/var/etc/init", "", "", false, unpackUnsafe},
        {"damaged squashfs data block", "etc/", "big=", "", "", false, unpackUnreadable,
         "-comp gzip -b 4096 -no-fragments"},
        {"damaged cramfs page", "big=", "bin/", "", "", true, unpackUnreadable},
    };
    for (const realimage::Edited &c : cases) {
        // The flash init file and the sibling folder are made again for every row, since the wipe
        // at the end of each row removes them.
        sandbox::writeFile("/var/etc/init", "flash init\n");
        sandbox::writeFile("/tmp/work/sibling/file", "kept");
        (void)!symlink("file", "/tmp/work/sibling/link");
        const std::string before = outside();
        realimage::folder("/tmp/c", c.cramfsLayout);
        realimage::folder("/tmp/s", c.squashfsLayout);
        for (const char *big : {"/tmp/c/big", "/tmp/s/big"})
            if (sandbox::exists(big)) sandbox::writeFile(big, text);
        std::string cramfs, squashfs;
        ASSERT_TRUE(realimage::editedParts(c, "/tmp/c", "/tmp/s", cramfs, squashfs)) << c.what;
        std::string &part = c.inCramfs ? cramfs : squashfs;
        // Rows with no edit that expect unpackUnreadable are damaged here instead. In the cramfs
        // part the file's first packed block is found by packing its first 4096 bytes as the maker
        // does; in the squashfs part a fixed offset is used.
        if (!*c.from && c.expected == unpackUnreadable) {
            // A few bytes in the middle of the file's packed first block.
            size_t at = c.inCramfs ? cramfs.find(packed(text.substr(0, 4096))) : 96;
            ASSERT_NE(at, std::string::npos) << c.what;
            // Eight bytes, starting 20 bytes into that block, are flipped by xor with 0x5a.
            for (size_t i = at + 20; i < at + 28; ++i)
                part[i] = char(part[i] ^ 0x5a);
        }
        Unpacked run = unpack(cramfs, squashfs, "/tmp/work/into");
        EXPECT_EQ(run.result, c.expected) << c.what;
        EXPECT_FALSE(run.why.empty()) << c.what;
        // Whatever the result, nothing outside the target changes.
        EXPECT_EQ(outside(), before) << c.what;
        // An unsafe part is refused before anything is written, so the target holds only itself,
        // listed as ".".
        if (c.expected == unpackUnsafe) {
            EXPECT_EQ(lookAt("/tmp/work/into").size(), 1u) << c.what << ": nothing written";
        }
        sandbox::wipe();
    }
}

TEST_F(ImageUnpackTest, TheMediumsRefusalsAreToldInPlainWords) {
    if (!realimage::missingTool().empty()) GTEST_SKIP() << realimage::missingTool();
    realimage::folder("/tmp/c", "etc/init.d/rcS=x");
    realimage::folder("/tmp/s", "bin/sh->busybox");
    sandbox::writeFile("/tmp/s/bin/busybox", pattern(600000, 12, true));
    std::string cramfs = realimage::cramfs("/tmp/c");
    std::string squashfs = realimage::squashfs("/tmp/s");
    ASSERT_FALSE(cramfs.empty() || squashfs.empty());

    sandbox::makeDirs("/tmp/small");
    // A 256 KiB tmpfs cannot hold the 600000 random bytes of bin/busybox, so the write fails on a
    // full medium and the reason names that file.
    ASSERT_EQ(mount("small", "/tmp/small", "tmpfs", 0, "size=256k"), 0);
    Unpacked full = unpack(cramfs, squashfs, "/tmp/small/into");
    EXPECT_EQ(full.result, unpackWriteFailed);
    EXPECT_EQ(full.why, "the medium is full: bin/busybox");
    umount2("/tmp/small", MNT_DETACH);

    sandbox::makeDirs("/tmp/ro");
    ASSERT_EQ(mount("ro", "/tmp/ro", "tmpfs", 0, nullptr), 0);
    // The target folder is made before the remount, since nothing can be made there afterwards.
    sandbox::makeDirs("/tmp/ro/into");
    ASSERT_EQ(mount(nullptr, "/tmp/ro", nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    Unpacked readOnly = unpack(cramfs, squashfs, "/tmp/ro/into");
    EXPECT_EQ(readOnly.result, unpackWriteFailed);
    // Only the start of the reason is fixed; rfind at position 0 returns 0 exactly when why begins
    // with that text.
    EXPECT_EQ(readOnly.why.rfind("the medium is read-only: ", 0), 0u) << readOnly.why;
    umount2("/tmp/ro", MNT_DETACH);

    // What a part descriptor must be.
    int dir = open("/tmp", O_RDONLY | O_DIRECTORY);
    std::string why;
    // A folder's descriptor stands for both parts and the target, with no progress callback; parts
    // that cannot be read as files give unpackUnreadable with a reason.
    EXPECT_EQ(unpackImage(dir, dir, dir, nullptr, why), unpackUnreadable);
    EXPECT_FALSE(why.empty());
    close(dir);
}
