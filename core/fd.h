// A descriptor that is closed with its owner: the walks and copies hold many
// at once and must let none of them go on any path.
#pragma once

#include <unistd.h>

class Fd {
  public:
    explicit Fd(int fd = -1) : fd(fd) {}
    ~Fd() { reset(); }
    Fd(Fd &&other) noexcept : fd(other.release()) {}
    Fd &operator=(Fd &&other) noexcept {
        reset(other.release());
        return *this;
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;

    int get() const { return fd; }
    bool valid() const { return fd >= 0; }
    int release() {
        int f = fd;
        fd = -1;
        return f;
    }
    void reset(int f = -1) {
        if (fd >= 0) close(fd);
        fd = f;
    }

  private:
    int fd;
};
