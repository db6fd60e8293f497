// The German catalogue covers every text the host and the plug-ins mark for
// translation: the marked texts as xgettext finds them in the sources, held
// against the catalogue by msgcmp.
#include "sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace {

class TranslationTest : public SandboxTest {};

// Runs the program with its output in `output`; its exit status, or -1 when
// it cannot be started.
int run(const std::vector<std::string> &args, std::string &output) {
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/tmp/run.out", O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    output = sandbox::readFile("/tmp/run.out");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The C++ files of a source folder, sorted.
std::vector<std::string> sources(const std::string &folder) {
    std::vector<std::string> found;
    std::string dir = sandbox::sourceDir() + "/" + folder;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".cpp") == 0)
                found.push_back(dir + "/" + name);
        }
        closedir(d);
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The marks: the plug-in's _(), the host's tr() and N_() for texts in tables.
std::string markedTexts() {
    std::vector<std::string> args = {
        "xgettext", "--from-code=UTF-8", "--language=C++", "-k_", "-ktr", "-kN_",
        "-o",       "/tmp/marked.pot"};
    for (const char *folder : {"plugin", "host/toolkit", "host/guihost", "host/testplugin"})
        for (const std::string &f : sources(folder))
            args.push_back(f);
    // The installation's results in plain words, which the plug-in shows.
    args.push_back(sandbox::sourceDir() + "/core/addresults.cpp");
    std::string out;
    if (run(args, out) != 0) return "";
    return sandbox::readFile("/tmp/marked.pot");
}

} // namespace

TEST_F(TranslationTest, EveryMarkedTextHasAGermanEntry) {
    std::string out;
    if (run({"msgcmp", "--version"}, out) != 0 || run({"xgettext", "--version"}, out) != 0)
        GTEST_SKIP() << "gettext's tools are missing";
    std::string marked = markedTexts();
    // The marks are found: the plug-in's, the host's and its tables'.
    for (const char *text : {"msgid \"Add Image\"", "msgid \"Install Image?\"",
                             "msgid \"Plug-ins\"", "msgid \"Yes\"", "msgid \"Colour:\""})
        EXPECT_NE(marked.find(text), std::string::npos) << text << " not among\n" << marked;

    std::string catalogue = sandbox::sourceDir() + "/host/locale/de.po";
    EXPECT_EQ(run({"msgcmp", catalogue, "/tmp/marked.pot"}, out), 0)
        << "marked texts without a German entry:\n"
        << out;

    // The comparison sees a text that lacks its entry.
    std::string po = sandbox::readFile(catalogue);
    size_t at = po.find("msgid \"Save\"\nmsgstr \"Speichern\"\n");
    ASSERT_NE(at, std::string::npos);
    sandbox::writeFile("/tmp/short.po",
                       po.erase(at, strlen("msgid \"Save\"\nmsgstr \"Speichern\"\n")));
    EXPECT_NE(run({"msgcmp", "/tmp/short.po", "/tmp/marked.pot"}, out), 0);
    EXPECT_NE(out.find("used but not defined"), std::string::npos) << out;
}
