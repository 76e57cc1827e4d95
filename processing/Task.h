// The task contract: every long operation runs as an IAudioTask that the user-interface
// thread starts, polls from a timer, may stop, and finishes once it has stopped.
//
// Calling order for an owner: SetEndNotice, if wanted; Start once; poll IsRunning /
// GetProgress; Stop at any time; once IsRunning returned false: OnFinished, GetResult, GetResultSection; then
// destroy. A task is never destroyed while IsRunning returns true (Stop, then poll).
// Every operation is called on the user-interface thread; only CBaseTask::Run runs on
// the worker.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "processing/Section.h"
#include "platform/win/ComTypes.h"

class IAudioTask {
public:
    virtual ~IAudioTask() = default;
    // True when the work was started.
    virtual bool Start() = 0;
    // Asks the task to stop and returns at once.
    virtual void Stop() = 0;
    virtual bool IsRunning() = 0;
    // 0.0 to 1.0.
    virtual float GetProgress() = 0;
    // The operation's name: the progress dialog shows it, the undo step is named by it.
    virtual std::string GetDescription() = 0;
    // When true, `section` is the range of the document that the output replaces. A
    // task whose work did not run to its end reports none.
    virtual bool GetResultSection(CSection& section) { return false; }
    // True when the output is the section's own audio in its place, followed by any
    // tail the effects ring on with: anchors in the section then keep their places.
    // Otherwise the section's anchors scale with its new length.
    virtual bool KeepsTime() { return false; }
    // True when a plug-in's tail still rang at the user's limit and was cut there.
    virtual bool TailCut() { return false; }
    // Once, on the user-interface thread, after the task has stopped.
    virtual void OnFinished() {}
    // `notice` runs on the thread where the work ended, once IsRunning gives false, when
    // the work ended by itself (after a Stop it may not come), so that the owner takes the
    // end at once instead of at its next poll. Set before Start. A task that cannot tell
    // ignores it: its owner polls on.
    virtual void SetEndNotice(std::function<void()> notice) {}
    // The final status once stopped: a failure code when the work failed, so that an
    // owner never takes a failed load or save for a finished one.
    virtual HRESULT GetResult() { return S_OK; }
};

// A task whose work (Run) executes on a worker thread of its own.
class CBaseTask : public IAudioTask {
public:
    CBaseTask() = default;
    CBaseTask(const CBaseTask&) = delete;
    CBaseTask& operator=(const CBaseTask&) = delete;
    // Waits for a worker that is still ending. Owners stop the task and wait for
    // IsRunning to turn false before they destroy it: Run may use the derived object.
    ~CBaseTask() override;

    // Starts the worker; false when it could not be created or the task was started before.
    bool Start() override;
    // Sets the stop flag; neither waits nor kills.
    void Stop() override;
    // False before Start; afterwards true until Run has returned.
    bool IsRunning() override;
    // S_OK unless Run reported a failure through SetResult or threw.
    HRESULT GetResult() override;
    void SetEndNotice(std::function<void()> notice) override { m_endNotice = std::move(notice); }

protected:
    // The work. Poll IsStopRequested at least once per block and return when it is set;
    // touch no window and leave the document alone (do that in OnFinished).
    virtual void Run() = 0;

    bool IsStopRequested() const { return m_stop.load(std::memory_order_acquire); }
    // Called from Run when the work failed.
    void SetResult(HRESULT result) { m_result.store(result, std::memory_order_release); }

private:
    void ThreadProc();

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    std::atomic<HRESULT> m_result{S_OK};
    std::function<void()> m_endNotice;
};
