// The thread behind an engine task: start, stop flag, progress and the final status
// that ITaskResult hands out.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/com/ComTypes.h"

namespace sonorith::filters {

class TaskRunner {
public:
    TaskRunner() = default;
    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;
    // Stops and waits: the owner must destroy the runner (or call Join) before the
    // state its work uses.
    ~TaskRunner() { Join(); }

    // Runs `work` on a new thread; its return value is the task's result (E_ABORT
    // when it returned early because a stop was asked). E_UNEXPECTED while running.
    HRESULT Start(std::function<HRESULT()> work);
    void RequestStop() { stop_.store(true, std::memory_order_release); }
    bool StopRequested() const { return stop_.load(std::memory_order_acquire); }
    bool IsRunning() const { return running_.load(std::memory_order_acquire); }
    void SetProgress(float p) { progress_.store(p, std::memory_order_relaxed); }
    float Progress() const { return progress_.load(std::memory_order_relaxed); }
    // S_FALSE (and E_UNEXPECTED) until a run has ended.
    HRESULT GetResult(HRESULT* result) const;
    // Asks a running task to stop and waits for its thread.
    void Join();

private:
    std::mutex mutex_;  // guards thread_
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> ended_{false};
    std::atomic<HRESULT> result_{E_UNEXPECTED};
    std::atomic<float> progress_{0.0f};
};

}  // namespace sonorith::filters
