/*
 * Makes a fresh FAT file system in an image file under /tmp, attaches it to a loop device and
 * mounts it at a directory with the kernel's vfat driver. mount() finds mkfs.vfat, sizes and
 * formats the image, then has attach() take a free loop device, making the device nodes if they
 * are missing, with autoclear set, and mounts it. Every failure comes back as a reason string; ""
 * means mounted.
 */
#include "fatmedium.h"

#include "fd.h"
#include "sandbox.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fatmedium {

namespace {

// Only these two paths are tried; "" when neither is executable.
std::string mkfs() {
    for (const char *tool : {"/usr/sbin/mkfs.vfat", "/sbin/mkfs.vfat"})
        if (access(tool, X_OK) == 0) return tool;
    return "";
}

// The sandbox's "/dev" holds only a few nodes: the loop devices are made
// there as the kernel numbers them.
bool node(const std::string &path, mode_t type, dev_t number) {
    struct stat st;
    // A node that exists is used as it is.
    return stat(path.c_str(), &st) == 0 || mknod(path.c_str(), type | 0600, number) == 0;
}

// A free loop device holding `file`, cleared once its mount goes; -1 with
// `why` set. Other tests may take the same free device at the same
// moment: the loser asks again.
int attach(int file, std::string &device, std::string &why) {
    if (!node("/dev/loop-control", S_IFCHR, makedev(10, 237))) {
        why = std::string("no loop control here: ") + strerror(errno);
        return -1;
    }
    Fd control(open("/dev/loop-control", O_RDWR | O_CLOEXEC));
    if (!control.valid()) {
        why = std::string("no loop devices here: ") + strerror(errno);
        return -1;
    }
    // A racing caller can be handed the same free number; EBUSY means it was taken, so ask again,
    // up to 100 times. Any other failure stops at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        int n = ioctl(control.get(), LOOP_CTL_GET_FREE);
        if (n < 0) break;
        device = "/dev/loop" + std::to_string(n);
        if (!node(device, S_IFBLK, makedev(7, n))) break;
        Fd loop(open(device.c_str(), O_RDWR | O_CLOEXEC));
        if (!loop.valid()) break;
        if (ioctl(loop.get(), LOOP_SET_FD, file) != 0) {
            if (errno == EBUSY) continue;
            break;
        }
        loop_info64 info{};
        info.lo_flags = LO_FLAGS_AUTOCLEAR;
        if (ioctl(loop.get(), LOOP_SET_STATUS64, &info) != 0) {
            // Detaches the file so the device is not left holding it.
            ioctl(loop.get(), LOOP_CLR_FD, 0);
            break;
        }
        return loop.release();
    }
    why = std::string("no loop device can be had: ") + strerror(errno);
    return -1;
}

} // namespace

std::string mount(const std::string &dir, int mib, const std::string &options) {
    const std::string tool = mkfs();
    if (tool.empty()) return "mkfs.vfat (dosfstools) is not installed";
    // Gives each image in this process its own name: the first is /tmp/fat-medium-1.img.
    static int made = 0;
    const std::string image = "/tmp/fat-medium-" + std::to_string(++made) + ".img";
    {
        Fd file(open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        // Size in bytes is mib shifted by 20: 8 gives 8388608.
        if (!file.valid() || ftruncate(file.get(), off_t(mib) << 20) != 0)
            return "cannot make " + image;
    }
    if (system((tool + " -n MEDIUM " + image + " >/dev/null 2>&1").c_str()) != 0)
        return "mkfs.vfat failed";
    Fd file(open(image.c_str(), O_RDWR | O_CLOEXEC));
    std::string device, why;
    // Both descriptors close when mount() returns; the mount then holds the device, and autoclear
    // frees it when unmounted.
    Fd loop(file.valid() ? attach(file.get(), device, why) : -1);
    if (!loop.valid()) return why.empty() ? "cannot open " + image : why;
    // Lazily detaches any earlier mount at `dir`; its failure is ignored.
    umount2(dir.c_str(), MNT_DETACH);
    sandbox::makeDirs(dir);
    if (::mount(device.c_str(), dir.c_str(), "vfat", 0, options.c_str()) != 0)
        return std::string("cannot mount vfat: ") + strerror(errno);
    return "";
}

} // namespace fatmedium
