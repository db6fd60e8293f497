// A skin line in words for its author: why the box reads fewer numbers of
// it than its key takes, and whether a line the box skips was meant as one
// of its keys.
#pragma once

#include <string>

struct SkinKey {
    const char *name;
    int count;
    const char *fields[6];
};

// The four keys, in the order the box tests them.
extern const SkinKey skinKeys[4];

// The line as it may be quoted in a one-line message: cut after 60
// characters, control bytes and bytes beyond ASCII (a byte-order mark, which
// no one sees) written as \xNN.
std::string quoteLine(const char *line);

// For a line of `key` of which the box reads `scanned` numbers, fewer than
// the key takes: where its scan stops and what to write instead.
std::string shortLineHint(const char *line, const SkinKey &key, int scanned);

// Whether a line of `key` whose numbers all scan goes on with more
// numbers, which the box never reads.
bool hasMoreNumbers(const char *line, const SkinKey &key);

// The key a line the box skips was probably meant to be (-1 for none), with
// what hides it from the box: a byte-order mark, blanks before it, capital
// letters or "_" for "-".
int meantKey(const char *line, bool firstLine, std::string &hint);
