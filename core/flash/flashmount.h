// The flash's writable partition, mounted at "/tmp/jffs2" for the length of
// one operation and removed again afterwards.
#pragma once

// Clears a mount an earlier operation may have left, makes "/tmp/jffs2" and
// mounts the partition there. 0 when it is mounted; a failed mount is said
// on standard error and otherwise shows only as missing files.
int mountFlash();

// Unmounts "/tmp/jffs2" and removes the directory, but only once nothing is
// mounted there any more: a busy partition is left whole, and the removal
// never enters another mounted file system. 0 when "/tmp/jffs2" is gone.
int unmountFlash();

// True while some file system is mounted at "/tmp/jffs2".
bool flashMounted();

// Holds the partition mounted for the lifetime of the object.
class FlashMount {
  public:
    FlashMount() { mountFlash(); }
    ~FlashMount() { unmountFlash(); }
    FlashMount(const FlashMount &) = delete;
    FlashMount &operator=(const FlashMount &) = delete;
};
