// What imgcheck tells of the programs a start runs: the ELF headers as the
// box's loader reads them, and each program of an unpacked image looked at
// as the box would run it.
#include "elfheaders.h"
#include "elfmaker.h"
#include "fd.h"
#include "sandbox.h"
#include "startprograms.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace {

class StartProgramsTest : public SandboxTest {};

using elfmaker::Program;

// Writes the bytes to a file and reads them back through an open descriptor, which is what
// readElfFacts takes.
bool facts(const std::string &bytes, ElfFacts &out) {
    sandbox::writeFile("/tmp/file", bytes);
    Fd fd(open("/tmp/file", O_RDONLY | O_CLOEXEC));
    return readElfFacts(fd.get(), out);
}

// A PowerPC program that needs a loader and two libraries.
Program dynamicPpc() {
    Program p;
    p.interpreter = "/lib/ld.so.1";
    p.needed = {"libc.so.6", "libm.so.6"};
    return p;
}

} // namespace

TEST_F(StartProgramsTest, HeadersTellTheCpuTheLoaderAndTheLibraries) {
    Program x86;
    x86.is64 = true;
    x86.big = false;
    // A 64-bit little-endian program for machine 62, which cpuName reports as x86-64.
    x86.machine = 62;
    x86.interpreter = "/lib64/ld-linux-x86-64.so.2";
    x86.needed = {"libc.so.6"};
    struct Case {
        const char *what;
        Program program;
        bool box;
        const char *cpu;
    } cases[] = {
        {"a static PowerPC program", Program(), true, "32-bit big-endian PowerPC"},
        {"a dynamic PowerPC program", dynamicPpc(), true, "32-bit big-endian PowerPC"},
        {"an x86-64 program", x86, false, "x86-64"},
    };
    for (const Case &c : cases) {
        ElfFacts f;
        ASSERT_TRUE(facts(elfmaker::bytes(c.program), f)) << c.what;
        EXPECT_EQ(forBoxCpu(f), c.box) << c.what;
        EXPECT_EQ(cpuName(f), c.cpu) << c.what;
        EXPECT_EQ(f.interpreter, c.program.interpreter) << c.what;
        EXPECT_EQ(f.needed, c.program.needed) << c.what;
    }
    // The default PowerPC program with only its byte order changed is not a program for the box.
    Program little;
    little.big = false;
    ElfFacts f;
    ASSERT_TRUE(facts(elfmaker::bytes(little), f));
    EXPECT_FALSE(forBoxCpu(f));
    EXPECT_EQ(cpuName(f), "32-bit little-endian PowerPC");
}

TEST_F(StartProgramsTest, ARealProgramReadsAsTheLinkerMadeIt) {
    // This test program itself: dynamically linked by the build's linker.
    ElfFacts f;
    // Reads this test binary itself.
    Fd fd(open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(readElfFacts(fd.get(), f));
    EXPECT_FALSE(f.interpreter.empty());
    EXPECT_NE(std::find(f.needed.begin(), f.needed.end(), "libc.so.6"), f.needed.end());
#if defined(__powerpc__) && !defined(__powerpc64__)
    EXPECT_TRUE(forBoxCpu(f));
#else
    EXPECT_FALSE(forBoxCpu(f));
#endif
}

TEST_F(StartProgramsTest, DamagedOrForeignHeadersAreNoProgramOfTheBox) {
    const std::string good = elfmaker::bytes(dynamicPpc());
    // cut keeps the first n bytes, and with overwrites bytes at an offset.
    auto cut = [&](size_t n) { return good.substr(0, n); };
    auto with = [&](size_t at, std::string bytes) {
        std::string s = good;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    struct Case {
        const char *what;
        std::string bytes;
        bool elf;
    } cases[] = {
        {"a text file", "#!/bin/sh\necho\n", false},
        {"the magic alone",
         "\x7f"
         "ELF",
         false},
        {"cut inside the program headers", cut(60), true},
        {"cut inside the library names", cut(good.size() - 40), true},
        {"65535 program headers", with(44, std::string("\xff\xff", 2)), true},
        {"program headers past the end", with(28, std::string("\x7f\xff\xff\xff", 4)), true},
        {"a program header smaller than one", with(42, std::string("\0\x08", 2)), true},
    };
    for (const Case &c : cases) {
        ElfFacts f;
        EXPECT_FALSE(facts(c.bytes, f)) << c.what;
        EXPECT_EQ(f.elf, c.elf) << c.what;
    }
}

TEST_F(StartProgramsTest, AProgramRunsWhenItsCpuLoaderAndLibrariesAreThere) {
    const std::string dynamic = elfmaker::bytes(dynamicPpc());
    Program lib;
    lib.needed = {"libgcc_s.so.1"};
    const std::string libc = elfmaker::bytes(lib), plain = elfmaker::bytes(Program());
    Program x86;
    x86.is64 = true;
    x86.big = false;
    x86.machine = 62;
    struct Case {
        const char *what;
        std::vector<std::pair<const char *, std::string>> files; // "->" makes a link
        std::vector<std::string> faults;
    } cases[] = {
        {"a static program", {{"bin/busybox", plain}, {"bin/sh", "->busybox"}}, {}},
        {"its loader and libraries in /lib and /usr/lib",
         {{"bin/sh", dynamic},
          {"lib/ld.so.1", plain},
          {"lib/libc.so.6", libc},
          {"usr/lib/libm.so.6", plain},
          {"usr/lib/libgcc_s.so.1", plain}},
         {}},
        {"a link out of the image leads back into it",
         {{"bin/sh", "->../../../bin/busybox"}, {"bin/busybox", plain}},
         {}},
        {"a program for the PC",
         {{"bin/sh", elfmaker::bytes(x86)}},
         {"/bin/sh is built for x86-64, not for the box's 32-bit big-endian PowerPC: the box "
          "cannot run it"}},
        {"without its libraries",
         {{"bin/sh", dynamic}, {"lib/ld.so.1", plain}},
         {"/bin/sh needs the library libc.so.6, which the image holds in neither /lib nor "
          "/usr/lib",
          "/bin/sh needs the library libm.so.6, which the image holds in neither /lib nor "
          "/usr/lib"}},
        {"without its loader",
         {{"bin/sh", dynamic}, {"lib/libc.so.6", plain}, {"lib/libm.so.6", plain}},
         {"/bin/sh needs its loader /lib/ld.so.1, which the image lacks (a static program "
          "needs none)"}},
        {"a library's own library missing",
         {{"bin/sh", dynamic},
          {"lib/ld.so.1", plain},
          {"lib/libc.so.6", libc},
          {"lib/libm.so.6", plain}},
         {"/lib/libc.so.6 needs the library libgcc_s.so.1, which the image holds in neither "
          "/lib nor /usr/lib"}},
        {"a library for the PC",
         {{"bin/sh", dynamic},
          {"lib/ld.so.1", plain},
          {"lib/libc.so.6", elfmaker::bytes(x86)},
          {"lib/libm.so.6", plain}},
         {"/lib/libc.so.6 is built for x86-64, not for the box's 32-bit big-endian PowerPC: the "
          "box cannot run it"}},
        {"a script for a shell the image lacks",
         {{"bin/sh", "#!/bin/bash -e\nexit 0\n"}},
         {"/bin/sh is a script for /bin/bash, which the image lacks"}},
        {"neither program nor script",
         {{"bin/sh", "plain words\n"}},
         {"/bin/sh is neither a program nor a script starting with \"#!\": the box cannot run "
          "it"}},
    };
    for (const Case &c : cases) {
        sandbox::makeDirs("/tmp/img");
        for (const auto &f : c.files) {
            const std::string path = std::string("/tmp/img/") + f.first;
            // A value starting with -> makes a symbolic link to the rest of the value. The folder
            // is made first because symlink does not create it.
            if (f.second.compare(0, 2, "->") == 0) {
                sandbox::makeDirs(path.substr(0, path.rfind('/')));
                ASSERT_EQ(symlink(f.second.c_str() + 2, path.c_str()), 0) << c.what;
            } else {
                sandbox::writeFile(path, f.second, 0755);
            }
        }
        // The check treats this descriptor as the image's root and takes the program's path as it
        // would be on the box.
        Fd root(open("/tmp/img", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        std::vector<std::string> faults;
        checkStartProgram(root.get(), "/bin/sh", faults);
        EXPECT_EQ(faults, c.faults) << c.what;
        // Wiping after each case keeps its files out of the next case.
        sandbox::wipe();
    }
}
