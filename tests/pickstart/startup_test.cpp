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
    // Two images: "alpha" under image/, "backup" under fwpro/; and the empty
    // folder that an installation cut short by a power cut leaves.
    void installImages() {
        installImage("/var/mnt/usb/image/alpha");
        installImage("/var/mnt/usb/fwpro/backup");
        sandbox::makeDirs("/var/mnt/usb/fwpro/cut");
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
        EXPECT_EQ(readFile("/tmp/bm.sh"), imageScript(image));
        struct stat st;
        ASSERT_EQ(lstat((image + "/go").c_str(), &st), 0);
        EXPECT_EQ(S_ISREG(st.st_mode), c.replaced);
        if (c.replaced) {
            EXPECT_EQ(readFile(image + "/go"), goScript);
            EXPECT_EQ(st.st_mode & 07777, 0755u);
        }
        // "go" beside the image's own "etc", nothing else.
        EXPECT_EQ(system(("test \"$(ls -A " + image + ")\" = \"$(printf 'etc\\ngo')\"").c_str()), 0)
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
    MenuApp::writeGoScript("/var/mnt/usb/fwpro/etc", "/var/mnt/usb");
    EXPECT_FALSE(exists("/var/etc/go"));
    MenuApp::writeGoScript("/var/mnt/usb/fwpro/backup", "/var/mnt/usb");
    EXPECT_EQ(readFile("/var/mnt/usb/fwpro/backup/go"), goScript);
}
