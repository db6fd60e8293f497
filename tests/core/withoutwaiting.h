// For calls that must never wait on a named pipe.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <unistd.h>

// Runs `work`; a call that hangs on the named pipe at `pipe` is failed and
// set free by a writer, so that the test ends either way.
template <typename T> T withoutWaiting(const char *pipe, std::function<T()> work) {
    auto result = std::async(std::launch::async, work);
    if (result.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
        ADD_FAILURE() << "waited on " << pipe;
        int writer = open(pipe, O_WRONLY | O_NONBLOCK);
        if (writer >= 0) close(writer);
    }
    return result.get();
}
