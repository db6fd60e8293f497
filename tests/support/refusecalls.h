// System calls made to answer as a file system that cannot hold something
// answers, for the whole process from here on (a seccomp filter: only in a
// child forked for it). Stands in where this machine's kernel lacks the
// file system itself.
#pragma once

#include <vector>

namespace refusecalls {

struct Answer {
    long call; // the system call's number (SYS_...)
    int error; // the errno it fails with; 0: it succeeds without doing anything
};

// False when the filter cannot be set.
bool install(const std::vector<Answer> &answers);

} // namespace refusecalls
