#include "imagecontents.h"

#include "fd.h"
#include "imagefile.h"
#include "mediumfile.h"

#include <map>
#include <set>
#include <unistd.h>

namespace {

// Where an entry of `upper` passes through what `lower` holds as other
// than a directory (`at` that path), or stands where `lower` has an entry
// of another kind (`at` the entry's own path).
struct Crossing {
    const TreeEntry *entry = nullptr; // of `upper`; none: the parts merge
    std::string at;
    char lowerKind = 0;
};

Crossing crosses(const std::map<std::string, char> &lower, const std::vector<TreeEntry> &upper) {
    Crossing c;
    for (const TreeEntry &e : upper) {
        for (size_t slash = e.path.find('/'); slash != std::string::npos;
             slash = e.path.find('/', slash + 1)) {
            auto above = lower.find(e.path.substr(0, slash));
            if (above != lower.end() && above->second != 'd')
                return {&e, above->first, above->second};
        }
        auto same = lower.find(e.path);
        if (same != lower.end() && same->second != e.kind) return {&e, e.path, same->second};
    }
    return c;
}

const char *kindName(char kind) {
    return kind == 'd'   ? "a folder"
           : kind == 'f' ? "a file"
           : kind == 'l' ? "a link"
                         : "a device or other node";
}

std::map<std::string, char> kinds(const std::vector<TreeEntry> &entries) {
    std::map<std::string, char> out;
    for (const TreeEntry &e : entries)
        out.emplace(e.path, e.kind);
    return out;
}

} // namespace

bool mergeIsSafe(const std::vector<TreeEntry> &squashfs, const std::vector<TreeEntry> &cramfs) {
    return !crosses(kinds(squashfs), cramfs).entry && !crosses(kinds(cramfs), squashfs).entry;
}

namespace {

// The first place where the merge is not safe; `upperCramfs` tells which
// part's entry crosses the other's.
Crossing firstCrossing(const std::vector<TreeEntry> &squashfs, const std::vector<TreeEntry> &cramfs,
                       bool &upperCramfs) {
    upperCramfs = true;
    Crossing c = crosses(kinds(squashfs), cramfs);
    if (c.entry) return c;
    upperCramfs = false;
    return crosses(kinds(cramfs), squashfs);
}

} // namespace

std::string mergeConflict(const std::vector<TreeEntry> &squashfs,
                          const std::vector<TreeEntry> &cramfs) {
    bool upperCramfs = true;
    const Crossing c = firstCrossing(squashfs, cramfs, upperCramfs);
    if (!c.entry) return "";
    const char *upperName = upperCramfs ? "cramfs" : "squashfs",
               *lowerName = upperCramfs ? "squashfs" : "cramfs";
    const std::string upper = upperName, lower = lowerName;
    if (c.at == c.entry->path)
        return c.at + " is " + kindName(c.lowerKind) + " in the " + lower + " part and " +
               kindName(c.entry->kind) + " in the " + upper +
               " part: the parts do not merge there. Make it the same in both parts, or leave "
               "it out of one";
    return c.entry->path + " of the " + upper + " part lies below " + c.at + ", which the " +
           lower + " part holds as " + kindName(c.lowerKind) +
           ": the parts do not merge there. Make " + c.at + " a folder in the " + lower +
           " part, or leave it out of one";
}

std::string mergeConflictPath(const std::vector<TreeEntry> &squashfs,
                              const std::vector<TreeEntry> &cramfs) {
    bool upperCramfs = true;
    return firstCrossing(squashfs, cramfs, upperCramfs).at;
}

Room unpackedRoom(const std::vector<TreeEntry> &squashfs, const std::vector<TreeEntry> &cramfs,
                  const FsLayout &layout) {
    // The merged tree, as the merge rule in imagecontents.h says. Which part
    // an entry comes from keeps the parts' inode numbers apart.
    std::map<std::string, std::pair<const TreeEntry *, int>> merged;
    for (const TreeEntry &e : squashfs)
        merged[e.path] = {&e, 0};
    for (const TreeEntry &e : cramfs)
        merged[e.path] = {&e, 1};

    std::map<std::string, FolderNames> folders;
    folders[""]; // the image's own folder
    std::set<std::pair<int, unsigned long long>> written;
    Room room;
    for (const auto &m : merged) {
        const TreeEntry &e = *m.second.first;
        const size_t slash = e.path.rfind('/');
        const bool top = slash == std::string::npos;
        folders[top ? std::string() : e.path.substr(0, slash)].add(e.path.size() -
                                                                   (top ? 0 : slash + 1));
        if (e.kind == 'd') {
            folders[e.path];
            continue;
        }
        // Further names of a file are links to it: a name in a folder, no
        // more. FAT has no such links; the unpack writes each name whole.
        if (e.inode != 0 && layout.kind != FsLayout::fat &&
            !written.emplace(m.second.second, e.inode).second)
            continue;
        if (e.kind == 'f')
            room.add(fileRoom(layout, e.size, e.dataBytes));
        else if (e.kind == 'l')
            room.add(linkRoom(layout, e.size));
        else
            room.add(nodeRoom(layout));
    }
    for (const auto &f : folders)
        room.add(folderRoom(layout, f.second));
    return room;
}

int checkImageContents(const ImagePart &cramfsPart, const ImagePart &squashfsPart,
                       const FsLayout &layout, Room &needed, bool &known, MediumNeeds *needs,
                       std::string *clashAt) {
    needed = Room();
    known = false;
    std::vector<TreeEntry> cramfs, squashfs;
    EntryTraits traits;
    EntryTraits *keep = needs ? &traits : nullptr;
    int cramfsRead =
        readCramfsTree(cramfsPart.fd, cramfsPart.offset, cramfsPart.bytes, cramfs, keep);
    int squashfsRead =
        readSquashfsTree(squashfsPart.fd, squashfsPart.offset, squashfsPart.bytes, squashfs, keep);

    // The cramfs part's unpack tool takes names as they come: what this
    // reader cannot follow is not unpacked either.
    if (cramfsRead == treeUnsafe || squashfsRead == treeUnsafe) return contentsUnsafe;
    if (cramfsRead != treeRead || squashfsRead == treeCorrupt) return contentsUnreadable;
    // The installer unpacks with these same readers: a part they cannot read
    // (an older format, a compressor unknown here) can never be installed.
    if (squashfsRead == treeUnsupported) return contentsUnreadable;
    if (!mergeIsSafe(squashfs, cramfs)) {
        if (clashAt) *clashAt = mergeConflictPath(squashfs, cramfs);
        return contentsUnsafe;
    }
    needed = unpackedRoom(squashfs, cramfs, layout);
    known = true;
    if (needs) needs->add(traits);
    return contentsSafe;
}

int checkImageContents(const eString &imageFile, long long blockSize, long long &needed) {
    needed = -1;
    int fd = openRegularFile(imageFile.c_str());
    if (fd < 0) return contentsUnreadable;
    ImagePart cramfs, squashfs;
    FsLayout layout;
    layout.blockSize = blockSize > 0 ? (unsigned long long)blockSize : 1;
    Room room;
    bool known = false;
    int result = imageParts(fd, cramfs, squashfs)
                     ? checkImageContents(cramfs, squashfs, layout, room, known)
                     : contentsUnreadable;
    close(fd);
    if (result == contentsSafe && known) {
        room.add(
            fileRoom(layout, (unsigned long long)cramfs.bytes, (unsigned long long)cramfs.bytes));
        room.add(fileRoom(layout, (unsigned long long)squashfs.bytes,
                          (unsigned long long)squashfs.bytes));
        needed = room.bytes > (unsigned long long)__LONG_LONG_MAX__ ? __LONG_LONG_MAX__
                                                                    : (long long)room.bytes;
    }
    return result;
}
