// The thread behind an engine task: start, stop flag, progress and the final status
// that ITaskResult hands out.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "common/engine/Task.h"
#include "common/engine/TaskEnd.h"
#include "common/engine/TaskHold.h"
#include "platform/win/ComTypes.h"
#include "sonorith/Export.h"

namespace sonorith::filters {

// Exported: the members the MP3 export calls.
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
    // The thread holds `owner` (the object whose members the work uses) until the work
    // has ended: objects that hold each other (a converter and the filters on either
    // side) may all be let go while it runs, and the last of them then goes on this
    // thread, after the work.
    SONORITH_API HRESULT Start(IUnknown* owner, std::function<HRESULT()> work);
    void RequestStop();
    bool StopRequested() const { return stop_.load(std::memory_order_acquire); }
    // While held, the work waits at its next block (ShouldStop) until let go or stopped.
    SONORITH_API void Hold(bool held);
    // For the work, once per block and before it completes its target: waits while the
    // task is held; true when a stop was asked.
    SONORITH_API bool ShouldStop();
    bool IsRunning() const { return running_.load(std::memory_order_acquire); }
    void SetProgress(float p) { progress_.store(p, std::memory_order_relaxed); }
    float Progress() const { return progress_.load(std::memory_order_relaxed); }
    // S_FALSE (and E_UNEXPECTED) until a run has ended.
    SONORITH_API HRESULT GetResult(HRESULT* result) const;
    // Asks a running task to stop and waits for its thread; on that thread itself (its
    // owner's last reference went there, after the work) lets the thread end alone.
    SONORITH_API void Join();
    // Whether the caller runs on this runner's thread.
    bool OnOwnThread();
    // Told at the end of each run started after it is set (null: none).
    SONORITH_API void SetEndSink(ITaskEndSink* sink);

private:
    std::mutex mutex_;  // guards thread_ and endSink_
    CComPtr<ITaskEndSink> endSink_;
    std::mutex holdMutex_;
    std::condition_variable letGo_;
    bool held_ = false;  // under holdMutex_
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> ended_{false};
    std::atomic<HRESULT> result_{E_UNEXPECTED};
    std::atomic<float> progress_{0.0f};
};

// An engine object whose ICoreTask runs on a TaskRunner: the polls and Stop, the same
// for every such object. The interfaces list must name ICoreTask; the object brings
// Start and GetDescription, and stops the runner in its destructor (its work reads the
// object's members).
template <class Derived, class... Interfaces>
class RunnerTask : public ComObject<Derived, Interfaces...> {
public:
    // Returns once the run has ended, its thread and what it held let go (unless asked
    // from the run itself): the thread holds the object, so a release after a stop no
    // longer waits for it as the destructor did.
    HRESULT Stop() override {
        runner_.RequestStop();
        if (!runner_.OnOwnThread()) runner_.Join();
        return S_OK;
    }
    HRESULT IsRunning(VARIANT_BOOL* running) override {
        if (!running) return E_POINTER;
        *running = runner_.IsRunning() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT GetProgress(float* progress) override {
        if (!progress) return E_POINTER;
        *progress = runner_.Progress();
        return S_OK;
    }
    // ITaskHold, for the objects that list it.
    virtual HRESULT Hold(VARIANT_BOOL held) {
        runner_.Hold(held != VARIANT_FALSE);
        return S_OK;
    }
    // ITaskEndNotice, for the objects that list it.
    virtual HRESULT SetEndSink(ITaskEndSink* sink) {
        runner_.SetEndSink(sink);
        return S_OK;
    }

protected:
    HRESULT StartRunner(std::function<HRESULT()> work) { return runner_.Start(this->GetUnknown(), std::move(work)); }

    TaskRunner runner_;
};

}  // namespace sonorith::filters
