// Waiting in a test for what another thread does, without guessing how long it takes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace testcommon {

// Polls `done` until it holds; the limit only ends a test that would otherwise hang, so it
// is generous for a loaded machine.
inline bool WaitFor(const std::function<bool()>& done, int seconds = 30) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Waits until `task` (anything with IsRunning()) has ended. A task still running at the
// deadline fails the test with a message and gives false, so a stuck task ends its
// program in seconds instead of hanging it until CTest's limit.
template <class Task>
bool RunTaskToEnd(Task& task, std::chrono::seconds deadline = std::chrono::seconds(60)) {
    if (WaitFor([&task] { return !task.IsRunning(); }, int(deadline.count()))) return true;
    ADD_FAILURE() << "the task was still running after " << deadline.count() << " s";
    return false;
}

}  // namespace testcommon
