/*
 * Checks one start program as the box would run it and appends one sentence per reason it cannot.
 * A Checker opens each path inside the image's root and reads its ELF facts. A script sends it
 * back through program with its "#!" interpreter. A binary has its CPU and loader checked, then
 * each library it names, and theirs, depth first. The set of library names already seen lasts for
 * one checkStartProgram call, so a library named twice, or in a cycle, is checked once.
 */
#include "startprograms.h"

#include "elfheaders.h"
#include "fd.h"
#include "resolvepath.h"

#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace {

// Scripts whose interpreter is a script in turn, and libraries looked at
// for one program: far more than a real image's start takes.
const int scriptDepthMost = 4;
const size_t librariesMost = 128;

// Returns an invalid Fd when the path does not resolve inside the root; every caller takes that as
// the file being absent.
Fd openInRoot(int root, const std::string &path) {
    PathEntry entry;
    if (resolvePath(root, path, ResolveRules(), entry) != 0) return Fd();
    // Never waited on: the image may hold a named pipe under the name.
    return Fd(openat(entry.dir.get(), entry.name.c_str(),
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

// The "#!" line's interpreter, or "" when the file starts otherwise.
std::string interpreterOf(int fd) {
    char line[256];
    // Only the first 256 bytes are read, so a longer first line is cut where the read ends. For
    // "#! /bin/sh -e\n" the text is " /bin/sh -e\n", from is 1, to is 8, and the result is
    // "/bin/sh".
    ssize_t n = pread(fd, line, sizeof line, 0);
    if (n < 2 || line[0] != '#' || line[1] != '!') return "";
    std::string text(line + 2, size_t(n - 2));
    size_t from = text.find_first_not_of(" \t");
    if (from == std::string::npos) return "";
    size_t to = text.find_first_of(" \t\n", from);
    return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

class Checker {
  public:
    Checker(int root, std::vector<std::string> &faults) : root(root), faults(faults) {}

    // depth counts interpreters followed so far. A chain of four scripts ending in a program
    // passes, while a fifth script arrives at depth 4 and is reported.
    void program(const std::string &path, int depth) {
        Fd fd = openInRoot(root, path);
        if (!fd.valid()) return fault(path + " cannot be opened in the image");
        ElfFacts facts;
        if (readElfFacts(fd.get(), facts)) return binary(path, facts);
        // A false result with facts.elf set means the file began as ELF but its headers could not
        // be read, so it is not tried as a script.
        if (facts.elf) return fault(path + " has damaged ELF headers: the box cannot load it");
        const std::string interpreter = interpreterOf(fd.get());
        if (interpreter.empty())
            return fault(path + " is neither a program nor a script starting with \"#!\": the "
                                "box cannot run it");
        if (depth >= scriptDepthMost)
            return fault(path + " is run through too many scripts' interpreters");
        Fd found = openInRoot(root, interpreter);
        if (!found.valid())
            return fault(path + " is a script for " + interpreter + ", which the image lacks");
        program(interpreter, depth + 1);
    }

  private:
    int root;
    std::vector<std::string> &faults;
    std::set<std::string> looked; // libraries, by the name a program gave

    void fault(const std::string &text) { faults.push_back(text); }

    bool forTheBox(const std::string &path, const ElfFacts &facts) {
        if (forBoxCpu(facts)) return true;
        fault(path + " is built for " + cpuName(facts) +
              ", not for the box's 32-bit big-endian PowerPC: the box cannot run it");
        return false;
    }

    void binary(const std::string &path, const ElfFacts &facts) {
        if (!forTheBox(path, facts)) return;
        // An empty interpreter means no PT_INTERP, so no loader is looked for. Libraries are
        // checked even when the loader is missing or wrong, so one run reports both.
        if (!facts.interpreter.empty()) {
            Fd loader = openInRoot(root, facts.interpreter);
            ElfFacts loaderFacts;
            if (!loader.valid())
                fault(path + " needs its loader " + facts.interpreter +
                      ", which the image lacks (a static program needs none)");
            else if (!readElfFacts(loader.get(), loaderFacts))
                fault(path + " needs its loader " + facts.interpreter +
                      ", which is no program the box can load");
            else
                forTheBox(facts.interpreter, loaderFacts);
        }
        for (const std::string &name : facts.needed)
            library(path, name);
    }

    // Where the box's loader finds a library a program names: a name with
    // a "/" as that path, any other in /lib, then /usr/lib.
    void library(const std::string &user, const std::string &name) {
        // The name is recorded before the lookup, so a missing or wrong library is reported once
        // however many users need it.
        if (!looked.insert(name).second) return;
        // Past 128 recorded names, each further new name adds this fault instead of being looked
        // up.
        if (looked.size() > librariesMost)
            return fault(user + " needs more libraries than any real program");
        std::string path;
        Fd fd;
        if (name.find('/') != std::string::npos) {
            path = name;
            fd = openInRoot(root, path);
        } else {
            for (const char *dir : {"/lib/", "/usr/lib/"}) {
                path = dir + name;
                fd = openInRoot(root, path);
                if (fd.valid()) break;
            }
        }
        if (!fd.valid())
            return fault(user + " needs the library " + name +
                         ", which the image holds in neither /lib nor /usr/lib");
        ElfFacts facts;
        if (!readElfFacts(fd.get(), facts))
            return fault(user + " needs the library " + name + ", and " + path +
                         " is no library the box can load");
        if (!forTheBox(path, facts)) return;
        for (const std::string &next : facts.needed)
            library(path, next);
    }
};

} // namespace

void checkStartProgram(int root, const std::string &path, std::vector<std::string> &faults) {
    Checker(root, faults).program(path, 0);
}
