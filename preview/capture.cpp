/*
 * Sends a descriptor into an anonymous memory file for the object's lifetime and restores it in
 * the destructor. stdio is flushed at each switch so that buffered output lands on the correct
 * side.
 */
#include "capture.h"

#include <cstdio>
#include <sys/mman.h>
#include <unistd.h>

CapturedOutput::CapturedOutput(int fd) : fd(fd) {
    fflush(nullptr);
    file = memfd_create("captured", MFD_CLOEXEC);
    kept = file < 0 ? -1 : dup(fd);
    // On any failure kept is -1: fd is left unchanged and the destructor restores nothing.
    if (kept < 0 || dup2(file, fd) < 0) {
        if (kept >= 0) close(kept);
        kept = -1;
    }
}

CapturedOutput::~CapturedOutput() {
    fflush(nullptr);
    if (kept >= 0) {
        dup2(kept, fd);
        close(kept);
    }
    if (file >= 0) close(file);
}

std::string CapturedOutput::text() {
    fflush(nullptr);
    std::string out;
    if (file < 0) return out;
    char chunk[4096];
    // pread at explicit offsets leaves the file position alone; reading stops once 64 KiB have
    // been collected.
    for (off_t at = 0; out.size() < 65536;) {
        const ssize_t got = pread(file, chunk, sizeof chunk, at);
        if (got <= 0) break;
        out.append(chunk, size_t(got));
        at += got;
    }
    return out;
}
