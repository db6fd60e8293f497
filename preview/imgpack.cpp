// imgpack: makes an image file (".IMG") for the box from two folders, with
// Debian's mkfs.cramfs and mksquashfs: the cramfs part padded to its room,
// the squashfs part right after it.
//   imgpack [--little-endian] [--comp gzip|xz|lzo|lz4|zstd] CRAMFS_DIR SQUASHFS_DIR OUT.IMG
// By default the file is what every box takes: the cramfs part big-endian,
// as the box's kernel reads it, and the squashfs part packed with gzip,
// which every firmware unpacks. --little-endian and another --comp are for
// other uses and say what they cost. Exit status 0; 1 when a tool is
// missing or fails, a part is too big for its room or OUT.IMG cannot be
// written (it is then as it was); 2 for a wrong command line.
#include "addresults.h"
#include "atomicfile.h"
#include "bmimages.h"
#include "decompress.h"
#include "imagefile.h"
#include "imagelayout.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

int usage() {
    fprintf(stderr, "usage: imgpack [--little-endian] [--comp gzip|xz|lzo|lz4|zstd] CRAMFS_DIR "
                    "SQUASHFS_DIR OUT.IMG\n");
    return 2;
}

struct Options {
    bool big = true;
    std::string comp = "gzip";
};

// The superblock's number (decompress.h) of a compressor mksquashfs takes
// by `name`, or 0 for one the box's unpack does not know.
int compressorOf(const std::string &name) {
    return compressorByPackName(name.c_str());
}

// The tool's path: found in PATH, or where Debian keeps it for root
// (mkfs.cramfs lies in /sbin, which a user's PATH lacks). "" when missing.
std::string findTool(const std::string &name) {
    const char *path = getenv("PATH");
    std::string dirs = std::string(path ? path : "") + ":/usr/sbin:/sbin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        start = end + 1;
        if (dir.empty()) continue;
        std::string candidate = dir + "/" + name;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

// Runs the tool with these arguments, no shell in between; its own output
// is dropped, its messages go to our standard error.
bool run(const std::vector<std::string> &argv) {
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDOUT_FILENO);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    fprintf(stderr, "imgpack: %s failed (%s %d)\n", argv[0].c_str(),
            WIFEXITED(status) ? "exit status" : "signal",
            WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    return false;
}

bool isFolder(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The whole file, or false.
bool readFile(const std::string &path, std::string &bytes) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    bytes.clear();
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

// Whether the part fits its room; says by how much it does not.
bool fits(const char *part, const char *folder, long long bytes, long long room) {
    if (bytes <= room) return true;
    fprintf(
        stderr,
        "imgpack: the %s part (from %s) is %s bytes, %s bytes too big for its room of %s bytes\n",
        part, folder, groupedNumber(bytes).c_str(), groupedNumber(bytes - room).c_str(),
        groupedNumber(room).c_str());
    return false;
}

// Folders given the other way round show as a start-up part far too big:
// the first folder is the small one. Said when the other way would fit.
void swappedHint(const char *cramfsDir, const char *squashfsDir, long long cramfsBytes,
                 long long squashfsBytes) {
    if (cramfsBytes <= imagefile::cramfsSize || squashfsBytes > imagefile::cramfsSize) return;
    fprintf(stderr,
            "imgpack: the folders look swapped: the first (%s) becomes the small start-up part "
            "(cramfs), the second (%s) the programs part (squashfs); give the small folder "
            "first: imgpack %s %s OUT.IMG\n",
            cramfsDir, squashfsDir, squashfsDir, cramfsDir);
}

int pack(const Options &o, const char *cramfsDir, const char *squashfsDir, const char *out,
         const std::string &work) {
    std::string mkcramfs = findTool("mkfs.cramfs"), mksquashfs = findTool("mksquashfs");
    if (mkcramfs.empty() || mksquashfs.empty()) {
        fprintf(stderr, "imgpack: %s not found in PATH, /usr/sbin or /sbin (Debian: %s)\n",
                mkcramfs.empty() ? "mkfs.cramfs" : "mksquashfs",
                mkcramfs.empty() ? "util-linux" : "squashfs-tools");
        return 1;
    }
    std::string cramfsPart = work + "/cramfs.img", squashfsPart = work + "/squashfs.img";
    if (!run({mkcramfs, "-N", o.big ? "big" : "little", cramfsDir, cramfsPart})) return 1;
    // Owned by root, as the box's own files are.
    if (!run({mksquashfs, squashfsDir, squashfsPart, "-noappend", "-all-root", "-comp", o.comp,
              "-quiet", "-no-progress"}))
        return 1;

    std::string cramfs, squashfs;
    if (!readFile(cramfsPart, cramfs) || !readFile(squashfsPart, squashfs)) {
        fprintf(stderr, "imgpack: cannot read the parts the tools made\n");
        return 1;
    }
    using namespace imagefile;
    bool ok = fits("cramfs", cramfsDir, cramfs.size(), cramfsSize);
    ok = fits("squashfs", squashfsDir, squashfs.size(), squashfsSize) && ok;
    if (!ok) {
        swappedHint(cramfsDir, squashfsDir, (long long)cramfs.size(), (long long)squashfs.size());
        return 1;
    }

    // The squashfs part starts at its fixed place, whatever the cramfs
    // part's own size: the box cuts the file there.
    long long cramfsBytes = (long long)cramfs.size();
    cramfs.resize(size_t(cramfsSize), '\0');
    if (replaceFile(out, cramfs + squashfs, 0644) != 0) {
        fprintf(stderr, "imgpack: cannot write %s: %s\n", out, strerror(errno));
        return 1;
    }
    printf("imgpack: %s: cramfs part %s of %s bytes (%s-endian), squashfs part %s of %s bytes "
           "(%s)\n",
           out, groupedNumber(cramfsBytes).c_str(), groupedNumber(cramfsSize).c_str(),
           o.big ? "big" : "little", groupedNumber((long long)squashfs.size()).c_str(),
           groupedNumber(squashfsSize).c_str(), o.comp.c_str());
    if (!o.big)
        fprintf(stderr, "imgpack: warning: the cramfs part is little-endian: the installer "
                        "unpacks it, but the box's kernel reads only big-endian cramfs\n");
    if (const char *library = compressorLibrary(compressorOf(o.comp)))
        fprintf(stderr,
                "imgpack: warning: packed with %s: the box installs it only where its firmware "
                "has %s (else %s); gzip needs nothing more\n",
                o.comp.c_str(), library, addResultCode(bmimages::addNoDecompressor).c_str());
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    Options options;
    std::vector<const char *> args;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--little-endian") == 0)
            options.big = false;
        else if (strcmp(argv[i], "--big-endian") == 0) // the default, kept for old scripts
            options.big = true;
        else if (strcmp(argv[i], "--comp") == 0 && i + 1 < argc && compressorOf(argv[i + 1]))
            options.comp = argv[++i];
        else if (strncmp(argv[i], "--", 2) == 0)
            return usage();
        else
            args.push_back(argv[i]);
    }
    if (args.size() != 3) return usage();
    for (int i = 0; i < 2; ++i)
        if (!isFolder(args[i])) {
            fprintf(stderr, "imgpack: %s is not a folder\n", args[i]);
            return 1;
        }
    const char *tmp = getenv("TMPDIR");
    std::string work = std::string(tmp && *tmp ? tmp : "/tmp") + "/imgpack.XXXXXX";
    if (!mkdtemp(&work[0])) {
        fprintf(stderr, "imgpack: cannot make a private folder: %s\n", strerror(errno));
        return 1;
    }
    int result = pack(options, args[0], args[1], args[2], work);
    unlink((work + "/cramfs.img").c_str());
    unlink((work + "/squashfs.img").c_str());
    rmdir(work.c_str());
    return result;
}
