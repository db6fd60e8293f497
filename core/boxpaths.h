// The one place that knows where things live on the box.
#pragma once

namespace boxpath {

// The flash's writable partition while an operation holds it mounted.
constexpr const char *flashMount = "/tmp/jffs2";
constexpr const char *configFlash = "/tmp/jffs2/tuxbox/config/enigma/pickstart.conf";
// The flash system's init script, while the flash is mounted.
constexpr const char *flashInit = "/tmp/jffs2/etc/init";
constexpr const char *configVar = "/var/tuxbox/config/enigma/pickstart.conf";

constexpr const char *bootScript = "/tmp/bm.sh";
// Left by "/tmp/bm.sh" when the chosen image's chroot came back failed,
// after the flash's system was stopped for it: the chroot's status and the
// image's location, a line each. The flash system's start-up then runs
// again, and the boot menu, finding this, says why and starts the flash.
// RAM: the next power-up starts without it.
constexpr const char *failedStart = "/tmp/bm.failed";
// The flash system's start-up, which runs the flash's init script.
constexpr const char *flashStartup = "/etc/init.d/rcS";
// Present only on a system that must never show the boot menu.
constexpr const char *inactiveMarker = "/root/platform/kernel";

// Where the box mounts the media anyone may have written: a USB stick, a
// Compact Flash card, a hard disk.
constexpr const char *media[] = {"/var/mnt/usb", "/var/mnt/cf", "/hdd"};

constexpr const char *fallbackSkin = "/share/tuxbox/enigma/boot/blank.skin";
constexpr const char *fallbackPicture = "/share/tuxbox/enigma/boot/blank.png";
constexpr const char *font = "/share/fonts/pakenham.ttf";

} // namespace boxpath
