// Makes the entries of an unpacked tree below one folder, each with the *at()
// calls on folders opened one name at a time without following a link, so
// that nothing renamed or linked there meanwhile leads a write elsewhere.
#pragma once

#include "partreader.h"

#include <string>
#include <vector>

// The folders from the top down to the last one asked for, held open.
class DirChain {
  public:
    explicit DirChain(int top) : top(top) {}
    ~DirChain();
    DirChain(const DirChain &) = delete;
    DirChain &operator=(const DirChain &) = delete;
    // The descriptor of the folder `path` below the top ("" the top itself),
    // owned by the chain; -1 with errno when a name on the way is unsafe, is
    // missing or is no folder.
    int open(const std::string &path);

  private:
    struct OpenFolder {
        std::string name;
        int fd;
    };
    int top;
    std::vector<OpenFolder> openFolders;
    // A folder deeper than the chain holds, and its path.
    int deep = -1;
    std::string deepPath;
    void drop(size_t level);
    int openDeep(int fd, const std::string &path, size_t from);
};

// Each call returns 0, or -1 with `why` saying in plain words what failed
// and for which entry.
class TreeWriter {
  public:
    explicit TreeWriter(int top);
    std::string why;

    // A folder that only we may write to until finishDir() gives it its mode.
    int makeDir(const std::string &path);
    // A new file, open for writing its data: a descriptor, or -1.
    int createFile(const std::string &path);
    // Gives the file its size (holes at its end; `sized` when the data
    // written already ends there), owner, mode and time, and closes it.
    int finishFile(int fd, const std::string &path, unsigned long long size, const EntryDetails &d,
                   bool sized = false);
    int makeLink(const std::string &path, const EntryDetails &d);
    // A device, named pipe or socket.
    int makeNode(const std::string &path, const EntryDetails &d);
    // A second name of the entry made at `existing`.
    int linkTo(const std::string &existing, const std::string &path);
    // Owner, mode and time of a folder (the top itself for ""), once all it
    // holds is written.
    int finishDir(const std::string &path, const EntryDetails &d);
    // Records a failed write of `path` (errno says why).
    int fail(const char *doing, const std::string &path);

  private:
    int top;
    DirChain dirs;
    bool owners;
    // The folder of `path` and its last name, checked.
    int parentOf(const std::string &path, std::string &name);
    const char *fileSystem() const;
};
