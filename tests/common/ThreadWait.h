// Waiting in a test for what another thread does, without guessing how long it takes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace testcommon {

// Polls `done` until it holds; the limit only ends a test that would otherwise hang, so it
// is generous for a loaded machine. A benchmark may ask less often, as a tight poll costs
// this process CPU time, which counts where a benchmark sets CPU times side by side.
inline bool WaitFor(const std::function<bool()>& done, int seconds = 30,
                    std::chrono::milliseconds poll = std::chrono::milliseconds(1)) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(poll);
    }
    return true;
}

// Whether `task` still runs: an editor task answers IsRunning() itself, an engine task
// through IsRunning(&flag) (an answer other than S_OK counts as ended).
template <class Task>
bool TaskIsRunning(Task& task) {
    if constexpr (requires { task.IsRunning(); }) {
        return bool(task.IsRunning());
    } else {
        std::int16_t running = 0;
        return task.IsRunning(&running) == 0 && running != 0;
    }
}

// Waits until `task` has ended; false when it still runs at the deadline. Without gtest,
// for the benchmarks; tests call RunTaskToEnd.
template <class Task>
bool WaitForTaskEnd(Task& task, std::chrono::seconds deadline = std::chrono::seconds(120),
                    std::chrono::milliseconds poll = std::chrono::milliseconds(1)) {
    return WaitFor([&task] { return !TaskIsRunning(task); }, int(deadline.count()), poll);
}

// Waits until `task` has ended. A task still running at the deadline fails the test with
// a message and gives false, so a stuck task ends its program in seconds instead of
// hanging it until CTest's limit.
template <class Task>
bool RunTaskToEnd(Task& task, std::chrono::seconds deadline = std::chrono::seconds(120)) {
    if (WaitForTaskEnd(task, deadline)) return true;
    ADD_FAILURE() << "the task was still running after " << deadline.count() << " s";
    return false;
}

// Starts `task` and waits until it has ended; a task that does not start fails the test
// too.
template <class Task>
bool StartAndRunToEnd(Task& task, std::chrono::seconds deadline = std::chrono::seconds(120)) {
    if (!task.Start()) {
        ADD_FAILURE() << "the task did not start";
        return false;
    }
    return RunTaskToEnd(task, deadline);
}

// Lets a document's task (if any) run out and hands its end to the document, as the
// view's timer does; false when it still ran at the deadline.
template <class Doc>
bool FinishDocumentTask(Doc& doc, std::chrono::seconds deadline = std::chrono::seconds(120)) {
    if (doc.GetTask() && !RunTaskToEnd(*doc.GetTask(), deadline)) return false;
    doc.OnTaskFinished();
    return true;
}

// A fake that holds back a thread of the code under test (a sink that does not return, a
// read that waits) holds it this long at most. A test that fails before it lets the thread
// go must still end: its objects join that thread. Longer than any wait of a test while it
// holds one (WaitFor's 30 s, a minute for a task's first read).
inline constexpr std::chrono::seconds kHoldDeadline{90};

// Fails the running test; defined by the test programs' main (TestMain.cpp), absent from a
// benchmark that uses a fake, which prints instead.
void FailTest(const std::string& message) __attribute__((weak));

// Waits on `changed` under `lock` until `released` holds; at the deadline the test fails
// and the held thread goes on.
template <class Released>
bool WaitReleased(std::condition_variable& changed, std::unique_lock<std::mutex>& lock, Released released,
                  std::chrono::seconds deadline = kHoldDeadline) {
    if (changed.wait_for(lock, deadline, released)) return true;
    const std::string message =
        "a thread the test held back was not let go within " + std::to_string(deadline.count()) + " s";
    if (FailTest)
        FailTest(message);
    else
        std::fprintf(stderr, "%s\n", message.c_str());
    return false;
}

// A hold on a fake's thread: it lets the thread go when it leaves scope, so an assertion
// that returns early lets it go too. Release lets it go earlier.
class [[nodiscard]] Held {
public:
    explicit Held(std::function<void()> letGo) : letGo_(std::move(letGo)) {}
    Held(Held&& other) noexcept : letGo_(std::exchange(other.letGo_, {})) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { Release(); }
    void Release() {
        if (auto letGo = std::exchange(letGo_, {})) letGo();
    }

private:
    std::function<void()> letGo_;
};

}  // namespace testcommon
