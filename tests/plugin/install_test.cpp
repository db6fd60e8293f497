// bmimages::add on its own, as the image window calls it: the copies report
// their progress part by part, and the host is asked to quit with code 2.
#include "bmimages.h"
#include "emainloop.h"
#include "pluginhost.h"

#include <unistd.h>

namespace {

class InstallTest : public PluginTest {};

} // namespace

TEST_F(InstallTest, CopiesReportProgressPartByPartThenTheHostQuits) {
    imageFile("/var/mnt/usb/backup.IMG");
    bmimages images;
    std::vector<std::pair<std::string, int>> seen;
    images.copying.connect([&](eString part, int percent) { seen.emplace_back(part, percent); });
    eMainloop::getInstance()->resetQuit();

    EXPECT_EQ(images.add("/var/mnt/usb/backup.IMG", "backup", "/var/mnt/usb"), 0);
    EXPECT_TRUE(eMainloop::getInstance()->isQuitting());
    EXPECT_EQ(eMainloop::getInstance()->exitCode(), 2);
    eMainloop::getInstance()->resetQuit();

    // The squashfs part first, each from near 0 up to 100, never backwards.
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen.front().first, "squashfs");
    EXPECT_EQ(seen.back(), std::make_pair(std::string("cramfs"), 100));
    size_t cramfsFrom = 0;
    while (cramfsFrom < seen.size() && seen[cramfsFrom].first == "squashfs")
        ++cramfsFrom;
    EXPECT_EQ(seen[cramfsFrom - 1].second, 100);
    for (size_t i = 1; i < seen.size(); ++i) {
        if (i == cramfsFrom) continue;
        EXPECT_GT(seen[i].second, seen[i - 1].second) << i;
    }
    for (size_t i = cramfsFrom; i < seen.size(); ++i)
        EXPECT_EQ(seen[i].first, "cramfs");
}

TEST_F(InstallTest, EmptyDeviceOrBadNameChangesNothing) {
    image("fwpro/backup", "old");
    imageFile("/var/mnt/usb/backup.IMG");
    bmimages images;
    EXPECT_EQ(images.add("/var/mnt/usb/backup.IMG", "backup", ""), bmimages::addNoSpace);
    for (const char *name : {"", ".", "..", "../fwpro", "x/y"})
        EXPECT_EQ(images.add("/var/mnt/usb/backup.IMG", name, "/var/mnt/usb"),
                  bmimages::addNoTarget)
            << name;
    EXPECT_EQ(sandbox::readFile("/var/mnt/usb/fwpro/backup/imagename"), "old\n");
    EXPECT_TRUE(sandbox::exists("/var/mnt/usb/backup.IMG"));
    EXPECT_FALSE(sandbox::exists("/var/mnt/usb/squashfs.img"));
    EXPECT_FALSE(eMainloop::getInstance()->isQuitting());
}

TEST_F(InstallTest, WithoutAnInstallerTheImageFileIsKept) {
    unlink("/share/tuxbox/enigma/templates/instimg.tmp");
    imageFile("/var/mnt/usb/backup.IMG");
    bmimages images;
    EXPECT_EQ(images.add("/var/mnt/usb/backup.IMG", "backup", "/var/mnt/usb"),
              bmimages::addNoInstaller);
    EXPECT_TRUE(sandbox::exists("/var/mnt/usb/backup.IMG"));
    for (const char *gone : {"/var/mnt/usb/fwpro/backup", "/var/mnt/usb/squashfs.img",
                             "/var/mnt/usb/cramfs.img", "/var/etc/.dont_restart_enigma"})
        EXPECT_FALSE(sandbox::exists(gone)) << gone;
    EXPECT_FALSE(eMainloop::getInstance()->isQuitting());
}
