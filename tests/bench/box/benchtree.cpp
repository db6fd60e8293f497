// The two folders of a large image for timing the installation's unpack:
// DIR/cramfs (start-up files) and DIR/squashfs (programs and libraries),
// a few thousand folders, files of assorted sizes, symbolic links and hard
// links, the same names and bytes on every machine. Each file's data packs
// about as well as a program's (runs of random bytes between runs of
// words), so that the parts made from the folders fill their rooms with as
// much work for an unpack as a real image gives it.
// usage: benchtree DIR
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// splitmix64: tiny, and the same sequence everywhere.
struct Random {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    size_t below(size_t n) { return size_t(next() % n); }
    double unit() { return double(next() >> 11) / double(1ULL << 53); }
};

const char *const words[] = {
    "init",  "start", "stop",   "mount",  "flash",   "image",   "table", "device", "config",
    "value", "error", "return", "buffer", "length",  "string",  "node",  "entry",  "folder",
    "link",  "block", "signal", "thread", "channel", "service", "audio", "video",  "tuner",
    "scan",  "list",  "menu",   "key",    "remote",  "display", "font",  "skin",   "picture",
    "state", "timer", "event",  "stream", "packet",  "section", "plug",  "module", "driver",
    "lib",   "usr",   "share",  "bin",    "data",    "cache",   "log",   "boot",   "kernel"};
const size_t wordCount = sizeof words / sizeof words[0];

// What one part gets: its top folders, how many folders, files (of them
// large ones), symbolic and hard links, and how many bytes its files hold
// in all.
struct Plan {
    const char *name;
    std::vector<const char *> tops;
    size_t folders, files, large, links, hardLinks;
    unsigned long long bytes;
};

struct Tree {
    std::string root;
    std::vector<std::string> folders, files;
};

bool fail(const std::string &what) {
    fprintf(stderr, "benchtree: %s: %s\n", what.c_str(), strerror(errno));
    return false;
}

bool makeFolder(const Tree &t, const std::string &path) {
    return mkdir((t.root + "/" + path).c_str(), 0755) == 0 || fail("cannot make " + path);
}

// Data that packs about 2:1 with zlib: 512-byte runs, two in five random.
void fill(Random &r, std::vector<char> &data, size_t size) {
    data.clear();
    while (data.size() < size) {
        size_t run = std::min<size_t>(512, size - data.size());
        if (r.below(5) < 2) {
            for (size_t i = 0; i < run; ++i)
                data.push_back(char(r.next()));
        } else {
            std::string text;
            while (text.size() < run) {
                text += words[r.below(wordCount)];
                text += r.below(8) == 0 ? '\n' : ' ';
            }
            data.insert(data.end(), text.begin(), text.begin() + long(run));
        }
    }
}

bool writeFile(const std::string &path, const std::vector<char> &data, mode_t mode) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return fail("cannot make " + path);
    bool ok = write(fd, data.data(), data.size()) == ssize_t(data.size());
    if (close(fd) != 0) ok = false;
    return ok || fail("cannot write " + path);
}

// The files' sizes as a root has them: most spread evenly over the
// logarithm from 32 bytes to 16 KiB (scripts, settings, small programs), a
// few from 64 KiB to 512 KiB (libraries), then all scaled to the part's
// bytes.
std::vector<size_t> sizes(Random &r, const Plan &p) {
    std::vector<double> raw(p.files);
    double sum = 0;
    for (size_t i = 0; i < p.files; ++i) {
        double low = i < p.large ? 65536 : 32, span = i < p.large ? 8 : 512;
        raw[i] = low * std::exp(r.unit() * std::log(span));
        sum += raw[i];
    }
    std::vector<size_t> out;
    for (double s : raw)
        out.push_back(std::max<size_t>(1, size_t(s * double(p.bytes) / sum)));
    return out;
}

bool makePart(Random &r, const std::string &dir, const Plan &p) {
    Tree t{dir + "/" + p.name, {}, {}};
    if (mkdir(t.root.c_str(), 0755) != 0) return fail("cannot make " + t.root);
    for (const char *top : p.tops) {
        if (!makeFolder(t, top)) return false;
        t.folders.push_back(top);
    }
    // Each new folder goes below one made before: a few levels deep, wide
    // at the top.
    while (t.folders.size() < p.folders) {
        const std::string &parent = t.folders[r.below(t.folders.size())];
        std::string path =
            parent + "/" + words[r.below(wordCount)] + "_" + std::to_string(t.folders.size());
        if (!makeFolder(t, path)) return false;
        t.folders.push_back(path);
    }
    std::vector<char> data;
    std::vector<size_t> size = sizes(r, p);
    static const char *const endings[] = {"", ".so", ".conf", ".sh", ".txt", ".bin"};
    for (size_t i = 0; i < p.files; ++i) {
        // One draw a statement: the order of a sum's operands is the
        // compiler's, and the box's build must draw the same names.
        const char *ending = endings[r.below(6)];
        const std::string &folder = t.folders[r.below(t.folders.size())];
        std::string path =
            folder + "/" + words[r.below(wordCount)] + "-" + std::to_string(i) + ending;
        fill(r, data, size[i]);
        if (!writeFile(t.root + "/" + path, data, strcmp(ending, ".sh") == 0 ? 0755 : 0644))
            return false;
        t.files.push_back(path);
    }
    // Links as a root has them: to a neighbour by its name, or by a path
    // from the image's top.
    for (size_t i = 0; i < p.links; ++i) {
        const std::string &to = t.files[r.below(t.files.size())];
        std::string target = r.below(2) ? "/" + to : to.substr(to.rfind('/') + 1);
        std::string path = t.folders[r.below(t.folders.size())] + "/ln" + std::to_string(i);
        if (symlink(target.c_str(), (t.root + "/" + path).c_str()) != 0)
            return fail("cannot make " + path);
    }
    for (size_t i = 0; i < p.hardLinks; ++i) {
        const std::string &to = t.files[r.below(t.files.size())];
        std::string path = t.folders[r.below(t.folders.size())] + "/hl" + std::to_string(i);
        if (link((t.root + "/" + to).c_str(), (t.root + "/" + path).c_str()) != 0)
            return fail("cannot make " + path);
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: benchtree DIR\n");
        return 2;
    }
    if (mkdir(argv[1], 0755) != 0 && errno != EEXIST) {
        fail(std::string("cannot make ") + argv[1]);
        return 1;
    }
    // "share" is in both: the installer fills one folder from both parts.
    const Plan cramfs{"cramfs", {"etc", "var", "share"}, 80, 700, 0, 120, 0, 1580ULL << 10};
    const Plan squashfs{"squashfs",   {"bin", "lib", "usr", "share"}, 260, 2600, 13, 300, 24,
                        8000ULL << 10};
    Random r{20261213};
    return makePart(r, argv[1], cramfs) && makePart(r, argv[1], squashfs) ? 0 : 1;
}
