#include "imageunpack.h"

#include "decompress.h"
#include "imagecontents.h"
#include "partreader.h"
#include "treewriter.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace {

// File data of more than this is no image of the box (its flash holds a few
// MiB) but a part made to fill the medium.
const unsigned long long largestData = 1ULL << 30;
// Progress is told at most once per this many bytes written.
const unsigned long long progressStep = 64 << 10;
// Consecutive data is gathered into writes of up to this size.
const size_t writeChunk = 128 << 10;

struct Part {
    const char *name;
    std::unique_ptr<PartReader> reader;
    std::vector<TreeEntry> tree;
    std::vector<EntryDetails> details;
    EntryDetails root;
};

int readPart(int fd, bool cramfs, Part &part, std::string &why) {
    part.name = cramfs ? "cramfs" : "squashfs";
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = std::string("the ") + part.name + " part is no file that can be read";
        return unpackUnreadable;
    }
    part.reader = cramfs ? cramfsPart(fd, 0, st.st_size) : squashfsPart(fd, 0, st.st_size);
    switch (part.reader->list(part.tree, &part.details, part.root)) {
    case treeRead:
        return unpackDone;
    case treeUnsafe:
        why = std::string("the ") + part.name + " part holds a name that leads out of its folder";
        return unpackUnsafe;
    case treeTooLarge:
        why = std::string("the ") + part.name + " part holds more than any image";
        return unpackTooLarge;
    case treeUnsupported: {
        // Said apart: a firmware's builder can add the library.
        const int compressor = cramfs ? 0 : squashfsCompressor(fd, 0, st.st_size);
        if (knownCompressor(compressor) && !compressorAvailable(compressor))
            why = std::string("the squashfs part is packed with ") + compressorName(compressor) +
                  ", and this box lacks its library " + compressorLibrary(compressor);
        else
            why = std::string("the ") + part.name + " part is of a kind this unpack does not know";
        return unpackUnreadable;
    }
    default:
        why = std::string("the ") + part.name + " part is damaged";
        return unpackUnreadable;
    }
}

// Writes file data where it belongs, consecutive pieces in one write, and
// tells the progress as it goes.
class DataWriter {
  public:
    DataWriter(const UnpackProgress &progress, unsigned long long total)
        : progress(progress), total(total), buffer(writeChunk) {}

    void start(int file) {
        fd = file;
        used = 0;
        reach = 0;
    }

    // Where the data handed over for this file ends.
    uint64_t end() const { return reach; }

    bool put(uint64_t at, const uint8_t *data, size_t n) {
        reach = std::max<uint64_t>(reach, at + n);
        if (used > 0 && (at != start_ + used || n > buffer.size() - used) && !flush()) return false;
        if (n > buffer.size()) return write(at, data, n) && told(n);
        if (used == 0) start_ = at;
        memcpy(buffer.data() + used, data, n);
        used += n;
        return told(n);
    }

    bool flush() {
        bool ok = write(start_, buffer.data(), used);
        used = 0;
        return ok;
    }

    void finish() {
        if (progress) progress(done, total);
    }

  private:
    const UnpackProgress &progress;
    unsigned long long total, done = 0, lastTold = 0;
    std::vector<uint8_t> buffer;
    size_t used = 0;
    uint64_t start_ = 0, reach = 0;
    int fd = -1;

    bool write(uint64_t at, const uint8_t *data, size_t n) {
        while (n > 0) {
            ssize_t wrote = pwrite(fd, data, n, off_t(at));
            if (wrote <= 0) {
                if (wrote == 0) errno = ENOSPC;
                return false;
            }
            data += wrote, n -= size_t(wrote), at += uint64_t(wrote);
        }
        return true;
    }

    bool told(size_t n) {
        done += n;
        if (progress && done - lastTold >= progressStep) {
            lastTold = done;
            progress(done, total);
        }
        return true;
    }
};

// One entry to write: which part's, and which of its entries; for a folder
// both parts hold, the squashfs part's entry too (the cramfs part keeps no
// times).
struct Step {
    Part *part;
    size_t index;
    Part *other = nullptr;
    size_t otherIndex = 0;
    // For a second name of an inode already written, the step of its first.
    const Step *first = nullptr;
};

class Unpack {
  public:
    Unpack(int intoDir, const UnpackProgress &progress, std::string &why)
        : writer(intoDir), progress(progress), why(why) {}

    int run(Part &squashfs, Part &cramfs) {
        plan(squashfs, cramfs);
        unsigned long long total = 0;
        for (const Step &s : steps)
            if (s.part->tree[s.index].kind == 'f' && !s.first)
                total += s.part->tree[s.index].dataBytes;
        if (total > largestData) {
            why = "the image's files hold more data than any image";
            return unpackTooLarge;
        }
        DataWriter data(progress, total);
        std::vector<const Step *> folders;
        for (const Step &s : steps) {
            int result = write(s, data);
            if (result != unpackDone) return result;
            if (s.part->tree[s.index].kind == 'd') folders.push_back(&s);
        }
        // Folders get their modes last, deepest first: a folder that may not
        // be written to must still be filled.
        for (auto f = folders.rbegin(); f != folders.rend(); ++f)
            if (writer.finishDir((*f)->part->tree[(*f)->index].path, attributes(**f)) != 0)
                return failed();
        EntryDetails root = cramfs.root;
        root.mtime = squashfs.root.mtime;
        if (writer.finishDir("", root) != 0) return failed();
        data.finish();
        return unpackDone;
    }

  private:
    TreeWriter writer;
    const UnpackProgress &progress;
    std::string &why;
    std::vector<Step> steps;

    // The squashfs part's entries, then the cramfs part's over them: a name
    // both hold is written once, as the cramfs part has it, and a folder both
    // hold is made once and filled from both.
    void plan(Part &squashfs, Part &cramfs) {
        std::unordered_map<std::string_view, size_t> inCramfs;
        for (size_t i = 0; i < cramfs.tree.size(); ++i)
            inCramfs.emplace(cramfs.tree[i].path, i);
        std::vector<bool> made(cramfs.tree.size());
        for (size_t i = 0; i < squashfs.tree.size(); ++i) {
            auto same = inCramfs.find(squashfs.tree[i].path);
            if (same == inCramfs.end()) {
                steps.push_back({&squashfs, i});
            } else if (squashfs.tree[i].kind == 'd') {
                steps.push_back({&cramfs, same->second, &squashfs, i});
                made[same->second] = true;
            }
        }
        for (size_t i = 0; i < cramfs.tree.size(); ++i)
            if (!made[i]) steps.push_back({&cramfs, i});
        // Written folder by folder, depth first, names in byte order: the
        // order in which mksquashfs packs small files together into shared
        // fragment blocks, so that the reader unpacks each block about once
        // rather than once for every folder whose files it holds. Parents
        // still come before their children. A name holds no zero byte, so
        // with "/" made one, a plain comparison sorts a folder's whole tree
        // before its next name.
        std::vector<std::string> keys(steps.size());
        std::vector<size_t> order(steps.size());
        for (size_t i = 0; i < steps.size(); ++i) {
            keys[i] = steps[i].part->tree[steps[i].index].path;
            std::replace(keys[i].begin(), keys[i].end(), '/', '\0');
            order[i] = i;
        }
        std::sort(order.begin(), order.end(),
                  [&](size_t a, size_t b) { return keys[a] < keys[b]; });
        std::vector<Step> sorted;
        sorted.reserve(steps.size());
        for (size_t i : order)
            sorted.push_back(steps[i]);
        steps.swap(sorted);
        // Entries of a part that share an inode are hard links: the first
        // one written carries the data.
        std::unordered_map<unsigned long long, const Step *> firsts[2];
        for (Step &s : steps) {
            const TreeEntry &e = s.part->tree[s.index];
            if (e.kind == 'd') continue;
            auto first = firsts[s.part == &cramfs].emplace(e.inode, &s);
            const Step *f = first.first->second;
            if (!first.second && f->part->tree[f->index].kind == e.kind) s.first = f;
        }
    }

    EntryDetails attributes(const Step &s) const {
        EntryDetails d = s.part->details[s.index];
        if (s.other) d.mtime = s.other->details[s.otherIndex].mtime;
        return d;
    }

    int failed() {
        why = writer.why;
        return unpackWriteFailed;
    }

    int write(const Step &s, DataWriter &data) {
        const TreeEntry &e = s.part->tree[s.index];
        const EntryDetails &d = s.part->details[s.index];
        if (s.first)
            return writer.linkTo(s.first->part->tree[s.first->index].path, e.path) == 0 ? unpackDone
                                                                                        : failed();
        switch (e.kind) {
        case 'd':
            return writer.makeDir(e.path) == 0 ? unpackDone : failed();
        case 'l':
            return writer.makeLink(e.path, d) == 0 ? unpackDone : failed();
        case 'o':
            if (!S_ISCHR(d.mode) && !S_ISBLK(d.mode) && !S_ISFIFO(d.mode) && !S_ISSOCK(d.mode)) {
                why = std::string("the ") + s.part->name + " part is damaged: " + e.path;
                return unpackUnreadable;
            }
            return writer.makeNode(e.path, d) == 0 ? unpackDone : failed();
        default:
            return writeFile(s, data);
        }
    }

    int writeFile(const Step &s, DataWriter &data) {
        const TreeEntry &e = s.part->tree[s.index];
        int fd = writer.createFile(e.path);
        if (fd < 0) return failed();
        data.start(fd);
        int read = s.part->reader->readData(
            e, s.part->details[s.index],
            [&](uint64_t at, const uint8_t *bytes, size_t n) { return data.put(at, bytes, n); });
        if (read == treeRead && !data.flush()) read = dataRefused;
        if (read == dataRefused) {
            writer.fail("file", e.path);
            close(fd);
            return failed();
        }
        if (read != treeRead) {
            close(fd);
            why = std::string("the ") + s.part->name + " part is damaged: " + e.path;
            return read == treeTooLarge ? unpackTooLarge : unpackUnreadable;
        }
        bool sized = data.end() == e.size;
        return writer.finishFile(fd, e.path, e.size, s.part->details[s.index], sized) == 0
                   ? unpackDone
                   : failed();
    }
};

} // namespace

int unpackImage(int cramfsFd, int squashfsFd, int intoDir, const UnpackProgress &progress,
                std::string &why) {
    why.clear();
    Part cramfs, squashfs;
    int result = readPart(squashfsFd, false, squashfs, why);
    if (result == unpackDone) result = readPart(cramfsFd, true, cramfs, why);
    if (result != unpackDone) return result;
    // One rule for the plug-in's check and for this unpack.
    if (!mergeIsSafe(squashfs.tree, cramfs.tree)) {
        why = "an entry of one part would be written through a link or file of the other";
        return unpackUnsafe;
    }
    Unpack unpack(intoDir, progress, why);
    result = unpack.run(squashfs, cramfs);
    if (result == unpackWriteFailed && why.empty()) why = "the medium refused a write";
    return result;
}
