// Waiting in a test for what another thread does, without guessing how long it takes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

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

}  // namespace testcommon
