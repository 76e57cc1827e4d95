/*
 * Runs a task's work on a thread of its own while other threads poll, hold, stop or wait for it.
 * Start resets the flags under mutex_ and launches the thread. That thread stores the result,
 * clears running_, tells the end sink and lets go of the owner last. Hold and RequestStop change
 * state under holdMutex_ and wake ShouldStop, where the work waits while it is held. Join takes
 * the thread out under mutex_ and joins it outside the lock.
 */
#include "sonorith/filters/TaskRunner.h"

#include <system_error>

namespace sonorith::filters {

HRESULT TaskRunner::Start(IUnknown* owner, std::function<HRESULT()> work) {
    std::lock_guard lock(mutex_);
    // A run that is still going refuses a second start; one that has ended but was never joined is
    // joined next, since assigning to a joinable thread_ would terminate.
    if (running_.load(std::memory_order_acquire)) return E_UNEXPECTED;
    if (thread_.joinable()) thread_.join();  // the previous run has ended
    stop_.store(false, std::memory_order_release);
    {
        std::lock_guard hold(holdMutex_);
        held_ = false;
    }
    ended_.store(false, std::memory_order_release);
    result_.store(E_UNEXPECTED, std::memory_order_release);
    progress_.store(0.0f, std::memory_order_relaxed);
    running_.store(true, std::memory_order_release);
    try {
        thread_ = std::thread([this, work = std::move(work), held = CComPtr<IUnknown>(owner),
                               sink = endSink_]() mutable {
            HRESULT hr;
            try {
                hr = work();
            } catch (const std::bad_alloc&) {
                hr = E_OUTOFMEMORY;
            } catch (...) {
                hr = E_FAIL;
            }
            work = nullptr;  // what it captured goes before the owner
            // result_ and ended_ are stored before running_ clears, so a caller whose acquire load
            // sees IsRunning false also finds GetResult ready.
            result_.store(hr, std::memory_order_release);
            ended_.store(true, std::memory_order_release);
            running_.store(false, std::memory_order_release);
            if (sink) sink->OnTaskEnded();
            sink.Release();
            // May destroy the owner and this runner with it: nothing of them is touched after.
            held.Release();
        });
    } catch (const std::system_error&) {
        running_.store(false, std::memory_order_release);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void TaskRunner::RequestStop() {
    {
        std::lock_guard lock(holdMutex_);
        // The store is made under holdMutex_ so that a ShouldStop between checking its predicate
        // and waiting cannot miss the wake-up.
        stop_.store(true, std::memory_order_release);
    }
    letGo_.notify_all();
}

void TaskRunner::Hold(bool held) {
    {
        std::lock_guard lock(holdMutex_);
        held_ = held;
    }
    letGo_.notify_all();
}

bool TaskRunner::ShouldStop() {
    std::unique_lock lock(holdMutex_);
    // For example, after Hold(true) and then RequestStop, the wait ends and ShouldStop returns
    // true.
    letGo_.wait(lock, [this] { return !held_ || StopRequested(); });
    return StopRequested();
}

HRESULT TaskRunner::GetResult(HRESULT* result) const {
    if (!result) return E_POINTER;
    if (!ended_.load(std::memory_order_acquire)) {
        *result = E_UNEXPECTED;
        return S_FALSE;
    }
    *result = result_.load(std::memory_order_acquire);
    return S_OK;
}

void TaskRunner::Join() {
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        if (running_.load(std::memory_order_acquire)) RequestStop();
        if (!thread_.joinable()) return;
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();  // its work has ended; joining itself would throw
            return;
        }
        thread = std::move(thread_);
    }
    // Outside the lock: the thread's last act may destroy the owner, whose destructor joins.
    thread.join();
}

void TaskRunner::SetEndSink(ITaskEndSink* sink) {
    std::lock_guard lock(mutex_);
    endSink_ = sink;
}

bool TaskRunner::OnOwnThread() {
    std::lock_guard lock(mutex_);
    return thread_.joinable() && thread_.get_id() == std::this_thread::get_id();
}

}  // namespace sonorith::filters
