#include "processing/ProgressDlg.h"

namespace {
constexpr UINT kSetProgressPosition = WM_USER + 2;  // PBM_SETPOS
}

CProgressDlg::CProgressDlg(IAudioTask* task, CWnd* parent) : CBaseDialog(IDD, parent), m_progress(task) {}

bool CProgressDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    const std::string description = m_progress.Begin();
    SetTimer(kTimerId, 100);
    SetDlgItemText(kDescriptionId, description);
    return true;
}

void CProgressDlg::OnTimer(UINT_PTR id) {
    const CTaskProgress::Tick tick = m_progress.OnTick();
    if (tick.finished) {
        KillTimer(kTimerId);
        EndDialog(IDOK);
    }
    if (CWnd* bar = GetDlgItem(kProgressBarId)) bar->SendMessage(kSetProgressPosition, static_cast<WPARAM>(tick.position));
    CBaseDialog::OnTimer(id);
}

void CProgressDlg::OnCancel() {
    KillTimer(kTimerId);
    m_progress.Cancel();
    EndDialog(IDCANCEL);
}
