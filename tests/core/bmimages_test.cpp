// The image catalogue as the boot menu and the plug-in see it.
#include "bmimages.h"
#include "sandbox.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::vector<std::string> names(const bmimages &list) {
    std::vector<std::string> out;
    for (const eImage &i : list.images)
        out.push_back(i.name + "|" + i.location);
    return out;
}

// Loads into `list` the catalogue of a stick whose "fwpro" holds these
// folders; what load returned.
int loadAmong(bmimages &list, std::initializer_list<const char *> fwproFolders) {
    for (const char *dir : fwproFolders)
        sandbox::makeDirs(std::string("/var/mnt/usb/fwpro/") + dir);
    return list.load("/var/mnt/usb", true);
}

class CatalogueTest : public SandboxTest {};

} // namespace

TEST_F(CatalogueTest, NoMediumGivesTheFlashEntryAlone) {
    bmimages list;
    EXPECT_EQ(list.load("/var/mnt/usb", true), 1);
    EXPECT_EQ(names(list), (std::vector<std::string>{"Flash-Image|"}));
}

TEST_F(CatalogueTest, ListsImageThenFwproAndSkipsWhatIsNoImage) {
    sandbox::makeDirs("/var/mnt/usb/image/a");
    sandbox::makeDirs("/var/mnt/usb/fwpro/a");
    sandbox::makeDirs("/var/mnt/usb/fwpro/.cache");
    sandbox::makeDirs("/var/mnt/usb/elsewhere/real");
    sandbox::writeFile("/var/mnt/usb/fwpro/x.IMG", "img");
    ASSERT_EQ(symlink("/var/mnt/usb/elsewhere/real", "/var/mnt/usb/fwpro/linked"), 0);
    ASSERT_EQ(symlink("/nowhere", "/var/mnt/usb/fwpro/dangling"), 0);

    bmimages list;
    int n = list.load("/var/mnt/usb", true);
    std::vector<std::string> got = names(list);
    ASSERT_EQ(n, 5);
    EXPECT_EQ(got[0], "Flash-Image|");
    EXPECT_EQ(got[1], "a|/var/mnt/usb/image/a");
    // Within one directory the order is the file system's.
    std::vector<std::string> fwpro(got.begin() + 2, got.end());
    std::sort(fwpro.begin(), fwpro.end());
    EXPECT_EQ(fwpro, (std::vector<std::string>{".cache|/var/mnt/usb/fwpro/.cache",
                                               "a|/var/mnt/usb/fwpro/a",
                                               "linked|/var/mnt/usb/fwpro/linked"}));
}

TEST_F(CatalogueTest, ImagenameGivesTheDisplayName) {
    struct Case {
        const char *dir;
        std::string file; // "" = no file
        std::string name;
    } cases[] = {
        {"plain", "My Image\nsecond\n", "My Image"},
        {"cr", "My Image\r\n", "My Image\r"},
        {"firstempty", "\nOther\n", "firstempty"},
        {"noend", "  padded", "  padded"},
        {"none", "", "none"},
        {"long", std::string(300, 'n') + "\n", std::string(bmimages::maxNameBytes, 'n')},
        // A two-byte character across the limit goes whole.
        {"utf8", std::string(254, 'u') + "\xc3\xa9tail\n", std::string(254, 'u')},
        {"utf8fits", std::string(253, 'u') + "\xc3\xa9tail\n", std::string(253, 'u') + "\xc3\xa9"},
    };
    for (const Case &c : cases) {
        sandbox::wipe();
        std::string dir = std::string("/var/mnt/usb/fwpro/") + c.dir;
        sandbox::makeDirs(dir);
        if (!c.file.empty()) sandbox::writeFile(dir + "/imagename", c.file);
        bmimages list;
        ASSERT_EQ(list.load("/var/mnt/usb", true), 2) << c.dir;
        EXPECT_EQ(list.images[1].name, c.name) << c.dir;
    }
    // An "imagename" that cannot be read leaves the directory's name.
    sandbox::wipe();
    sandbox::makeDirs("/var/mnt/usb/fwpro/locked/imagename");
    bmimages list;
    list.load("/var/mnt/usb", true);
    EXPECT_EQ(list.images[1].name, "locked");
}

TEST_F(CatalogueTest, ClearAppendAndTrailingSlash) {
    sandbox::makeDirs("/var/mnt/usb/fwpro/backup");
    bmimages list;
    list.load("/var/mnt/usb", true);
    EXPECT_EQ(list.load("/var/mnt/usb", true), 2) << "a clearing load starts afresh";
    EXPECT_EQ(list.load("/var/mnt/usb", false), 4) << "appending adds a second flash entry";
    EXPECT_EQ(list.images[2].name, "Flash-Image");
    EXPECT_EQ(list.load("/var/mnt/usb/", true), 2);
    EXPECT_EQ(list.images[1].location, "/var/mnt/usb//fwpro/backup");
}

TEST_F(CatalogueTest, NamesThatWouldBreakTheConfigurationAreNotOffered) {
    // Chosen, such a location would become lines of the configuration.
    bmimages list;
    ASSERT_EQ(loadAmong(list, {"x\nmountpoint=\n", "cr\r", "\n", "fine"}), 2);
    EXPECT_EQ(list.images[1].location, "/var/mnt/usb/fwpro/fine");
}

TEST_F(CatalogueTest, ImagenameThatIsANamedPipeGivesTheDirectoryName) {
    sandbox::makeDirs("/var/mnt/usb/fwpro/pipe");
    ASSERT_EQ(mkfifo("/var/mnt/usb/fwpro/pipe/imagename", 0644), 0);
    bmimages list;
    ASSERT_EQ(list.load("/var/mnt/usb", true), 2);
    EXPECT_EQ(list.images[1].name, "pipe");
}

// The medium is a disk whose directory positions need 64 bits (as ext4 gives
// them); without large-file support a 32-bit build's readdir ends at once.
// The build tree stands in for such a disk: the sandbox's own folders are
// tmpfs, which counts positions from 0.
TEST_F(CatalogueTest, MediumOnADiskWithWideDirectoryPositions) {
    // In the private root every test is pid 1: the name must come from mkdtemp.
    std::string medium = sandbox::binaryDir() + "/medium-XXXXXX";
    ASSERT_NE(mkdtemp(&medium[0]), nullptr);
    sandbox::makeDirs(medium + "/image/a");
    sandbox::makeDirs(medium + "/fwpro/b");
    bmimages list;
    int n = list.load(medium.c_str(), true);
    EXPECT_EQ(system(("rm -rf " + medium).c_str()), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(names(list), (std::vector<std::string>{"Flash-Image|", "a|" + medium + "/image/a",
                                                     "b|" + medium + "/fwpro/b"}));
}

TEST_F(CatalogueTest, NothingOffTheMediumIsListedOrRead) {
    // The flash's folders, as a stick's author can reach them with links.
    sandbox::makeDirs("/var/tuxbox/config");
    sandbox::makeDirs("/var/etc");
    sandbox::writeFile("/var/etc/name", "Flash file\n");
    struct Case {
        const char *name;
        std::vector<std::pair<std::string, std::string>> links; // on the medium -> target
        std::vector<std::string> listed;                        // beside "Flash-Image|"
    } cases[] = {
        {"fwpro is the flash's tuxbox", {{"fwpro", "/var/tuxbox"}}, {}},
        {"image is the flash", {{"image", "/var"}}, {}},
        {"an image into the flash", {{"fwpro/etc", "/var/etc"}}, {"own|/var/mnt/usb/fwpro/own"}},
        {"climbing out by ..", {{"fwpro/up", "../../../etc"}}, {"own|/var/mnt/usb/fwpro/own"}},
        {"a link to a link out",
         {{"fwpro/l1", "l2"}, {"fwpro/l2", "/var/etc"}},
         {"own|/var/mnt/usb/fwpro/own"}},
        {"a prefix of the mount point",
         {{"fwpro/near", "/var/mnt/usb2"}},
         {"own|/var/mnt/usb/fwpro/own"}},
        {"imagename off the medium",
         {{"fwpro/own/imagename", "/var/etc/name"}},
         {"own|/var/mnt/usb/fwpro/own"}},
        {"imagename on the medium by a link",
         {{"fwpro/own/imagename", "../../name"}},
         {"On the stick|/var/mnt/usb/fwpro/own"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sandbox::wipe();
        sandbox::makeDirs("/var/tuxbox/config");
        sandbox::writeFile("/var/etc/name", "Flash file\n");
        sandbox::makeDirs("/var/mnt/usb2");
        sandbox::writeFile("/var/mnt/usb/name", "On the stick\n");
        for (auto &l : c.links) {
            if (l.first.find('/') != std::string::npos) sandbox::makeDirs("/var/mnt/usb/fwpro/own");
            ASSERT_EQ(symlink(l.second.c_str(), ("/var/mnt/usb/" + l.first).c_str()), 0);
        }
        bmimages list;
        list.load("/var/mnt/usb", true);
        std::vector<std::string> want{"Flash-Image|"};
        want.insert(want.end(), c.listed.begin(), c.listed.end());
        EXPECT_EQ(names(list), want);
    }
}

TEST_F(CatalogueTest, KeepsAtMostMaxImagesFolders) {
    const size_t many = bmimages::maxImages + 100;
    for (size_t i = 0; i < many; ++i)
        sandbox::makeDirs("/var/mnt/usb/" + std::string(i % 2 ? "fwpro/" : "image/") +
                          std::to_string(i));
    bmimages list;
    EXPECT_EQ(list.load("/var/mnt/usb", true), int(bmimages::maxImages + 1));
    // Appending keeps the bound for what the load adds.
    EXPECT_EQ(list.load("/var/mnt/usb", false), int(2 * (bmimages::maxImages + 1)));
}

TEST_F(CatalogueTest, WorkFoldersOfRenameAndDeleteAreNoImages) {
    bmimages list;
    ASSERT_EQ(loadAmong(list, {".discarded-image", ".discarded-image-1", ".moving-image", "real"}),
              2);
    EXPECT_EQ(list.images[1].location, "/var/mnt/usb/fwpro/real");
}
