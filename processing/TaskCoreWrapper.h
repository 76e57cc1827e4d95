// CCoreTaskWrapper: an engine task (ICoreTask) behind IAudioTask, for import and
// export filters and the engine's copy tasks.
#pragma once

#include "common/engine/Task.h"
#include "platform/com/Unknown.h"
#include "processing/Task.h"

class CCoreTaskWrapper : public IAudioTask {
public:
    // Holds a reference to the engine task; a null task never runs.
    explicit CCoreTaskWrapper(ICoreTask* task);
    CCoreTaskWrapper(const CCoreTaskWrapper&) = delete;
    CCoreTaskWrapper& operator=(const CCoreTaskWrapper&) = delete;

    // True only when the engine answered S_OK.
    bool Start() override;
    void Stop() override;
    bool IsRunning() override;
    float GetProgress() override;
    std::string GetDescription() override;
    // A task the engine did not start has failed; otherwise the engine's final status
    // (ITaskResult), or S_OK when the engine task keeps none.
    HRESULT GetResult() override;
    // Passed on to an engine task that tells its end (ITaskEndNotice); others are polled.
    void SetEndNotice(std::function<void()> notice) override;

private:
    CComPtr<ICoreTask> m_task;
    HRESULT m_startResult = E_UNEXPECTED;  // until Start
};
