// Plug-ins loaded as the box loads them: our test plug-in's window as a
// golden tree dump, its keys and boxes, and files that are no plug-in.
#include "hostfixture.h"

#include "eplugin.h"

#include <cstdio>

namespace {

std::string golden(const char *name) {
    return sandbox::readFile(sandbox::sourceDir() + "/tests/host/golden/" + name);
}

} // namespace

TEST_F(HostTest, TestPluginWindowMatchesItsGoldenTree) {
    host->startPlugin(plugin("testplugin.so"));
    ASSERT_TRUE(host->waitIdle());
    ASSERT_EQ("", std::string(host->loadError()));
    // Move to the text field, type a name, step the number, tick the box.
    keys({"right", "down", "ok"});
    host->type("Box1");
    keys({"down"}); // still editing: the focus stays
    std::string tree = host->dump();
    // To renew the golden file after a deliberate change of the window:
    // HOST_GOLDEN_WRITE=1 host_tests --gtest_filter=*Golden*
    if (getenv("HOST_GOLDEN_WRITE"))
        sandbox::writeFile(sandbox::sourceDir() + "/tests/host/golden/testplugin.tree", tree);
    EXPECT_EQ(golden("testplugin.tree"), tree);
    keys({"ok", "down", "right", "down", "ok", "exit"});
    host->press("exit");
    EXPECT_EQ(-1, host->wait()) << "the window is cancelled";
}

TEST_F(HostTest, TestPluginAsksAndReportsTheAnswer) {
    host->startPlugin(plugin("testplugin.so"));
    ASSERT_TRUE(host->waitIdle());
    keys({"down", "down", "down", "down", "ok"}); // "save": the confirmation box
    ASSERT_NE(nullptr, host->find("confirm"));
    EXPECT_EQ("confirm", std::string(host->active()->getName()));
    keys({"ok"}); // default No
    EXPECT_EQ("Answer: 8", std::string(host->find("answer")->getText()));
    keys({"ok", "left", "ok"}); // Yes closes the plug-in's window with 0
    EXPECT_EQ(0, host->wait());
    EXPECT_EQ(-1, host->quitCode());
}

TEST_F(HostTest, TestPluginQuitsTheHostWithTwo) {
    host->startPlugin(plugin("testplugin.so"));
    ASSERT_TRUE(host->waitIdle());
    keys({"up", "ok"}); // up from the first widget wraps to "quit", the last
    host->wait();
    EXPECT_EQ(2, host->quitCode());
}

TEST_F(HostTest, FilesThatAreNoPluginAreRefusedWithTheirNameAndReason) {
    sandbox::writeFile("/tmp/text.so", std::string(256, 'x'));
    const struct {
        std::string path;
        const char *reason;
    } cases[] = {
        {"/tmp/text.so", "invalid ELF header"},
        {plugin("noentry.so"), "plugin_exec"},
        {"/tmp/missing.so", "No such file"},
    };
    for (const auto &c : cases) {
        int result = 12345;
        eString error;
        EXPECT_EQ(-1, ePlugins::run(c.path.c_str(), &result, error)) << c.path;
        EXPECT_EQ(12345, result);
        EXPECT_NE(std::string::npos, error.find(c.path)) << error;
        EXPECT_NE(std::string::npos, error.find(c.reason)) << error;
        EXPECT_EQ(error.find(c.path), error.rfind(c.path)) << "the file named once: " << error;
    }
}

TEST_F(HostTest, PluginListShowsAMessageBoxForABrokenPluginAndStaysUp) {
    sandbox::makeDirs("/var/tuxbox/plugins");
    sandbox::writeFile("/var/tuxbox/plugins/broken.so", "garbage");
    sandbox::writeFile("/var/tuxbox/plugins/readme.txt", "not listed");
    host->start([] {
        ePlugins::showList("/var/tuxbox/plugins");
        return 0;
    });
    ASSERT_TRUE(host->waitIdle());
    eWidget *list = host->find("plugins");
    ASSERT_NE(nullptr, list);
    EXPECT_NE(std::string::npos, host->dump().find("entries=1 current=0"));
    keys({"ok"});
    eWidget *box = host->find("pluginerror");
    ASSERT_NE(nullptr, box);
    EXPECT_NE(std::string::npos,
              box->search("text")->getText().find("/var/tuxbox/plugins/broken.so"));
    keys({"ok"});
    EXPECT_EQ(0, host->wait()) << "the list closes after the attempt, the host goes on";
}

TEST_F(HostTest, PluginListListsSharedObjectsByName) {
    sandbox::makeDirs("/plugins");
    for (const char *f : {"b.so", "a.so", "c.txt", "so"})
        sandbox::writeFile(std::string("/plugins/") + f, "");
    std::vector<eString> found = ePlugins::list("/plugins");
    EXPECT_EQ((std::vector<eString>{"/plugins/a.so", "/plugins/b.so"}), found);
    EXPECT_TRUE(ePlugins::list("/nowhere").empty());
}

TEST_F(HostTest, PluginListNamesAPluginAsItNamesItselfElseByItsFile) {
    sandbox::writeFile("/tmp/broken.so", "garbage");
    EXPECT_EQ("testplugin.so", std::string(ePlugins::displayName(plugin("testplugin.so").c_str())))
        << "it exports no name";
    EXPECT_EQ("broken.so", std::string(ePlugins::displayName("/tmp/broken.so")));
    EXPECT_EQ("gone.so", std::string(ePlugins::displayName("/tmp/gone.so")));
}
