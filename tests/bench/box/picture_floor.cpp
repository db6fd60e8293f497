// The floor of the boot menu's start-up: a program that does nothing but
// decode the skin's picture and show it on the screen in the menu's mode,
// with the same PNG reader and the same screen stand-in. What the boot menu
// needs beyond this is its own cost.
// usage: picture_floor PICTURE
#include "pngfile.h"

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: picture_floor PICTURE\n");
        return 2;
    }
    int width = 0, height = 0;
    if (getPngSize(argv[1], &width, &height) != 0) return 1;
    std::vector<unsigned char> rgb(size_t(width) * size_t(height) * 3);
    if (loadPng(argv[1], rgb.data(), width, height) != 0) return 1;

    int fd = open("/dev/fb/0", O_RDWR);
    if (fd < 0) return 1;
    fb_var_screeninfo var = {};
    fb_fix_screeninfo fix = {};
    if (ioctl(fd, FBIOGET_VSCREENINFO, &var) != 0) return 1;
    var.xres = var.xres_virtual = 720;
    var.yres = var.yres_virtual = 576;
    var.bits_per_pixel = 16;
    if (ioctl(fd, FBIOPUT_VSCREENINFO, &var) != 0 || ioctl(fd, FBIOGET_FSCREENINFO, &fix) != 0)
        return 1;
    auto *screen = static_cast<unsigned char *>(
        mmap(nullptr, fix.smem_len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    if (screen == MAP_FAILED) return 1;

    const int rows = height < 576 ? height : 576, columns = width < 720 ? width : 720;
    for (int y = 0; y < rows; ++y) {
        const unsigned char *in = rgb.data() + size_t(y) * width * 3;
        auto *out = reinterpret_cast<uint16_t *>(screen + size_t(y) * fix.line_length);
        for (int x = 0; x < columns; ++x, in += 3)
            out[x] = uint16_t(((in[0] & 0xF8) << 8) | ((in[1] & 0xFC) << 3) | (in[2] >> 3));
    }
    munmap(screen, fix.smem_len);
    close(fd);
    return 0;
}
