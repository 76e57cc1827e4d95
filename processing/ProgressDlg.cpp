#include "processing/ProgressDlg.h"

#include <algorithm>

#include "platform/ui/UiHost.h"

namespace {
constexpr UINT kSetProgressPosition = WM_USER + 2;  // PBM_SETPOS
constexpr auto kTick = std::chrono::milliseconds(100);
}  // namespace

CProgressDlg::CProgressDlg(IAudioTask* task, CWnd* parent)
    : CBaseDialog(IDD, parent), m_task(task), m_progress(task) {}

bool CProgressDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    m_told = std::make_shared<EndSignal>();
    if (m_task)
        m_task->SetEndNotice([this, alive = AliveToken(), told = m_told] {
            {
                std::lock_guard lock(told->mutex);
                told->ended = true;
            }
            told->changed.notify_all();
            GetUiHost().Post([this, alive] {
                if (!alive.expired() && !HasEnded()) TakeEnd();
            });
        });
    const std::string description = m_progress.Begin();
    SetTimer(kTimerId, kTick.count());
    SetDlgItemText(kDescriptionId, description);
    return true;
}

void CProgressDlg::OnBeforeModalLoop() {
    // Showing the dialog costs more than short work (an open of a few seconds of audio)
    // takes: such work is waited for here, as long as the first tick, and the dialog
    // never shows. A task that cannot tell its end is looked at every few milliseconds.
    if (!m_told) return;
    const auto until = std::chrono::steady_clock::now() + kTick;
    std::unique_lock lock(m_told->mutex);
    while (m_task && m_task->IsRunning() && !m_told->ended) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) break;
        m_told->changed.wait_until(lock, std::min(until, now + std::chrono::milliseconds(5)));
    }
    lock.unlock();
    TakeEnd();
}

void CProgressDlg::OnTimer(UINT_PTR id) {
    if (id == kTimerId && !HasEnded()) TakeEnd();
    CBaseDialog::OnTimer(id);
}

void CProgressDlg::TakeEnd() {
    const CTaskProgress::Tick tick = m_progress.OnTick();
    if (tick.finished) {
        KillTimer(kTimerId);
        EndDialog(IDOK);
    }
    if (CWnd* bar = GetDlgItem(kProgressBarId)) bar->SendMessage(kSetProgressPosition, static_cast<WPARAM>(tick.position));
}

void CProgressDlg::OnCancel() {
    KillTimer(kTimerId);
    m_progress.Cancel();
    EndDialog(IDCANCEL);
}
