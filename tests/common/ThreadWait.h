// Waiting in a test for what another thread does, without guessing how long it takes.
#pragma once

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

}  // namespace testcommon
