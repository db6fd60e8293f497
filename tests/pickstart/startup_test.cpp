// Start-up, the start entry and the boot scripts, seen from outside: the
// real program runs and leaves its files behind.
#include "bootrun.h"
#include "menuapp.h"

#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using sandbox::exists;
using sandbox::readFile;
using sandbox::writeFile;

namespace {

const char *conf = "/var/tuxbox/config/enigma/pickstart.conf";

std::string config(const std::string &selentry, const std::string &mountpoint = "/var/mnt/usb") {
    return "#VazuRoduvad-Config\nmountpoint=" + mountpoint + "\nselentry=" + selentry +
           "\nrandomskin=0\ntimeout=0\nvideoformat=1\n"
           "skin-path=/var/tuxbox/config/enigma/boot\nskin-name=blank.skin\n";
}

class StartupTest : public SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        prepareBox();
    }
    // Two images: "alpha" under image/, "backup" under fwpro/; and folders
    // that cannot start: the empty folder that an installation cut short by
    // a power cut leaves, one without its start script, one whose start
    // script is a folder, one whose start script is a link to the flash's
    // init script, which inside the image names nothing, and one whose
    // shell, which would run "go", is a link to a BusyBox it lacks.
    void installImages() {
        installImage("/var/mnt/usb/image/alpha");
        installImage("/var/mnt/usb/fwpro/backup");
        sandbox::makeDirs("/var/mnt/usb/fwpro/cut");
        sandbox::writeFile("/var/mnt/usb/fwpro/norcs/etc/inittab", "");
        sandbox::makeDirs("/var/mnt/usb/fwpro/rcsdir/etc/init.d/rcS");
        sandbox::makeDirs("/var/mnt/usb/fwpro/linked/etc/init.d");
        symlink("/var/etc/init", "/var/mnt/usb/fwpro/linked/etc/init.d/rcS");
        installImage("/var/mnt/usb/fwpro/noshell");
        unlink("/var/mnt/usb/fwpro/noshell/bin/sh");
        symlink("busybox", "/var/mnt/usb/fwpro/noshell/bin/sh");
        writeFile("/var/etc/init", "#!/bin/sh\n/bin/pickstart && /tmp/bm.sh\n", 0755);
    }
};

} // namespace

TEST_F(StartupTest, ReadableKernelMarkerKeepsTheProgramOut) {
    installImages();
    writeFile("/root/platform/kernel", "k");
    BootRun run = runPickstart();
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(exists(conf)) << "the configuration must be neither read nor created";
    EXPECT_FALSE(exists("/tmp/bm.sh"));
}

TEST_F(StartupTest, WithoutInstalledImagesNothingButTheConfigurationIsWritten) {
    BootRun run = runPickstart();
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(exists("/tmp/bm.sh"));
    EXPECT_EQ(readFile(conf), "#VazuRoduvad-Config\nmountpoint=/var/mnt/usb\nselentry=\n"
                              "randomskin=0\ntimeout=10\nvideoformat=1\n"
                              "skin-path=/var/tuxbox/config/enigma/boot\nskin-name=blank.skin\n");
}

TEST_F(StartupTest, TheRememberedEntryIsBootedWithByteExactScripts) {
    struct Case {
        const char *name;
        std::string selentry;
        std::string script;
        std::string saved;
    } cases[] = {
        {"installed image", "/var/mnt/usb/fwpro/backup", imageScript("/var/mnt/usb/fwpro/backup"),
         "/var/mnt/usb/fwpro/backup"},
        {"flash remembered", "", flashScript, ""},
        {"unknown entry falls back to flash", "/var/mnt/usb/fwpro/gone", flashScript, ""},
        {"trailing slash does not match", "/var/mnt/usb/fwpro/backup/", flashScript, ""},
        {"an empty folder is not offered", "/var/mnt/usb/fwpro/cut", flashScript, ""},
        {"a folder without rcS is not offered", "/var/mnt/usb/fwpro/norcs", flashScript, ""},
        {"rcS a folder is not offered", "/var/mnt/usb/fwpro/rcsdir", flashScript, ""},
        {"rcS linked out of the image is not offered", "/var/mnt/usb/fwpro/linked", flashScript,
         ""},
        {"a dangling shell is not offered", "/var/mnt/usb/fwpro/noshell", flashScript, ""},
    };
    for (const Case &c : cases) {
        sandbox::wipe();
        prepareBox();
        installImages();
        writeFile(conf, config(c.selentry));
        BootRun run = runPickstart();
        EXPECT_EQ(run.status, 0) << c.name << "\n" << run.output;
        EXPECT_EQ(readFile("/tmp/bm.sh"), c.script) << c.name;
        EXPECT_EQ(sandbox::fileMode("/tmp/bm.sh"), 0755) << c.name;
        EXPECT_EQ(readFile(conf), config(c.saved)) << c.name;
        if (!c.saved.empty()) {
            EXPECT_EQ(readFile(c.saved + "/go"), goScript) << c.name;
            EXPECT_EQ(sandbox::fileMode(c.saved + "/go"), 0755) << c.name;
        }
        for (const char *cannot : {"cut", "norcs", "rcsdir", "linked", "noshell"})
            EXPECT_FALSE(exists(std::string("/var/mnt/usb/fwpro/") + cannot + "/go")) << c.name;
        EXPECT_EQ(readFile("/var/etc/init"), "#!/bin/sh\n/bin/pickstart && /tmp/bm.sh\n") << c.name;
    }
}

TEST_F(StartupTest, ChoiceIsSavedEvenWhenTheBootScriptCannotBeWritten) {
    installImages();
    sandbox::makeDirs("/tmp/bm.sh");
    writeFile(conf, config("/var/mnt/usb/image/alpha"));
    BootRun run = runPickstart();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(readFile(conf), config("/var/mnt/usb/image/alpha"));
    EXPECT_EQ(readFile("/var/mnt/usb/image/alpha/go"), goScript);
}

TEST_F(StartupTest, ImageDirectoryNamesReachTheShellAsOneWord) {
    const std::string odd = "/var/mnt/usb/fwpro/my image;reboot";
    installImage(odd);
    writeFile(conf, config(odd));
    BootRun run = runPickstart();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(readFile("/tmp/bm.sh"), imageScript("'" + odd + "'"));
    EXPECT_EQ(sandbox::fileMode(odd + "/go"), 0755);
}

TEST_F(StartupTest, GoIsOnlyEverAFileOfItsOwnInTheImage) {
    // Whatever the medium holds under the name "go" is replaced, never
    // opened or written through; what cannot be replaced stays.
    const std::string image = "/var/mnt/usb/fwpro/backup";
    struct Case {
        const char *name;
        std::function<int()> make;
        bool replaced;
    } cases[] = {
        {"link to the flash's init script",
         [&] { return symlink("/var/etc/init", (image + "/go").c_str()); }, true},
        {"named pipe", [&] { return mkfifo((image + "/go").c_str(), 0644); }, true},
        {"directory", [&] { return mkdir((image + "/go").c_str(), 0755); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sandbox::wipe();
        prepareBox();
        installImages();
        writeFile("/var/etc/init", "#!/bin/sh\n/bin/pickstart && /tmp/bm.sh\n", 0755);
        ASSERT_EQ(c.make(), 0);
        writeFile(conf, config(image));
        BootRun run = runPickstart();
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(readFile("/var/etc/init"), "#!/bin/sh\n/bin/pickstart && /tmp/bm.sh\n");
        // Without its "go" the image cannot start: the flash's system goes on.
        EXPECT_EQ(readFile("/tmp/bm.sh"), c.replaced ? imageScript(image) : flashScript);
        struct stat st;
        ASSERT_EQ(lstat((image + "/go").c_str(), &st), 0);
        EXPECT_EQ(S_ISREG(st.st_mode), c.replaced);
        if (c.replaced) {
            EXPECT_EQ(readFile(image + "/go"), goScript);
            EXPECT_EQ(st.st_mode & 07777, 0755u);
        }
        // "go" beside the image's own folders, nothing else.
        EXPECT_EQ(
            system(("test \"$(ls -A " + image + " | tr '\\n' ' ')\" = 'bin dev etc go '").c_str()),
            0)
            << "no temporary file may be left behind";
    }
}

TEST_F(StartupTest, NothingOffTheMediumIsOfferedOrGetsAGo) {
    // A stick whose folders lead into the flash: the folder "etc" of the
    // flash as an image, and the whole "image" folder as the flash's "/var".
    installImages();
    writeFile("/var/etc/init", "#!/bin/sh\n/bin/pickstart && /tmp/bm.sh\n", 0755);
    ASSERT_EQ(symlink("/var/etc", "/var/mnt/usb/fwpro/etc"), 0);
    ASSERT_EQ(system("rm -rf /var/mnt/usb/image && ln -s /var /var/mnt/usb/image"), 0);
    for (const char *chosen : {"/var/mnt/usb/fwpro/etc", "/var/mnt/usb/image/etc"}) {
        SCOPED_TRACE(chosen);
        writeFile(conf, config(chosen));
        BootRun run = runPickstart();
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_FALSE(exists("/var/etc/go"));
        EXPECT_EQ(readFile("/tmp/bm.sh").find("/etc"), std::string::npos) << readFile("/tmp/bm.sh");
    }
    // Written directly: "go" lands only in a folder on the medium.
    eString why;
    EXPECT_EQ(MenuApp::writeGoScript("/var/mnt/usb/fwpro/etc", "/var/mnt/usb", why), -1);
    EXPECT_FALSE(exists("/var/etc/go"));
    EXPECT_EQ(MenuApp::writeGoScript("/var/mnt/usb/fwpro/backup", "/var/mnt/usb", why), 0);
    EXPECT_EQ(readFile("/var/mnt/usb/fwpro/backup/go"), goScript);
}

TEST_F(StartupTest, AnImageWhoseGoCannotBeWrittenLeavesTheFlashRunning) {
    // A stick with its lock switch on, or one the kernel has made read-only
    // after an error: "/tmp/bm.sh" would stop the flash's system and then
    // find no "go" to run. A "go" an earlier boot left is as good as new.
    const std::string image = "/var/mnt/usb/fwpro/backup";
    struct Case {
        const char *name;
        bool earlierGo;
        bool starts;
    } cases[] = {
        {"read-only medium, no go yet", false, false},
        {"read-only medium, go from an earlier boot", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sandbox::wipe();
        prepareBox();
        installImages();
        if (c.earlierGo) writeFile(image + "/go", goScript, 0755);
        writeFile(conf, config(image));
        ASSERT_EQ(system("mount --bind /var/mnt/usb /var/mnt/usb && "
                         "mount -o remount,bind,ro /var/mnt/usb"),
                  0);
        BootRun run = runPickstart();
        system("umount /var/mnt/usb");
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(readFile("/tmp/bm.sh"), c.starts ? imageScript(image) : flashScript);
        EXPECT_EQ(readFile(conf), config(image)) << "the choice stays remembered";
        EXPECT_EQ(run.output.find("cannot start: the medium is read-only") != std::string::npos,
                  !c.starts)
            << run.output;
        EXPECT_EQ(exists(image + "/go"), c.earlierGo);
    }
}

TEST_F(StartupTest, AFailedStartIsToldAndTheFlashBootsInstead) {
    // "/tmp/bm.sh" stopped the flash's system, the chroot came back failed,
    // and the flash's start-up runs again with the failed "/tmp/bm.sh"
    // still in place: this run must replace it with the flash's, whatever
    // the catalogue now holds, and say why on the console and the screens.
    const std::string image = "/var/mnt/usb/fwpro/backup";
    struct Case {
        const char *name;
        const char *status;
        bool mediumGone;
        const char *why;
    } cases[] = {
        {"shell missing after all", "127", false, "its /bin/sh or what it loads is missing"},
        {"shell for another CPU, the medium gone since", "126", true,
         "its /bin/sh cannot run on this box"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sandbox::wipe();
        prepareBox();
        if (!c.mediumGone) installImages();
        writeFile(conf, config(image));
        writeFile("/tmp/bm.sh", imageScript(image), 0755);
        writeFile("/tmp/bm.failed", std::string(c.status) + "\n" + image + "\n");
        BootRun run = runPickstart();
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(readFile("/tmp/bm.sh"), flashScript);
        EXPECT_EQ(readFile(conf), config(image)) << "the choice stays remembered";
        EXPECT_NE(run.output.find("[pickstart] " + image + " cannot start: " + c.why +
                                  "; starting the flash image"),
                  std::string::npos)
            << run.output;
        EXPECT_GT(lcdUpdates(), 0) << "the front display says so";
        EXPECT_FALSE(exists(image + "/go")) << "nothing is written for the image";
    }
}

TEST_F(StartupTest, AChrootStatusIsToldInWords) {
    struct Case {
        const char *marker;
        bool found;
        const char *location;
        const char *why;
    } cases[] = {
        {"127\n/var/mnt/usb/fwpro/a\n", true, "/var/mnt/usb/fwpro/a",
         "its /bin/sh or what it loads is missing"},
        {"126\n/var/mnt/usb/fwpro/my image;x\n", true, "/var/mnt/usb/fwpro/my image;x",
         "its /bin/sh cannot run on this box"},
        {"1\n/hdd/image/b\n", true, "/hdd/image/b", "its chroot failed with status 1"},
        {"137\n", true, "", "its chroot failed with status 137"},
        {nullptr, false, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.marker ? c.marker : "no marker");
        unlink("/tmp/bm.failed");
        if (c.marker) writeFile("/tmp/bm.failed", c.marker);
        eString location, why;
        EXPECT_EQ(MenuApp::readFailedStart(location, why), c.found);
        EXPECT_EQ(location, c.location);
        EXPECT_EQ(why, c.why);
    }
}
