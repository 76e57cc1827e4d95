// CBatchProcessDlg: the modal dialog that runs a batch job, polling it every 100 ms.
// IDOK when the run came to its end (RunFailed() on the document tells a failure),
// IDCANCEL when it could not start or the user cancelled; after a cancel the caller
// calls CBatchWizDoc::CancelRun.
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
    // Asks first; only Yes ends the dialog.
    void OnCancel() override;
    void OnOK() override {}

private:
    CBatchWizDoc* m_pDoc;
};
