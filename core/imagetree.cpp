/*
 * Checks entry names and builds each entry's path, adding its bytes to the part's running total;
 * an unsafe or repeated name is refused before the path's length is checked.
 */
#include "imagetree.h"

namespace {

const size_t longestPath = 4096;

} // namespace

bool safeEntryName(const std::string &name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\n\0", 3)) == std::string::npos;
}

int joinEntryPath(const std::string &parent, const std::string &name, std::set<std::string> &names,
                  size_t &pathBytes, std::string &full) {
    if (!safeEntryName(name) || !names.insert(name).second) return treeUnsafe;
    full = parent.empty() ? name : parent + "/" + name;
    pathBytes += full.size();
    return full.size() >= longestPath || pathBytes > pathBudget ? treeCorrupt : treeRead;
}
