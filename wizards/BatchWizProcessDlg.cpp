/*
 * Runs a batch job from a modal dialog. OnInitDialog starts the document's run and a 100 ms timer.
 * Each tick calls CBatchWizDoc::Step once and shows its two fractions and the current name. Cancel
 * holds the run while it asks, and a yes only asks the run to stop: the ticks go on until Step
 * ends it.
 */
#include "wizards/BatchWizProcessDlg.h"

#include "platform/ui/App.h"
#include "wizards/BatchWizDoc.h"

CBatchProcessDlg::CBatchProcessDlg(CBatchWizDoc* doc, CWnd* parent) : CDialog(IDD, parent), m_pDoc(doc) {}

bool CBatchProcessDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (!m_pDoc->StartRun()) {
        EndDialog(IDCANCEL);
        return true;
    }
    SetTimer(kTimerId, 100);
    for (int bar : {kOverallBarId, kFileBarId})
        if (CWnd* control = GetDlgItem(bar)) control->SendMessage(PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    return true;
}

void CBatchProcessDlg::OnTimer(UINT_PTR id) {
    if (id != kTimerId) return CDialog::OnTimer(id);
    if (m_stepping) return;
    float overall = 0.0f, file = 0.0f;
    std::string name;
    m_stepping = true;
    const bool running = m_pDoc->Step(&overall, &file, &name);
    m_stepping = false;
    if (!running) {
        KillTimer(kTimerId);
        EndDialog(m_pDoc->WasCancelled() ? IDCANCEL : IDOK);
    }
    // Step's fractions are scaled to the 0–100 bar range, so 0.375 shows as 37; the bars are set
    // even on the last tick.
    if (CWnd* bar = GetDlgItem(kOverallBarId)) bar->SendMessage(PBM_SETPOS, static_cast<WPARAM>(int(overall * 100)));
    if (CWnd* bar = GetDlgItem(kFileBarId)) bar->SendMessage(PBM_SETPOS, static_cast<WPARAM>(int(file * 100)));
    SetDlgItemText(kCurrentFileId, name);
}

void CBatchProcessDlg::OnCancel() {
    // Ignored while a tick runs, while the question is open, or once a stop was asked, because a
    // second stop would have nothing to do.
    if (m_asking || m_stepping || m_pDoc->WasCancelled()) return;
    KillTimer(kTimerId);
    m_pDoc->HoldRun(true);
    m_asking = true;
    const int answer = AfxMessageBox(IDS_CONFIRM_CANCEL, MB_YESNO | MB_ICONQUESTION);
    m_asking = false;
    if (answer == IDYES) m_pDoc->StopRun();
    m_pDoc->HoldRun(false);
    SetTimer(kTimerId, 100);
}
