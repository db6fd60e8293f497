// The installation's check of an image file's parts on the worst parts of
// full size its readers can be given: each part is generated here (the same
// bytes every run), read once in a child process of its own, and reported
// with the child's CPU time and the memory its peak took beyond its start.
// The parts stay in WORKDIR as caseN.cramfs or caseN.squashfs.
// usage: contentsbench WORKDIR [TIMEOUT-SECONDS]
#include "imagefile.h"
#include "imagetree.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

using Bytes = std::vector<uint8_t>;

void put(Bytes &b, uint64_t v, int width) {
    for (int i = 0; i < width; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

void putAt(Bytes &b, size_t at, uint64_t v, int width) {
    for (int i = 0; i < width; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Unique short names: "0".."9", "a".."z", "A".."Z", then two characters.
std::string shortName(size_t n) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string name;
    do {
        name.insert(name.begin(), digits[n % 62]);
        n /= 62;
    } while (n > 0);
    return name;
}

// ---- squashfs 4.0, compressed with zlib -----------------------------------

const size_t metadataSize = 8192;

Bytes zlibBlock(const uint8_t *data, size_t size) {
    uLongf out = compressBound(uLong(size));
    Bytes z(out);
    compress2(z.data(), &out, data, uLong(size), 9);
    z.resize(out);
    return z;
}

// One metadata table: bytes written in order, cut into blocks of 8 KiB,
// each stored behind its 2-byte header. A place in it is the start of its
// block in the table and the offset in the unpacked block.
struct Table {
    Bytes packed, pending;
    uint64_t blockStart() const { return packed.size(); }
    unsigned offset() const { return unsigned(pending.size()); }
    void write(const Bytes &b) {
        for (uint8_t c : b) {
            pending.push_back(c);
            if (pending.size() == metadataSize) flush();
        }
    }
    void flush() {
        if (pending.empty()) return;
        Bytes z = zlibBlock(pending.data(), pending.size());
        put(packed, z.size(), 2);
        packed.insert(packed.end(), z.begin(), z.end());
        pending.clear();
    }
};

struct SquashEntry {
    std::string name;
    bool dir;
    uint64_t block; // the child's inode: its block in the inode table
    unsigned offset;
};

Bytes fileInode() {
    Bytes b;
    put(b, 2, 2), put(b, 0644, 2), put(b, 0, 4), put(b, 0, 4), put(b, 1, 4);
    put(b, 0, 4), put(b, 0xffffffff, 4), put(b, 0, 4), put(b, 0, 4);
    return b;
}

// Writes a directory's listing (a header for each run of entries in one
// inode block, at most 256) and then its inode; returns where the inode is.
std::pair<uint64_t, unsigned> writeDirectory(Table &inodes, Table &dirs,
                                             const std::vector<SquashEntry> &entries) {
    uint64_t listBlock = dirs.blockStart();
    unsigned listOffset = dirs.offset();
    size_t listed = 0;
    for (size_t i = 0; i < entries.size();) {
        size_t run = 1;
        while (i + run < entries.size() && run < 256 && entries[i + run].block == entries[i].block)
            ++run;
        Bytes b;
        put(b, run - 1, 4), put(b, entries[i].block, 4), put(b, 1, 4);
        for (size_t k = i; k < i + run; ++k) {
            put(b, entries[k].offset, 2), put(b, 0, 2), put(b, entries[k].dir ? 1 : 2, 2);
            put(b, entries[k].name.size() - 1, 2);
            b.insert(b.end(), entries[k].name.begin(), entries[k].name.end());
        }
        listed += b.size();
        dirs.write(b);
        i += run;
    }
    std::pair<uint64_t, unsigned> at{inodes.blockStart(), inodes.offset()};
    // An extended directory: its listing's size has 32 bits.
    Bytes b;
    put(b, 8, 2), put(b, 0755, 2), put(b, 0, 4), put(b, 0, 4), put(b, 1, 4);
    put(b, 2, 4), put(b, listed + 3, 4), put(b, listBlock, 4), put(b, 1, 4);
    put(b, 0, 2), put(b, listOffset, 2), put(b, 0xffffffff, 4);
    inodes.write(b);
    return at;
}

// The part: superblock, inode table, directory table; zeros to the end.
Bytes squashfsPart(Table &inodes, Table &dirs, std::pair<uint64_t, unsigned> root) {
    inodes.flush();
    dirs.flush();
    Bytes part(96, 0);
    putAt(part, 0, 0x73717368, 4);
    putAt(part, 4, 1, 4);
    putAt(part, 12, 131072, 4);
    putAt(part, 20, 1, 2); // zlib
    putAt(part, 22, 17, 2);
    putAt(part, 26, 1, 2);
    putAt(part, 28, 4, 2);
    putAt(part, 32, root.first << 16 | root.second, 8);
    uint64_t inodeTable = part.size(), dirTable = inodeTable + inodes.packed.size();
    uint64_t end = dirTable + dirs.packed.size();
    putAt(part, 40, end, 8);
    putAt(part, 48, end, 8);
    putAt(part, 56, ~0ull, 8);
    putAt(part, 64, inodeTable, 8);
    putAt(part, 72, dirTable, 8);
    putAt(part, 80, end, 8);
    putAt(part, 88, ~0ull, 8);
    part.insert(part.end(), inodes.packed.begin(), inodes.packed.end());
    part.insert(part.end(), dirs.packed.begin(), dirs.packed.end());
    return part;
}

// `folders` folders of `names` files each, every file a link of one inode.
Bytes squashfsManyNames(size_t folders, size_t names) {
    Table inodes, dirs;
    inodes.write(fileInode());
    std::vector<SquashEntry> top;
    for (size_t f = 0; f < folders; ++f) {
        std::vector<SquashEntry> files;
        for (size_t n = 0; n < names; ++n)
            files.push_back({shortName(n), false, 0, 0});
        auto at = writeDirectory(inodes, dirs, files);
        top.push_back({shortName(f), true, at.first, at.second});
    }
    return squashfsPart(inodes, dirs, writeDirectory(inodes, dirs, top));
}

// A chain of folders "a/a/..." as deep as a path may be, and at its bottom
// files with the rest of the path budget.
Bytes squashfsDeepest(size_t depth, size_t files) {
    Table inodes, dirs;
    inodes.write(fileInode());
    std::vector<SquashEntry> bottom;
    for (size_t n = 0; n < files; ++n)
        bottom.push_back({shortName(n), false, 0, 0});
    auto at = writeDirectory(inodes, dirs, bottom);
    for (size_t d = 0; d < depth; ++d)
        at = writeDirectory(inodes, dirs, {{"a", true, at.first, at.second}});
    return squashfsPart(inodes, dirs, at);
}

// Directory listings whose entries each name an inode in another block,
// going round more blocks than the reader keeps unpacked.
Bytes squashfsTinyBlocks(size_t inodeBlocks, size_t folders, size_t names) {
    Table inodes, dirs;
    std::vector<uint64_t> starts;
    for (size_t b = 0; b < inodeBlocks; ++b) {
        starts.push_back(inodes.blockStart());
        for (size_t i = 0; i < metadataSize / 32; ++i)
            inodes.write(fileInode());
    }
    std::vector<SquashEntry> top;
    size_t k = 0;
    for (size_t f = 0; f < folders; ++f) {
        std::vector<SquashEntry> files;
        for (size_t n = 0; n < names; ++n)
            files.push_back({shortName(n), false, starts[k++ % starts.size()], 0});
        auto at = writeDirectory(inodes, dirs, files);
        top.push_back({shortName(f), true, at.first, at.second});
    }
    return squashfsPart(inodes, dirs, writeDirectory(inodes, dirs, top));
}

// A root listing said to be large, over a chain of metadata blocks each of
// which unpacks to nothing, to the end of the part.
Bytes squashfsEmptyChain(size_t partSize) {
    Table inodes, dirs;
    std::pair<uint64_t, unsigned> root{inodes.blockStart(), inodes.offset()};
    Bytes b;
    put(b, 8, 2), put(b, 0755, 2), put(b, 0, 4), put(b, 0, 4), put(b, 1, 4);
    put(b, 2, 4), put(b, 0x7fffffff, 4), put(b, 0, 4), put(b, 1, 4);
    put(b, 0, 2), put(b, 0, 2), put(b, 0xffffffff, 4);
    inodes.write(b);
    Bytes empty = zlibBlock(nullptr, 0);
    Bytes part = squashfsPart(inodes, dirs, root);
    while (part.size() + 2 + empty.size() <= partSize) {
        put(part, empty.size(), 2);
        part.insert(part.end(), empty.begin(), empty.end());
    }
    return part;
}

// ---- cramfs, little-endian --------------------------------------------------

struct CramNode {
    std::string name;
    std::vector<CramNode> children; // a folder when it has any, or `folder`
    bool folder = false;
};

size_t listingBytes(const CramNode &dir) {
    size_t n = 0;
    for (const CramNode &c : dir.children)
        n += 12 + (c.name.size() + 3) / 4 * 4;
    return n;
}

void cramInode(Bytes &b, size_t at, bool folder, size_t size, size_t nameLength, size_t offset) {
    putAt(b, at, (folder ? 040755u : 0100644u), 4);
    putAt(b, at + 4, size, 4);
    putAt(b, at + 8, (nameLength / 4) | (offset / 4) << 6, 4);
}

// Lays every folder's listing one after another from the superblock's end.
Bytes cramfsPart(const CramNode &root) {
    Bytes part(76, 0);
    putAt(part, 0, 0x28cd3d45, 4);
    putAt(part, 8, 3, 4); // second-version fsid, sorted folders
    memcpy(&part[16], "Compressed ROMFS", 16);
    memcpy(&part[48], "worst case", 10);
    // Breadth first: a folder's listing is known before its children's.
    std::vector<std::pair<const CramNode *, size_t>> queue{{&root, 64}};
    for (size_t q = 0; q < queue.size(); ++q) {
        const CramNode &dir = *queue[q].first;
        size_t listing = dir.children.empty() ? 0 : part.size();
        cramInode(part, queue[q].second, true, listingBytes(dir), 0, listing);
        if (q > 0) {
            size_t nameBytes = (dir.name.size() + 3) / 4 * 4;
            putAt(part, queue[q].second + 8, nameBytes / 4 | (listing / 4) << 6, 4);
        }
        for (const CramNode &c : dir.children) {
            size_t at = part.size(), nameBytes = (c.name.size() + 3) / 4 * 4;
            part.resize(at + 12 + nameBytes, 0);
            cramInode(part, at, c.folder, 0, nameBytes, 0);
            memcpy(&part[at + 12], c.name.data(), c.name.size());
            if (c.folder) queue.push_back({&c, at});
        }
    }
    putAt(part, 4, part.size(), 4);
    // Its checksum, counted with the field at zero: the readers read only
    // a part it matches.
    putAt(part, 32, crc32(0L, part.data(), uInt(part.size())), 4);
    return part;
}

Bytes cramfsManyNames(size_t folders, size_t names) {
    CramNode root;
    root.folder = true;
    for (size_t f = 0; f < folders; ++f) {
        CramNode dir{shortName(f), {}, true};
        for (size_t n = 0; n < names; ++n)
            dir.children.push_back({shortName(n), {}, false});
        root.children.push_back(std::move(dir));
    }
    return cramfsPart(root);
}

Bytes cramfsDeepest(size_t depth, size_t files) {
    CramNode bottom{"a", {}, true};
    for (size_t n = 0; n < files; ++n)
        bottom.children.push_back({shortName(n), {}, false});
    CramNode node = std::move(bottom);
    for (size_t d = 1; d < depth; ++d) {
        CramNode up{"a", {}, true};
        up.children.push_back(std::move(node));
        node = std::move(up);
    }
    CramNode root{"", {}, true};
    root.children.push_back(std::move(node));
    return cramfsPart(root);
}

// ---- measuring ----------------------------------------------------------

long statusKiB(const char *field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    size_t n = strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0) return atol(line.c_str() + n + 1);
    return -1;
}

double cpuMs() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

struct Result {
    double ms;
    long peakKiB;
    int read;
    size_t entries;
};

// The reading itself, in a process started for it alone: its peak then owes
// nothing to the memory the generation took and gave back.
int readPart(const char *file, bool cramfs, long long room, int report) {
    int fd = open(file, O_RDONLY | O_CLOEXEC);
    std::ofstream("/proc/self/clear_refs") << "5";
    long start = statusKiB("VmRSS:");
    double before = cpuMs();
    std::vector<TreeEntry> tree;
    int read = cramfs ? readCramfsTree(fd, 0, room, tree) : readSquashfsTree(fd, 0, room, tree);
    Result out{cpuMs() - before, statusKiB("VmHWM:") - start, read, tree.size()};
    return write(report, &out, sizeof out) == ssize_t(sizeof out) ? 0 : 1;
}

// Reads the part in a new process; false when it did not end within
// `timeout` seconds.
bool measure(const std::string &file, bool cramfs, long long room, int timeout, Result &r) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return false;
    pid_t child = fork();
    if (child == 0) {
        close(pipefd[0]);
        std::string roomText = std::to_string(room), report = std::to_string(pipefd[1]);
        execl("/proc/self/exe", "contentsbench", "--read", file.c_str(),
              cramfs ? "cramfs" : "squashfs", roomText.c_str(), report.c_str(), nullptr);
        _exit(127);
    }
    close(pipefd[1]);
    pollfd p{pipefd[0], POLLIN, 0};
    bool done = poll(&p, 1, timeout * 1000) == 1 && ::read(pipefd[0], &r, sizeof r) == sizeof r;
    if (!done) kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(pipefd[0]);
    return done;
}

const char *resultName(int read) {
    switch (read) {
    case treeRead:
        return "read";
    case treeUnsafe:
        return "unsafe";
    case treeCorrupt:
        return "corrupt";
    default:
        return "unsupported";
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 6 && strcmp(argv[1], "--read") == 0)
        return readPart(argv[2], strcmp(argv[3], "cramfs") == 0, atoll(argv[4]), atoi(argv[5]));
    if (argc < 2) {
        fprintf(stderr, "usage: contentsbench WORKDIR [TIMEOUT-SECONDS]\n");
        return 2;
    }
    const std::string work = argv[1];
    const int timeout = argc > 2 ? atoi(argv[2]) : 20;
    const size_t cramfsSize = imagefile::cramfsSize, squashfsSize = imagefile::squashfsSize;
    struct Case {
        const char *name;
        bool cramfs;
        std::function<Bytes()> make;
    } cases[] = {
        {"cramfs: 72,000 short names", true, [] { return cramfsManyNames(18, 4000); }},
        {"cramfs: 2,040 folders deep, 1,000 files at the bottom", true,
         [] { return cramfsDeepest(2040, 1000); }},
        {"squashfs: 1.6 million short names (the whole path budget)", false,
         [] { return squashfsManyNames(400, 4096); }},
        {"squashfs: 2,040 folders deep, 1,000 files at the bottom", false,
         [] { return squashfsDeepest(2040, 1000); }},
        {"squashfs: chained metadata blocks that unpack to nothing", false,
         [&] { return squashfsEmptyChain(squashfsSize); }},
        {"squashfs: a million entries going round 1,100 inode blocks", false,
         [] { return squashfsTinyBlocks(1100, 270, 3844); }},
    };
    printf("%-58s %9s %10s %13s %s\n", "case", "part KiB", "CPU ms", "peak MiB", "result");
    int number = 0;
    for (const Case &c : cases) {
        ++number;
        Bytes part = c.make();
        const size_t full = c.cramfs ? cramfsSize : squashfsSize;
        if (part.size() > full) {
            printf("%-58s %9zu does not fit its part\n", c.name, part.size() / 1024);
            continue;
        }
        const size_t used = part.size();
        part.resize(full, 0);
        // Kept for reading them again with other tools.
        const std::string file =
            work + "/case" + std::to_string(number) + (c.cramfs ? ".cramfs" : ".squashfs");
        FILE *f = fopen(file.c_str(), "wb");
        if (!f || fwrite(part.data(), 1, part.size(), f) != part.size() || fclose(f) != 0) {
            perror(file.c_str());
            return 1;
        }
        Result r;
        if (!measure(file, c.cramfs, (long long)full, timeout, r))
            printf("%-58s %9zu %7s %2d s %13s\n", c.name, used / 1024, "over", timeout, "-");
        else
            printf("%-58s %9zu %10.0f %13.1f %s, %zu entries\n", c.name, used / 1024, r.ms,
                   r.peakKiB / 1024.0, resultName(r.read), r.entries);
        fflush(stdout);
    }
    return 0;
}
