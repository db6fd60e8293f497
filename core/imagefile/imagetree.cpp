/*
 * Reads each part's tree through its PartReader and keeps the rules that entry names and paths
 * must meet. joinEntryPath builds a child's path and charges it against a shared budget, and
 * namesOnce refuses a folder that holds one name twice.
 */
#include "imagetree.h"

#include "partreader.h"
#include "treedepth.h"

#include <algorithm>
#include <cstring>

namespace {

int readTree(std::unique_ptr<PartReader> part, std::vector<TreeEntry> &out,
             EntryTraits *traits) {
    EntryDetails root;
    part->traits = traits;
    int result = part->list(out, nullptr, root);
    // Folded in so that callers see only the results the header lists.
    return result == treeTooLarge ? treeCorrupt : result;
}

} // namespace

bool safeEntryName(const std::string &name) {
    // The length 3 is needed: without it the literal would end at the zero byte and zero bytes
    // would never be found.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\n\0", 3)) == std::string::npos;
}

int joinEntryPath(const std::string &parent, const std::string &name, size_t &left,
                  std::string &full) {
    if (!safeEntryName(name)) return treeUnsafe;
    size_t bytes = parent.empty() ? name.size() : parent.size() + 1 + name.size();
    // A path this long counts as corrupt tables rather than as an unsafe name.
    if (bytes >= longestEntryPath) return treeCorrupt;
    full.reserve(bytes);
    full = parent;
    if (!full.empty()) full += '/';
    full += name;
    // Each entry costs its struct plus its path's bytes from `left`; once the budget runs out, the
    // result is treeTooLarge.
    return spend(left, sizeof(TreeEntry) + full.size()) ? int(treeRead) : int(treeTooLarge);
}

// Compares each entry's name from byte `nameAt` of its path, for the entries from `first` on. With
// fewer than two there is nothing to compare.
int namesOnce(const std::vector<TreeEntry> &tree, size_t first, size_t nameAt) {
    if (tree.size() - first < 2) return treeRead;
    // Sorting places into the list keeps this to one small allocation per
    // folder, however many entries it holds.
    std::vector<uint32_t> order(tree.size() - first);
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = uint32_t(first + i);
    auto name = [&](uint32_t i) { return tree[i].path.c_str() + nameAt; };
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return strcmp(name(a), name(b)) < 0; });
    // Equal names end up next to each other once sorted: "b", "a", "b" sorts to "a", "b", "b", and
    // the last pair matches.
    for (size_t i = 1; i < order.size(); ++i)
        if (strcmp(name(order[i - 1]), name(order[i])) == 0) return treeUnsafe;
    return treeRead;
}

int readCramfsTree(int fd, long long offset, long long room, std::vector<TreeEntry> &out,
                   EntryTraits *traits) {
    return readTree(cramfsPart(fd, offset, room), out, traits);
}

int readSquashfsTree(int fd, long long offset, long long room, std::vector<TreeEntry> &out,
                     EntryTraits *traits) {
    // A negative room is passed to the squashfs reader as 0.
    return readTree(squashfsPart(fd, offset, room < 0 ? 0 : room), out, traits);
}
