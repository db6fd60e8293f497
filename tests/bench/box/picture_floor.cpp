// The floor of the boot menu's start-up: a program that does nothing but
// decode the skin's picture and show it on the screen in the menu's mode,
// with the same PNG reader and the same screen stand-in. What the boot menu
// needs beyond this is its own cost.
// usage: picture_floor PICTURE
#include "pngfile.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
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

    // The conversion is as quick as the boot menu's (shift and mask, two
    // pixels a store), so that the floor never flatters the menu.
    const auto pack = [](const unsigned char *in) {
        return uint16_t(((in[0] << 8) & 0xF800) | ((in[1] << 3) & 0x7E0) | (in[2] >> 3));
    };
    const int rows = height < 576 ? height : 576, columns = width < 720 ? width : 720;
    for (int y = 0; y < rows; ++y) {
        const unsigned char *in = rgb.data() + size_t(y) * width * 3;
        unsigned char *out = screen + size_t(y) * fix.line_length;
        int x = 0;
        for (; x + 1 < columns; x += 2, in += 6) {
            const uint16_t two[2] = {pack(in), pack(in + 3)};
            memcpy(out + 2 * size_t(x), two, sizeof two);
        }
        if (x < columns) {
            const uint16_t one = pack(in);
            memcpy(out + 2 * size_t(x), &one, sizeof one);
        }
    }
    munmap(screen, fix.smem_len);
    close(fd);
    return 0;
}
