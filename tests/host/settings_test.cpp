// The host's settings file, its skin and its message catalogue.
#include "hostfixture.h"

#include "econfig.h"
#include "eskin.h"

#include <cstdlib>
#include <libintl.h>

TEST_F(HostTest, SettingsKeepTheirTypeThroughTheFile) {
    const char *path = "/var/tuxbox/config/guihost.conf";
    sandbox::makeDirs("/var/tuxbox/config");
    eConfig *c = eConfig::getInstance();
    // Its result is not checked. `flush` takes no path, so the file it writes is the one loaded
    // here.
    c->load(path);
    c->setKey("/elitedvb/video/colorformat", 3);
    // 4000000000 is beyond the range of `int`, so it survives the file only as an unsigned value.
    c->setKey("/u", 4000000000u);
    c->setKey("/d", 0.25);
    c->setKey("/s", eString("text with = and spaces"));
    c->setKey("/bad=key", 1);             // refused: the file could not tell key from value
    c->setKey("/multi", eString("a\nb")); // refused: one line per setting
    // Flushing and then reloading makes every read below come from the file rather than from
    // memory.
    ASSERT_EQ(0, c->flush());
    ASSERT_EQ(0, c->load(path));

    int i = 0;
    unsigned u = 0;
    double d = 0;
    eString s;
    EXPECT_EQ(0, c->getKey("/elitedvb/video/colorformat", i));
    EXPECT_EQ(3, i);
    EXPECT_EQ(0, c->getKey("/u", u));
    EXPECT_EQ(4000000000u, u);
    EXPECT_EQ(0, c->getKey("/d", d));
    EXPECT_EQ(0.25, d);
    EXPECT_EQ(0, c->getKey("/s", s));
    EXPECT_EQ("text with = and spaces", s);
    char *copy = nullptr;
    // The `char *` overload hands back a copy that the caller must release with `free`.
    EXPECT_EQ(0, c->getKey("/s", copy));
    EXPECT_STREQ("text with = and spaces", copy);
    free(copy);

    EXPECT_EQ(0, c->getKey("/elitedvb/video/colorformat", u))
        << "whole numbers read as either kind";
    EXPECT_EQ(3u, u);
    // A known value lets the failed reads below be seen to leave `i` unchanged.
    i = 77;
    EXPECT_EQ(-1, c->getKey("/s", i)) << "a text is not an int";
    EXPECT_EQ(-1, c->getKey("/missing", i));
    // Both refused keys are absent after the reload, so reading them fails.
    EXPECT_EQ(-1, c->getKey("/bad=key", i));
    EXPECT_EQ(-1, c->getKey("/multi", s));
    EXPECT_EQ(77, i) << "a failed read leaves the value alone";
    EXPECT_EQ(-1, c->load("/nowhere/guihost.conf"));
    // After a failed load, the settings read before are no longer there.
    EXPECT_EQ(-1, c->getKey("/elitedvb/video/colorformat", i)) << "an unreadable file is empty";
}

TEST_F(HostTest, SkinValuesPicturesAndTheirDefaults) {
    sandbox::makeDirs("/skin/pics");
    // The file mixes good lines with a short colour, an image whose file does not exist and a line
    // of no known kind. The load still succeeds, and only the good entries are used.
    sandbox::writeFile("/skin/test.skin", "# comment\n"
                                          "value fontsize=24\n"
                                          "color text=#102030\n"
                                          "color broken=#12\n"
                                          "image listbox.separator=pics/sep.png\n"
                                          "image missing=nothing.png\n"
                                          "deco eButton=3,#FFFFFF\n"
                                          "nonsense line\n");
    // Image paths are resolved against the skin file's folder, so "pics/sep.png" is taken from
    // /skin/pics.
    sandbox::writeFile("/skin/pics/sep.png",
                       sandbox::readFile(sandbox::sourceDir() + "/host/skin/separator.png"));
    eSkin skin;
    ASSERT_EQ(0, skin.load("/skin/test.skin"));
    EXPECT_EQ(24, skin.queryValue("fontsize", 20));
    // The default is returned only for a name the file does not define.
    EXPECT_EQ(20, skin.queryValue("other", 20));
    EXPECT_EQ(gRGB(0x10, 0x20, 0x30), skin.queryColor("text", gRGB()));
    // "#12" is not a full colour, so the given default is returned.
    EXPECT_EQ(gRGB(1, 2, 3), skin.queryColor("broken", gRGB(1, 2, 3)));
    gPixmap *sep = skin.queryImage("listbox.separator");
    ASSERT_NE(nullptr, sep);
    EXPECT_EQ(eSize(260, 8), sep->getSize());
    EXPECT_EQ(sep, skin.queryImage("listbox.separator")) << "loaded once, owned by the skin";
    EXPECT_EQ(nullptr, skin.queryImage("missing"));
    EXPECT_EQ(nullptr, skin.queryImage("never.named"));
    ASSERT_NE(nullptr, skin.queryDeco("eButton"));
    EXPECT_EQ(3, skin.queryDeco("eButton")->border);
    EXPECT_EQ(nullptr, skin.queryDeco("eLabel"));

    // The active skin is not the one loaded here; with no skin file of its own, it answers with
    // the default.
    EXPECT_EQ(20, eSkin::getActive()->queryValue("fontsize", 20)) << "no skin file: defaults";
    eSkin none;
    EXPECT_EQ(-1, none.load("/skin/none.skin"));
}

TEST_F(HostTest, TranslatedTextsComeFromTheCatalogueOfTheConfiguredLanguage) {
    std::string mo = sandbox::binaryDir() + "/share/locale/de/LC_MESSAGES/guihost.mo";
    if (!sandbox::exists(mo)) GTEST_SKIP() << "no message catalogue built (msgfmt missing)";
    sandbox::makeDirs("/share/locale/de/LC_MESSAGES");
    sandbox::writeFile("/share/locale/de/LC_MESSAGES/guihost.mo", sandbox::readFile(mo));
    sandbox::makeDirs("/var/tuxbox/config");
    // The language reaches the host only through the settings file it is given, which is why the
    // host is rebuilt with that file.
    sandbox::writeFile("/var/tuxbox/config/guihost.conf", "s:/elitedvb/language=de\n");
    host.reset();
    host = std::make_unique<headless::Host>(nullptr, "/var/tuxbox/config/guihost.conf");
    EXPECT_STREQ("Speichern", dcgettext(nullptr, "Save", LC_MESSAGES));
    // A text without an entry comes back unchanged.
    EXPECT_STREQ("Not in the catalogue", dcgettext(nullptr, "Not in the catalogue", LC_MESSAGES));
}
