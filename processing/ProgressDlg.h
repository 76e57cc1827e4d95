// CProgressDlg: the modal "Bitte warten" dialog that runs one task. It starts the task,
// shows its description and progress every 100 ms, and closes when the task stops
// (IDOK, also when the start failed) or after cancel once the task no longer runs
// (IDCANCEL). Either way the caller then owns a stopped task; closing with IDOK says
// nothing about success, so the caller asks IAudioTask::GetResult.
#pragma once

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
    void OnTimer(UINT_PTR id) override;
    // Stops the task and ends the dialog only once the task has stopped.
    void OnCancel() override;
    // Enter must not end the dialog while the task still runs.
    void OnOK() override {}

private:
    CTaskProgress m_progress;
};
