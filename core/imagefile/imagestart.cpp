/*
 * Judges, before anything is unpacked, whether the merged tree of an image's two parts holds what
 * a start needs. readMergedTree lists the squashfs part and then the cramfs part into one map, so
 * a path both hold ends up with the cramfs entry, and refuses parts whose merge is not safe.
 * findInImage walks a path through that map as a chrooted process would, following links.
 * treeHasStartNeed and hasStartScript judge the entry it finds, and imageFileHasStartScript
 * applies this to an image file.
 */
#include "imagestart.h"

#include "fd.h"
#include "imagecontents.h"
#include "mediumfile.h"
#include "partreader.h"
#include "resolvepath.h"
#include "startable.h"

#include <sys/stat.h>
#include <vector>

namespace {

bool listPart(std::unique_ptr<PartReader> reader, std::vector<TreeEntry> &entries,
              MergedTree &tree) {
    std::vector<EntryDetails> details;
    EntryDetails root;
    // Entries and details are paired by index below, so a list whose details do not match its
    // entries one to one is refused.
    if (reader->list(entries, &details, root) != treeRead || details.size() != entries.size())
        return false;
    // Each part writes the root, so the part listed last sets its mode.
    tree[""] = {'d', root.mode, ""};
    // Assignment overwrites, so the part listed later wins on a shared path.
    for (size_t i = 0; i < entries.size(); ++i)
        tree[entries[i].path] = {entries[i].kind, details[i].mode, std::move(details[i].target)};
    return true;
}

// Splits `path` into its names, the last first, onto `pending`.
void pushNames(const std::string &path, std::vector<std::string> &pending) {
    size_t end = path.size();
    while (end > 0) {
        // "a/b/c" pushes "c", "b", "a", so the back of `pending` is the first name; empty names
        // from "//" or a leading "/" are skipped.
        size_t slash = path.rfind('/', end - 1);
        size_t start = slash == std::string::npos ? 0 : slash + 1;
        if (end > start) pending.push_back(path.substr(start, end - start));
        if (slash == std::string::npos) break;
        end = slash;
    }
}

} // namespace

bool readMergedTree(const ImagePart &cramfs, const ImagePart &squashfs, MergedTree &tree) {
    tree.clear();
    std::vector<TreeEntry> cramfsEntries, squashfsEntries;
    // The squashfs part is listed first so that the cramfs part's entries replace it, as the
    // unpack writes them.
    return listPart(squashfsPart(squashfs.fd, squashfs.offset, squashfs.bytes), squashfsEntries,
                    tree) &&
           listPart(cramfsPart(cramfs.fd, cramfs.offset, cramfs.bytes), cramfsEntries, tree) &&
           mergeIsSafe(squashfsEntries, cramfsEntries);
}

bool findInImage(const MergedTree &tree, const std::string &path, std::string &found) {
    std::vector<std::string> pending;
    pushNames(path, pending);
    std::string at; // the folder reached so far
    int links = 0;
    while (!pending.empty()) {
        const std::string name = std::move(pending.back());
        pending.pop_back();
        if (name == ".") continue;
        // At the top, `at` is "" and stays "", so ".." cannot leave the image.
        if (name == "..") {
            size_t slash = at.rfind('/');
            at = slash == std::string::npos ? "" : at.substr(0, slash);
            continue;
        }
        const std::string next = at.empty() ? name : at + "/" + name;
        auto entry = tree.find(next);
        if (entry == tree.end()) return false;
        if (entry->second.kind == 'l') {
            if (++links > resolveLinkLimit || entry->second.target.empty()) return false;
            const std::string &target = entry->second.target;
            // The target's names go on top of those still pending, so they are walked before the
            // rest of the path. A relative target starts from the folder that holds the link. An
            // absolute one starts again at the top: "etc" linked to "/x/etc" makes
            // "etc/init.d/rcS" continue as "x", "etc", "init.d", "rcS".
            if (target[0] == '/') at.clear();
            pushNames(target, pending);
            continue;
        }
        // Only a directory may have names after it.
        if (!pending.empty() && entry->second.kind != 'd') return false;
        at = next;
    }
    found = at;
    return tree.count(at) != 0;
}

bool treeHasStartNeed(const MergedTree &tree, const StartNeed &need) {
    for (const char *path : need.paths) {
        std::string at;
        if (!path || !findInImage(tree, path, at)) continue;
        const MergedEntry &entry = tree.at(at);
        // A file needs at least one of the three execute bits.
        if (need.folder ? entry.kind == 'd' : entry.kind == 'f' && (entry.mode & 0111)) return true;
    }
    return false;
}

bool hasStartScript(const MergedTree &tree) {
    return treeHasStartNeed(tree, *startNeedFor(startLacksScript));
}

int imageFileHasStartScript(const eString &imageFile) {
    Fd fd(openRegularFile(imageFile.c_str()));
    ImagePart cramfs, squashfs;
    MergedTree tree;
    if (!fd.valid() || !imageParts(fd.get(), cramfs, squashfs) ||
        !readMergedTree(cramfs, squashfs, tree))
        return startUnknown;
    return hasStartScript(tree) ? startFound : startMissing;
}
