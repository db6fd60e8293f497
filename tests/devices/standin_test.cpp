// The emulated box's device stand-ins: the driver answers on the device
// files, the state they leave for the screenshot tool, requests that must
// still reach the kernel, and the screenshots themselves.
#include "sandbox.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fb.h>
#include <linux/kd.h>
#include <png.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string stateDir = "/dev/.standin/";

// Gives the command's exit code, or -1 when the shell did not exit normally or system itself
// failed, so -1 never matches an expected exit code.
int run(const std::string &command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int installBox(const std::string &root) {
    return run("sh " + sandbox::sourceDir() + "/box/standin/install.sh " + root);
}

// An open device file that closes itself.
struct Device {
    // -1 when open failed; every test asserts fd >= 0 before using it, and the destructor then
    // skips close.
    int fd;
    explicit Device(const char *path) : fd(open(path, O_RDWR)) {}
    ~Device() {
        if (fd >= 0) close(fd);
    }
};

// ioctl's result and errno in one value: 0, or -errno.
int request(int fd, unsigned long code, void *arg) {
    errno = 0;
    // Example: an fb request on /dev/null fails with ENOTTY and this returns -ENOTTY, which the
    // tests compare against directly.
    return ioctl(fd, code, arg) == 0 ? 0 : -errno;
}

// Every other field stays zero, so colour layout and activate flags are left to the driver unless
// a test sets them.
fb_var_screeninfo askMode(unsigned xres, unsigned yres, unsigned bpp) {
    fb_var_screeninfo var = {};
    var.xres = var.xres_virtual = xres;
    var.yres = var.yres_virtual = yres;
    var.bits_per_pixel = bpp;
    return var;
}

class Standin : public SandboxTest {
  protected:
    // Every test starts from a freshly installed box; when the base fixture has skipped the test,
    // installing is left out.
    void SetUp() override {
        SandboxTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(installBox("/"), 0);
    }
};

TEST_F(Standin, InstallLaysOutThePoweredUpBox) {
    struct stat st;
    ASSERT_EQ(stat("/dev/fb/0", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // 1658880 bytes is 720 x 576 x 4, the memory of the largest mode the driver accepts.
    EXPECT_EQ(st.st_size, 1658880);
    for (const char *node : {"/dev/vc/0", "/dev/dbox/saa0", "/dev/dbox/lcd0"}) {
        ASSERT_EQ(stat(node, &st), 0) << node;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << node;
        EXPECT_EQ(st.st_size, 0) << node;
    }
    for (const char *node : {"/dev/rawir2", "/dev/dbox/fpkeys0"}) {
        ASSERT_EQ(stat(node, &st), 0) << node;
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << node;
    }
    // fb.mode holds width, height, bits per pixel and line length in bytes: 720 pixels at 8 bits
    // take 720 bytes a line.
    EXPECT_EQ(sandbox::readFile(stateDir + "fb.mode"), "720 576 8 720\n");

    // Installing again is a fresh power-up; the knobs set for a run stay.
    sandbox::writeFile(stateDir + "fb.grant", "bpp 8\n");
    sandbox::writeFile(stateDir + "fb.mode", "720 576 16 1440\n");
    sandbox::writeFile(stateDir + "fb.cmap", "1 2 3\n");
    // 960 bytes of 0xff stand for a written display page, which reinstalling must empty.
    sandbox::writeFile("/dev/dbox/lcd0", std::string(960, '\xff'));
    ASSERT_EQ(installBox("/"), 0);
    EXPECT_EQ(sandbox::readFile(stateDir + "fb.mode"), "720 576 8 720\n");
    EXPECT_FALSE(sandbox::exists(stateDir + "fb.cmap"));
    EXPECT_EQ(sandbox::readFile("/dev/dbox/lcd0"), "");
    EXPECT_EQ(sandbox::readFile(stateDir + "fb.grant"), "bpp 8\n");
}

TEST_F(Standin, ModeIsReadSetAndKept) {
    Device fb("/dev/fb/0");
    ASSERT_GE(fb.fd, 0);

    fb_var_screeninfo var;
    ASSERT_EQ(request(fb.fd, FBIOGET_VSCREENINFO, &var), 0);
    EXPECT_EQ(var.xres, 720u);
    EXPECT_EQ(var.yres, 576u);
    EXPECT_EQ(var.xres_virtual, 720u);
    EXPECT_EQ(var.yres_virtual, 576u);
    EXPECT_EQ(var.bits_per_pixel, 8u);
    fb_fix_screeninfo fix;
    ASSERT_EQ(request(fb.fd, FBIOGET_FSCREENINFO, &fix), 0);
    EXPECT_EQ(fix.smem_len, 1658880u);
    EXPECT_EQ(fix.line_length, 720u);
    EXPECT_STREQ(fix.id, "standin fb");

    struct Case {
        unsigned xres, yres, bpp;
        int result;
        const char *modeAfter;
    };
    // Cases run in order, each from the mode the previous one left, so a refused request must
    // leave fb.mode at the last granted mode, here 720 576 32 2880.
    const Case cases[] = {
        {720, 576, 16, 0, "720 576 16 1440\n"},        {640, 480, 15, 0, "640 480 15 1280\n"},
        {720, 576, 32, 0, "720 576 32 2880\n"},        // exactly the whole memory
        {1024, 768, 32, -EINVAL, "720 576 32 2880\n"}, // does not fit
        {720, 576, 12, -EINVAL, "720 576 32 2880\n"},  {0, 576, 8, -EINVAL, "720 576 32 2880\n"},
        {720, 576, 8, 0, "720 576 8 720\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.xres) + "x" + std::to_string(c.yres) + "x" +
                     std::to_string(c.bpp));
        fb_var_screeninfo asked = askMode(c.xres, c.yres, c.bpp);
        asked.xres_virtual = c.xres * 2; // the driver keeps the virtual size to the visible
        ASSERT_EQ(request(fb.fd, FBIOPUT_VSCREENINFO, &asked), c.result);
        EXPECT_EQ(sandbox::readFile(stateDir + "fb.mode"), c.modeAfter);
        if (c.result != 0) continue;
        EXPECT_EQ(asked.xres_virtual, c.xres);
        ASSERT_EQ(request(fb.fd, FBIOGET_VSCREENINFO, &var), 0);
        EXPECT_EQ(var.xres, c.xres);
        EXPECT_EQ(var.yres, c.yres);
        EXPECT_EQ(var.bits_per_pixel, c.bpp);
        ASSERT_EQ(request(fb.fd, FBIOGET_FSCREENINFO, &fix), 0);
        // Bytes a line follow the depth: 8 bits take one byte, up to 16 (15 included) take two,
        // more take four; for 640 x 480 x 15 that is 640 x 2 = 1280.
        EXPECT_EQ(fix.line_length, c.xres * (c.bpp == 8 ? 1 : c.bpp <= 16 ? 2 : 4));
    }

    // The assignment inside the argument both resets var to a 16-bit request and passes it; the
    // driver writes its 5-6-5 colour layout back into var.
    ASSERT_EQ(request(fb.fd, FBIOPUT_VSCREENINFO, &(var = askMode(720, 576, 16))), 0);
    EXPECT_EQ(var.red.offset, 11u);
    EXPECT_EQ(var.red.length, 5u);
    EXPECT_EQ(var.green.offset, 5u);
    EXPECT_EQ(var.green.length, 6u);
    EXPECT_EQ(var.blue.length, 5u);
}

TEST_F(Standin, GrantKnobAltersOrRefusesTheMode) {
    Device fb("/dev/fb/0");
    ASSERT_GE(fb.fd, 0);
    fb_var_screeninfo var = askMode(720, 576, 16);

    sandbox::writeFile(stateDir + "fb.grant", "bpp 8\n");
    // With grant 'bpp 8' the driver succeeds but rewrites the asked 16 bits to 8 in the caller's
    // struct, and stores the 8-bit mode.
    ASSERT_EQ(request(fb.fd, FBIOPUT_VSCREENINFO, &var), 0);
    EXPECT_EQ(var.bits_per_pixel, 8u);
    EXPECT_EQ(sandbox::readFile(stateDir + "fb.mode"), "720 576 8 720\n");

    // 'refuse' fails the mode change and leaves the stored mode as it was.
    sandbox::writeFile(stateDir + "fb.grant", "refuse\n");
    var = askMode(720, 576, 16);
    EXPECT_EQ(request(fb.fd, FBIOPUT_VSCREENINFO, &var), -EINVAL);
    EXPECT_EQ(sandbox::readFile(stateDir + "fb.mode"), "720 576 8 720\n");

    sandbox::writeFile(stateDir + "fb.grant", "nofix\n");
    fb_fix_screeninfo fix;
    EXPECT_EQ(request(fb.fd, FBIOGET_FSCREENINFO, &fix), -EINVAL);
    // 'nofix' fails only the fixed-info request; var still holds the refused 16-bit request from
    // above, and now it is granted.
    EXPECT_EQ(request(fb.fd, FBIOPUT_VSCREENINFO, &var), 0);
    EXPECT_EQ(sandbox::readFile(stateDir + "fb.mode"), "720 576 16 1440\n");
}

// As the DRM drivers' framebuffer emulation: one mode of the driver's own,
// every request that fits answered with success and that mode's depth.
TEST_F(Standin, FixedDriverKeepsItsModeAndAnswersWhatFits) {
    Device fb("/dev/fb/0");
    ASSERT_GE(fb.fd, 0);
    // With grant 'fixed' the stored 32-bit mode is the driver's own; the loop checks that neither
    // accepted nor refused requests change fb.mode.
    sandbox::writeFile(stateDir + "fb.grant", "fixed\n");
    sandbox::writeFile(stateDir + "fb.mode", "720 576 32 2880\n");
    fb_var_screeninfo own;
    ASSERT_EQ(request(fb.fd, FBIOGET_VSCREENINFO, &own), 0);

    // The mode is on the screen once a request reaches the driver; the same
    // mode again only does when it is forced.
    fb_var_screeninfo same = own;
    ASSERT_EQ(request(fb.fd, FBIOPUT_VSCREENINFO, &same), 0);
    EXPECT_FALSE(sandbox::exists(stateDir + "fb.shown"));
    same.activate = FB_ACTIVATE_FORCE;
    ASSERT_EQ(request(fb.fd, FBIOPUT_VSCREENINFO, &same), 0);
    EXPECT_EQ(sandbox::readFile(stateDir + "fb.shown"), "1\n");

    struct Case {
        unsigned xres, yres, bpp;
        bool ownLayout; // the layout read from the driver, else none
        int result;
    } cases[] = {
        {720, 576, 16, true, 0},       {720, 576, 8, true, 0},        {640, 480, 16, false, 0},
        {720, 576, 32, true, 0},       {800, 576, 16, true, -EINVAL}, {720, 600, 8, true, -EINVAL},
        {720, 576, 64, true, -EINVAL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.xres) + "x" + std::to_string(c.yres) + "x" +
                     std::to_string(c.bpp));
        fb_var_screeninfo var = askMode(c.xres, c.yres, c.bpp);
        // Cases with ownLayout copy the driver's colour fields; the 640 x 480 case sends an
        // all-zero layout and is still accepted.
        if (c.ownLayout) var.red = own.red, var.green = own.green, var.blue = own.blue;
        ASSERT_EQ(request(fb.fd, FBIOPUT_VSCREENINFO, &var), c.result);
        EXPECT_EQ(sandbox::readFile(stateDir + "fb.mode"), "720 576 32 2880\n");
        if (c.result != 0) continue;
        EXPECT_EQ(var.xres, c.xres);
        EXPECT_EQ(var.yres, c.yres);
        // Accepted requests come back with the asked visible size but the driver's 720 x 576
        // virtual size and 32-bit depth; 640 x 480 x 16 returns 640 x 480 at 32 bits.
        EXPECT_EQ(var.xres_virtual, 720u);
        EXPECT_EQ(var.yres_virtual, 576u);
        EXPECT_EQ(var.bits_per_pixel, 32u);
        EXPECT_EQ(var.red.offset, 16u);
        EXPECT_EQ(var.blue.length, 8u);
    }

    // Asking for another layout at the driver's depth is refused, and so is
    // a colour map beyond the 16 colours a true-colour mode keeps.
    fb_var_screeninfo var = askMode(720, 576, 16);
    var.red = {11, 5, 0}, var.green = {5, 6, 0}, var.blue = {0, 5, 0};
    EXPECT_EQ(request(fb.fd, FBIOPUT_VSCREENINFO, &var), -EINVAL);
    std::vector<uint16_t> entries(256, 0x8000);
    fb_cmap cmap = {0, 256, entries.data(), entries.data(), entries.data(), nullptr};
    EXPECT_EQ(request(fb.fd, FBIOPUTCMAP, &cmap), -EINVAL);
    // Every entry is 0x8000; the 256-entry map is refused, while the same map cut to 16 entries
    // from index 0 is accepted.
    cmap.len = 16;
    EXPECT_EQ(request(fb.fd, FBIOPUTCMAP, &cmap), 0);
}

TEST_F(Standin, NodesWithoutStateStartInTheStartUpMode) {
    // With state wiped and screen memory emptied, the driver finds no stored mode, must report 720
    // x 576 x 8, and still takes a new mode and writes a fresh fb.mode.
    sandbox::wipe();
    sandbox::writeFile("/dev/fb/0", "");
    Device fb("/dev/fb/0");
    ASSERT_GE(fb.fd, 0);
    fb_var_screeninfo var;
    ASSERT_EQ(request(fb.fd, FBIOGET_VSCREENINFO, &var), 0);
    EXPECT_EQ(var.xres, 720u);
    EXPECT_EQ(var.bits_per_pixel, 8u);
    var = askMode(720, 576, 16);
    ASSERT_EQ(request(fb.fd, FBIOPUT_VSCREENINFO, &var), 0);
    EXPECT_EQ(sandbox::readFile(stateDir + "fb.mode"), "720 576 16 1440\n");
}

TEST_F(Standin, ColourMapEntriesAreStoredAndKept) {
    Device fb("/dev/fb/0");
    ASSERT_GE(fb.fd, 0);
    std::vector<uint16_t> red(256), green(256), blue(256);
    for (int i = 0; i < 256; ++i) {
        // A 3-3-2 map: bits 7-5 give red, 4-2 green, 1-0 blue; 7 x 9180 = 64260 and 3 x 21675 =
        // 65025 keep each channel within 16 bits.
        red[i] = uint16_t(((i >> 5) & 7) * 9180);
        green[i] = uint16_t(((i >> 2) & 7) * 9180);
        blue[i] = uint16_t((i & 3) * 21675);
    }
    fb_cmap cmap = {0, 256, red.data(), green.data(), blue.data(), nullptr};
    ASSERT_EQ(request(fb.fd, FBIOPUTCMAP, &cmap), 0);

    uint16_t r[2] = {1, 2}, g[2] = {3, 4}, b[2] = {65535, 6};
    fb_cmap part = {250, 2, r, g, b, nullptr};
    ASSERT_EQ(request(fb.fd, FBIOPUTCMAP, &part), 0);
    // Start 255 with length 2 reaches entry 256, past the 256-entry map, so it is refused; the
    // expected file shows only the earlier write to 250 and 251.
    fb_cmap beyond = {255, 2, r, g, b, nullptr};
    EXPECT_EQ(request(fb.fd, FBIOPUTCMAP, &beyond), -EINVAL);

    // fb.cmap holds one 'red green blue' line per entry in decimal, 256 lines in all.
    std::string expected;
    for (int i = 0; i < 256; ++i) {
        if (i == 250 || i == 251)
            expected += std::to_string(r[i - 250]) + " " + std::to_string(g[i - 250]) + " " +
                        std::to_string(b[i - 250]) + "\n";
        else
            expected += std::to_string(red[i]) + " " + std::to_string(green[i]) + " " +
                        std::to_string(blue[i]) + "\n";
    }
    EXPECT_EQ(sandbox::readFile(stateDir + "fb.cmap"), expected);

    // Without a stored map the entries not set read as zero.
    sandbox::wipe();
    ASSERT_EQ(installBox("/"), 0);
    Device fresh("/dev/fb/0");
    fb_cmap one = {1, 1, r, g, b, nullptr};
    ASSERT_EQ(request(fresh.fd, FBIOPUTCMAP, &one), 0);
    std::string text = sandbox::readFile(stateDir + "fb.cmap");
    // Entry 1 comes from r, g, b[0] = 1, 3, 65535; entries 0 and 2 read '0 0 0', and the 21
    // characters run through entry 2's line without its newline.
    EXPECT_EQ(text.substr(0, 21), "0 0 0\n1 3 65535\n0 0 0");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 256);
}

TEST_F(Standin, ConsoleEncoderAndDisplayRequests) {
    Device vc("/dev/vc/0"), saa("/dev/dbox/saa0"), lcd("/dev/dbox/lcd0");
    ASSERT_GE(vc.fd, 0);
    ASSERT_GE(saa.fd, 0);
    ASSERT_GE(lcd.fd, 0);

    // KDSETMODE takes the mode as the argument value, not a pointer, so ioctl is called directly;
    // vc.mode stores that value, 1 for graphics and 0 for text.
    EXPECT_EQ(ioctl(vc.fd, KDSETMODE, KD_GRAPHICS), 0);
    EXPECT_EQ(sandbox::readFile(stateDir + "vc.mode"), "1\n");
    EXPECT_EQ(ioctl(vc.fd, KDSETMODE, KD_TEXT), 0);
    EXPECT_EQ(sandbox::readFile(stateDir + "vc.mode"), "0\n");

    int format = 3;
    // Request 5 on the encoder stores the pointed-to int in saa.format.
    EXPECT_EQ(request(saa.fd, 5, &format), 0);
    EXPECT_EQ(sandbox::readFile(stateDir + "saa.format"), "3\n");
    // An saa.refuse file, even an empty one, makes the encoder refuse and keep the format it had.
    sandbox::writeFile(stateDir + "saa.refuse", "");
    format = 1;
    EXPECT_EQ(request(saa.fd, 5, &format), -EINVAL);
    EXPECT_EQ(sandbox::readFile(stateDir + "saa.format"), "3\n");

    int graphics = 1;
    EXPECT_EQ(request(lcd.fd, 25, nullptr), 0);
    EXPECT_EQ(request(lcd.fd, 0x1015, &graphics), 0);
    // lcd.refuse names one request code in decimal, 25 and then 4117 (0x1015); only the named
    // request fails, the other still succeeds.
    sandbox::writeFile(stateDir + "lcd.refuse", "25\n");
    EXPECT_EQ(request(lcd.fd, 25, nullptr), -EINVAL);
    EXPECT_EQ(request(lcd.fd, 0x1015, &graphics), 0);
    sandbox::writeFile(stateDir + "lcd.refuse", "4117\n");
    EXPECT_EQ(request(lcd.fd, 25, nullptr), 0);
    EXPECT_EQ(request(lcd.fd, 0x1015, &graphics), -EINVAL);

    // A request the display does not know is the kernel's to answer: as
    // for any other plain file (ENOTTY here; an emulator may say ENOSYS).
    sandbox::writeFile("/tmp/plain", "");
    Device plain("/tmp/plain");
    // The kernel's answer on a plain file is measured first, so the display is held to whatever
    // this kernel or emulator gives rather than to a fixed code.
    const int kernel = request(plain.fd, 5, &format);
    EXPECT_TRUE(kernel == -ENOTTY || kernel == -ENOSYS) << kernel;
    EXPECT_EQ(request(lcd.fd, 5, &format), kernel);
}

TEST_F(Standin, OtherRequestsReachTheKernel) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    ASSERT_EQ(write(pipeFds[1], "hello", 5), 5);
    int queued = -1;
    EXPECT_EQ(request(pipeFds[0], FIONREAD, &queued), 0);
    EXPECT_EQ(queued, 5);
    close(pipeFds[0]);
    close(pipeFds[1]);

    // Framebuffer requests on anything but the screen are not answered.
    fb_var_screeninfo var;
    Device null("/dev/null");
    EXPECT_EQ(request(null.fd, FBIOGET_VSCREENINFO, &var), -ENOTTY);
    sandbox::writeFile("/tmp/fb0", std::string(16, '\0'));
    Device elsewhere("/tmp/fb0");
    // /tmp/fb0 is a regular file like /dev/fb/0 but at another path, so it also gets ENOTTY; -1 is
    // no open descriptor and gets EBADF.
    EXPECT_EQ(request(elsewhere.fd, FBIOGET_VSCREENINFO, &var), -ENOTTY);
    EXPECT_EQ(request(-1, FBIOGET_VSCREENINFO, &var), -EBADF);
}

// ---- boxshot

struct Shot {
    // status stays -1 when the tool is missing; width and height stay 0 until a PNG decodes, so a
    // failed shot also fails the size assertions.
    int status = -1;
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    // Pixels are packed RGB, three bytes each, row after row: with width 3, pixel (2, 1) starts at
    // (1 x 3 + 2) x 3 = 15.
    const unsigned char *at(int x, int y) const {
        return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
    }
};

// Runs boxshot on the named display of the box under root and decodes the PNG it writes into a
// Shot.
Shot boxshot(const std::string &what, const std::string &root) {
    Shot shot;
    const std::string tool = sandbox::binaryDir() + "/bin/boxshot";
    if (access(tool.c_str(), X_OK) != 0) {
        ADD_FAILURE() << tool << " is missing: build the boxshot target";
        return shot;
    }
    const std::string out = "/tmp/shot.png";
    // Removing the old output first keeps a PNG left from an earlier call from being decoded if
    // the tool writes none.
    unlink(out.c_str());
    shot.status = run(sandbox::programShellCommand(tool) + " " + what + " " + root + " " + out);
    if (shot.status != 0) return shot;
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, out.c_str())) {
        ADD_FAILURE() << "boxshot wrote no readable PNG";
        return shot;
    }
    // Asking for RGB before sizing makes PNG_IMAGE_SIZE width x height x 3, matching Shot::at; the
    // row stride 0 means packed rows.
    image.format = PNG_FORMAT_RGB;
    shot.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, shot.rgb.data(), 0, nullptr)) {
        ADD_FAILURE() << "boxshot's PNG did not decode";
        return shot;
    }
    shot.width = int(image.width);
    shot.height = int(image.height);
    return shot;
}

using Rgb = std::vector<int>;

Rgb rgbAt(const Shot &shot, int x, int y) {
    const unsigned char *p = shot.at(x, y);
    return {p[0], p[1], p[2]};
}

// Screen memory holding these pixel values, each of `size` bytes in the
// machine's order, from offset 0 on.
std::string screenMemory(const std::vector<uint32_t> &values, size_t size) {
    // Always the full 1658880 bytes, zero past the given values, so each case replaces the whole
    // device file.
    std::string memory(1658880, '\0');
    // Each value narrowed to its own width first: the low bytes of a wider
    // value are its first ones only on a little-endian CPU.
    for (size_t i = 0; i < values.size(); ++i) {
        const uint8_t byte = uint8_t(values[i]);
        const uint16_t half = uint16_t(values[i]);
        const void *pixel = size == 1 ? static_cast<const void *>(&byte)
                            : size == 2 ? static_cast<const void *>(&half)
                                        : static_cast<const void *>(&values[i]);
        memory.replace(i * size, size, static_cast<const char *>(pixel), size);
    }
    return memory;
}

// The same 3-3-2 map as the colour-map test, in fb.cmap's text form, so 8-bit shots look their
// colours up through it.
std::string palette332() {
    std::string cmap;
    for (int i = 0; i < 256; ++i)
        cmap += std::to_string(((i >> 5) & 7) * 9180) + " " +
                std::to_string(((i >> 2) & 7) * 9180) + " " + std::to_string((i & 3) * 21675) +
                "\n";
    return cmap;
}

TEST_F(Standin, ScreenshotsDecodeEveryDepth) {
    const std::string root = "/tmp/box";
    sandbox::makeDirs(root);
    ASSERT_EQ(installBox(root), 0);
    // State files under root are written directly, with no driver calls, since boxshot reads the
    // box found at root.
    sandbox::writeFile(root + "/dev/.standin/fb.cmap", palette332());

    struct Case {
        const char *mode;
        size_t pixelSize;
        std::vector<uint32_t> memory; // pixel values from offset 0
        int width, height;
        std::vector<Rgb> expected; // row by row
    };
    // Modes read 'width height bpp line-length'. In '3 2 16 8' a line is 8 bytes, four 16-bit
    // pixels, so row two starts at value 4 and values 3 and 7 are skipped; 0x8410 splits as 5-6-5
    // into 16, 32, 16, expected as 132, 130, 132. At 32 bits the top byte 0xFF is ignored. At 8
    // bits 0xE0 picks red 7, stored as 64260, whose top byte is 251; 0xFF picks blue 3, 65025, top
    // byte 254.
    const Case cases[] = {
        // A line longer than the visible width: its fourth pixel is not shown.
        {"3 2 16 8",
         2,
         {0xF800, 0x07E0, 0x001F, 0xFFFF, 0xFFFF, 0x0000, 0x8410, 0},
         3,
         2,
         {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}, {132, 130, 132}}},
        {"3 1 15 6", 2, {0x7C00, 0x03E0, 0x001F}, 3, 1, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}},
        {"2 1 32 8", 4, {0x00123456, 0xFFABCDEF}, 2, 1, {{0x12, 0x34, 0x56}, {0xAB, 0xCD, 0xEF}}},
        // Through the stored 3-3-2 colour map: the top bytes of its entries.
        {"4 1 8 4",
         1,
         {0x00, 0xE0, 0x1C, 0xFF},
         4,
         1,
         {{0, 0, 0}, {251, 0, 0}, {0, 251, 0}, {251, 251, 254}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        sandbox::writeFile(root + "/dev/fb/0", screenMemory(c.memory, c.pixelSize));
        sandbox::writeFile(root + "/dev/.standin/fb.mode", std::string(c.mode) + "\n");
        Shot shot = boxshot("tv", root);
        ASSERT_EQ(shot.status, 0);
        ASSERT_EQ(shot.width, c.width);
        ASSERT_EQ(shot.height, c.height);
        // Pixel i sits at column i % width and row i / width, the order of the row-by-row expected
        // list.
        for (int i = 0; i < c.width * c.height; ++i)
            EXPECT_EQ(rgbAt(shot, i % c.width, i / c.width), c.expected[size_t(i)])
                << "pixel " << i;
    }

    // The powered-up screen: the whole 720 x 576 mode.
    ASSERT_EQ(installBox(root), 0);
    // Reinstalling restores the 8-bit 720 x 576 mode and full memory, so the shot spans the whole
    // screen.
    Shot shot = boxshot("tv", root);
    ASSERT_EQ(shot.status, 0);
    EXPECT_EQ(shot.width, 720);
    EXPECT_EQ(shot.height, 576);
}

TEST_F(Standin, ScreenshotOfTheFrontDisplayShowsTheLastPage) {
    const std::string root = "/tmp/box";
    sandbox::makeDirs(root);
    ASSERT_EQ(installBox(root), 0);

    // Right after install the display file is empty and the shot is one uniform 480 x 256
    // background.
    Shot blank = boxshot("lcd", root);
    ASSERT_EQ(blank.status, 0);
    ASSERT_EQ(blank.width, 480);
    ASSERT_EQ(blank.height, 256);
    const Rgb ground = rgbAt(blank, 0, 0);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 480; ++x)
            ASSERT_EQ(rgbAt(blank, x, y), ground) << x << "," << y;

    // Two updates: all dots on, then only (0, 0), (5, 9) and (119, 63).
    std::string pages(960, '\0');
    // Each byte covers 8 dot rows of one column, low bit on top: 120 columns x 8 pages = 960
    // bytes. Byte 1 x 120 + 5 with bit 1 is column 5, row 8 + 1 = 9; byte 959 with bit 7 is column
    // 119, row 56 + 7 = 63.
    pages[0] = 0x01;
    pages[1 * 120 + 5] = 0x02;
    pages[959] = char(0x80);
    // The file holds two 960-byte updates in a row; only the last is drawn, so the all-on first
    // update must leave no trace.
    sandbox::writeFile(root + "/dev/dbox/lcd0", std::string(960, '\xff') + pages);
    Shot shot = boxshot("lcd", root);
    ASSERT_EQ(shot.status, 0);
    const Rgb dot = rgbAt(shot, 0, 0);
    EXPECT_NE(dot, ground);
    EXPECT_LT(dot[0] + dot[1] + dot[2], ground[0] + ground[1] + ground[2]); // dark on light
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 480; ++x) {
            // Each dot is drawn as a 4 x 4 block: 480 / 120 = 4 and 256 / 64 = 4.
            int dx = x / 4, dy = y / 4;
            bool on = (dx == 0 && dy == 0) || (dx == 5 && dy == 9) || (dx == 119 && dy == 63);
            ASSERT_EQ(rgbAt(shot, x, y), on ? dot : ground) << x << "," << y;
        }
}

TEST_F(Standin, ScreenshotToolRejectsAWrongCommandLine) {
    const std::string tool = sandbox::programShellCommand(sandbox::binaryDir() + "/bin/boxshot");
    // Exit code 2 for an unknown display name or a missing argument, 1 for a root that holds no
    // box.
    EXPECT_EQ(run(tool + " radio / /tmp/x.png 2>/dev/null"), 2);
    EXPECT_EQ(run(tool + " tv / 2>/dev/null"), 2);
    EXPECT_EQ(run(tool + " tv /tmp/nothing-here /tmp/x.png 2>/dev/null"), 1);
}

} // namespace
