// menuswitch: switches the boot menu on ("BM") or off ("FW") in the flash's
// init script from inside the emulated box, as the plug-in's Save does.
// The power-cut test runs it where a GUI would be in the way.
// usage: menuswitch BM|FW|other
#include "bmboot.h"

#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: menuswitch MODE\n");
        return 2;
    }
    bmboot boot;
    boot.activateMenu(argv[1]);
    return 0;
}
