// CProgressDlg: the modal "Bitte warten" dialog that runs one task. It starts the task,
// shows its description and progress every 100 ms, and closes when the task stops
// (IDOK, also when the start failed; work done within the first tick never shows the
// dialog, and a task that tells its end is not left to the next tick) or after cancel
// once the task no longer runs (IDCANCEL). Either way the caller then owns a stopped
// task; closing with IDOK says nothing about success, so the caller asks
// IAudioTask::GetResult.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/ui/BaseDialog.h"
#include "processing/TaskProgress.h"

class CProgressDlg : public CBaseDialog {
public:
    static constexpr UINT IDD = 329;
    static constexpr UINT kTimerId = 100;
    static constexpr int kProgressBarId = 1047;
    static constexpr int kDescriptionId = 1048;

    // The task stays the caller's.
    explicit CProgressDlg(IAudioTask* task, CWnd* parent = nullptr);

    bool OnInitDialog() override;
    // Short work is waited for here, before the window shows.
    void OnBeforeModalLoop() override;
    void OnTimer(UINT_PTR id) override;
    // Stops the task and ends the dialog only once the task has stopped.
    void OnCancel() override;
    // Enter must not end the dialog while the task still runs.
    void OnOK() override {}

private:
    // Ends the dialog once the task no longer runs.
    void TakeEnd();

    // Set from the task's thread when its work has ended.
    struct EndSignal {
        std::mutex mutex;
        std::condition_variable changed;
        bool ended = false;
    };

    IAudioTask* m_task;
    CTaskProgress m_progress;
    std::shared_ptr<EndSignal> m_told;
};
