// CBatchProcessDlg: the modal dialog that runs a batch job, polling it every 100 ms.
// IDOK when the run came to its end (RunFailed() on the document tells a failure),
// IDCANCEL when it could not start or the user cancelled; a cancelled run has ended
// when the dialog closes (its task stopped), and the caller's CBatchWizDoc::CancelRun
// finds nothing left to stop.
#pragma once

#include "platform/ui/Dialog.h"

class CBatchWizDoc;

class CBatchProcessDlg : public CDialog {
public:
    static constexpr UINT IDD = 353;
    static constexpr UINT kTimerId = 100;
    static constexpr int kOverallBarId = 1251;
    static constexpr int kFileBarId = 1252;
    static constexpr int kCurrentFileId = 1269;
    static constexpr UINT IDS_CONFIRM_CANCEL = 566;

    explicit CBatchProcessDlg(CBatchWizDoc* doc, CWnd* parent = nullptr);

    bool OnInitDialog() override;
    void OnTimer(UINT_PTR id) override;
    // Asks first, and the run holds while it asks: its task waits at its next block and
    // no step ends or starts. Yes stops the run; the dialog ends once its task has ended.
    void OnCancel() override;
    void OnOK() override {}

private:
    CBatchWizDoc* m_pDoc;
    bool m_stepping = false;  // a tick's messages must not let the next tick in
    bool m_asking = false;
};
