// Space on a medium as the installation counts it: what is free, how the
// medium's file system stores files and folders, and what a tree holds.
#pragma once

#include "estring.h"

#include <sys/types.h>

class Medium;

// Blocks available to unprivileged users times (block size / 1024), in KiB;
// 64 bits wide, so a disk of several TiB shows its true figure. Returns
// false (and 0) when the file system cannot be queried.
bool freeSpaceKiB(const eString &path, long long &kib);

// Sums of sizes that come from the medium or an image file: they stop at
// the largest figure instead of wrapping round to a small one.
constexpr unsigned long long roomUnlimited = ~0ULL;
unsigned long long addRoom(unsigned long long a, unsigned long long b);
unsigned long long multiplyRoom(unsigned long long a, unsigned long long b);

// How a file system lays out what is written to it. ext2 and its
// successors are counted with the indirect blocks of the oldest layout
// (files with extents take fewer), FAT with its clusters and 32-byte folder
// entries; anything else as whole blocks for a file's data and one block
// for every other entry.
struct FsLayout {
    enum Kind { plain, ext2, fat };
    Kind kind = plain;
    unsigned long long blockSize = 4096; // the cluster size on FAT
};

// What writing something takes: bytes of whole blocks, and inodes.
struct Room {
    unsigned long long bytes = 0;
    unsigned long long inodes = 0;
    void add(const Room &other) {
        bytes = addRoom(bytes, other.bytes);
        inodes = addRoom(inodes, other.inodes);
    }
};

// A regular file of `size` bytes of which `dataBytes` are written as data
// (the rest holes), its indirect blocks included.
Room fileRoom(const FsLayout &layout, unsigned long long size, unsigned long long dataBytes);

// The names a folder holds, as each file system stores them.
struct FolderNames {
    unsigned long long count = 0;
    unsigned long long ext2Bytes = 0; // 8 bytes and the name rounded up to 4 each
    unsigned long long fatSlots = 0;  // one 32-byte entry, one more per 13 characters
    unsigned long long longest = 0;   // the longest name's ext2 entry
    void add(unsigned long long nameLength);
};

// A folder holding these names, "." and ".." besides.
Room folderRoom(const FsLayout &layout, const FolderNames &names);

// A symbolic link whose target is `targetBytes` long (0 when not known),
// and a device, named pipe or socket.
Room linkRoom(const FsLayout &layout, unsigned long long targetBytes);
Room nodeRoom(const FsLayout &layout);

// The free room of the file system that holds the folder open as `dir`
// (any descriptor of it, O_PATH too) and its layout. `inodes` is
// roomUnlimited when the file system reports no count of them. False when
// it cannot be queried.
bool freeRoomAt(int dir, FsLayout &layout, Room &free);

// The bytes that the files and folders under `path` on the medium occupy
// and would give back when they are removed: each file once however many
// names it has, and only when all its names lie in the tree (a file linked
// in from elsewhere stays); links count as themselves, never what they lead
// to; other file systems are not entered, and nothing below recursiveWalkDepth levels is
// counted (so that a deep tree cannot use up the descriptors). 0 when
// nothing stands there.
long long bytesHeld(const Medium &medium, const eString &path);

// The same for the entry `name` of the folder open as `dir`. `otherMount`
// tells whether a mount was found inside the tree, which no removal or
// copy of it may enter.
unsigned long long bytesHeldAt(int dir, const eString &name, bool &otherMount);
