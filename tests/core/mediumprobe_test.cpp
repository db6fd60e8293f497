// Asking the medium what it holds: each kind the image holds is tried once
// and read back, nothing else is tried, and the folder is left as it was
// whatever the answer. The refusals are those of a FAT medium, made by a
// filter on the calls in a child process (this machine's kernel may lack
// FAT; the plug-in's tests and the kernel box use a real one).
#include "mediumprobe.h"
#include "refusecalls.h"
#include "sandbox.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class MediumProbeTest : public SandboxTest {};

struct Probed {
    bool ran = false; // false: the filter cannot be set here
    int result = 0;
    std::string lacking;
};

// probeMedium on `dir` in a child whose calls answer as `answers` say.
Probed probeIn(const std::string &dir, const MediumNeeds &needs,
               const std::vector<refusecalls::Answer> &answers) {
    int report[2];
    if (pipe(report) != 0) return {};
    pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || !refusecalls::install(answers)) _exit(100);
        std::string lacking;
        int result = probeMedium(fd, needs, lacking);
        (void)!write(report[1], lacking.data(), lacking.size());
        _exit(result + 10);
    }
    close(report[1]);
    Probed p;
    char buf[256];
    ssize_t n;
    while ((n = read(report[0], buf, sizeof buf)) > 0)
        p.lacking.append(buf, size_t(n));
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    p.ran = WIFEXITED(status) && WEXITSTATUS(status) != 100;
    p.result = WEXITSTATUS(status) - 10;
    return p;
}

std::vector<std::string> names(const std::string &dir) {
    std::vector<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

} // namespace

TEST_F(MediumProbeTest, EachKindTheImageHoldsIsTriedAndNothingStaysBehind) {
    const std::string dir = "/var/mnt/usb/work";
    MediumNeeds all;
    all.types = {S_IFLNK, S_IFCHR, S_IFBLK, S_IFIFO, S_IFSOCK};
    all.fileModes = {0644, 0755, 04755};
    all.folderModes = {0755, 01777};
    all.owners = {{0, 0}, {1000, 100}};
    MediumNeeds otherOwner;
    otherOwner.owners = {{0, 0}, {1000, 100}};
    MediumNeeds modesOnly;
    modesOnly.fileModes = {0644};
    MediumNeeds pipeOnly, linksAndModes;
    pipeOnly.types = {S_IFIFO};
    linksAndModes.types = {S_IFLNK};
    linksAndModes.fileModes = {0755};
    // FAT: no links, no nodes, and a chmod it cannot hold refused, or taken
    // without a word when mounted "quiet".
    const std::vector<refusecalls::Answer> fat = {
        {SYS_symlinkat, EPERM}, {SYS_mknodat, EPERM}, {SYS_fchmod, EPERM}};
    const std::vector<refusecalls::Answer> quietFat = {{SYS_fchmod, 0}};
    struct Case {
        const char *what;
        MediumNeeds needs;
        std::vector<refusecalls::Answer> answers;
        int expected;
        const char *lacking;
    } cases[] = {
        {"a Linux file system holds all", all, {}, probeHeld, ""},
        {"FAT holds no links", linksAndModes, fat, probeLacks, "symbolic links"},
        {"nor pipes (the first kind tried)", all, fat, probeLacks, "named pipes"},
        {"FAT holds no named pipes", pipeOnly, fat, probeLacks, "named pipes"},
        {"FAT refuses the mode", modesOnly, fat, probeLacks, "the file mode 0644"},
        {"a quiet FAT drops the mode", modesOnly, quietFat, probeLacks, "the file mode 0644"},
        {"an image of nothing special asks nothing", MediumNeeds(), fat, probeHeld, ""},
        {"FAT refuses another owner", otherOwner, {{SYS_fchown, EPERM}}, probeLacks,
         "the owners of files"},
        {"a quiet FAT drops it", otherOwner, {{SYS_fchown, 0}}, probeLacks, "the owners of files"},
        {"a full medium is no missing kind", pipeOnly, {{SYS_mknodat, ENOSPC}}, probeFailed, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sandbox::makeDirs(dir);
        sandbox::writeFile(dir + "/cramfs.img", "kept");
        Probed p = probeIn(dir, c.needs, c.answers);
        if (!p.ran) GTEST_SKIP() << "a filter on system calls cannot be set here";
        EXPECT_EQ(p.result, c.expected);
        EXPECT_EQ(p.lacking, c.lacking);
        EXPECT_EQ(names(dir), std::vector<std::string>{"cramfs.img"});
    }
}

TEST_F(MediumProbeTest, TheNeedsAreWhatTheEntriesHold) {
    EntryTraits traits;
    traits.modes = {S_IFDIR | 0755, S_IFLNK | 0777, S_IFREG | 04755, S_IFCHR | 0666,
                    S_IFDIR | 01777, S_IFREG | 0755};
    traits.owners = {{0, 0}, {1000, 100}};
    MediumNeeds needs;
    needs.add(traits);
    EXPECT_EQ(needs.types, (std::set<unsigned>{S_IFLNK, S_IFCHR}));
    EXPECT_EQ(needs.fileModes, (std::set<unsigned>{0755, 04755}));
    EXPECT_EQ(needs.folderModes, (std::set<unsigned>{0755, 01777}));
    EXPECT_EQ(needs.owners, traits.owners);
}
