/*
 * Erases a rewritable disc in the chosen recorder on a worker thread while a timer shows progress.
 * OnOK finds the device, waits for an erasable disc, disables both buttons and starts the thread;
 * the thread fills erased_, errorCode_ and failure_ and then sets done_. OnTimer reads those only
 * after it sees done_, then joins the thread and closes the dialog.
 */
#include "cd/CDEraserDlg.h"

#include "cd/CDBurnLogic.h"
#include "cd/CDBurnerIds.h"
#include "cd/MediumWaitDlg.h"
#include "editor/AudioDocHost.h"
#include "platform/ui/App.h"
#include "platform/ui/Resources.h"

CCDEraserDlg::CCDEraserDlg(CWnd* parent) : CBaseDialog(IDD, parent), engine_(burner::CreateEngine()) {
    engine_->Initialise();
    ON_CBN_SELCHANGE(kRecorderList, OnRecorderChanged);
}

CCDEraserDlg::~CCDEraserDlg() {
    // Joined before the device and engine go, as the thread uses the device; the device is
    // released before the engine shuts down.
    if (thread_.joinable()) thread_.join();
    device_.reset();
    engine_->Shutdown();
}

bool CCDEraserDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    recorders_ = FillRecorderList(GetDlgItem(kRecorderList), *engine_);
    // recorders_ maps list positions to engine device indices; the first recorder is preselected,
    // −1 when there is none.
    deviceIndex_ = recorders_.empty() ? -1 : recorders_.front();
    if (CWnd* bar = GetDlgItem(kProgressBar)) bar->SetRange(0, 100);
    CheckDlgButton(kQuickBox, BST_CHECKED);
    return true;
}

void CCDEraserDlg::OnRecorderChanged() {
    CWnd* list = GetDlgItem(kRecorderList);
    const int selected = list ? list->GetCurSel() : -1;
    if (selected >= 0 && std::size_t(selected) < recorders_.size()) deviceIndex_ = recorders_[std::size_t(selected)];
}

void CCDEraserDlg::OnOK() {
    if (IsErasing()) return;
    device_ = deviceIndex_ >= 0 ? engine_->DeviceAt(deviceIndex_) : nullptr;
    if (!device_) {
        AfxMessageBox(IDS_CD_NO_RECORDER, MB_OK | MB_ICONERROR);
        return;
    }
    // The wait is for a disc that can be erased: a full CD-RW has no free blocks.
    while (!device_->IsErasable()) {
        CWaitForMediumDlg wait(engine_.get(), deviceIndex_, LoadResString(IDS_CD_INSERT_RW),
                               CWaitForMediumDlg::Need::Erasable, this);
        // The handle is released during the wait and fetched again afterwards; cancelling the wait
        // leaves OnOK with nothing started.
        device_.reset();
        if (wait.DoModal() != IDOK) return;
        device_ = engine_->DeviceAt(deviceIndex_);
        if (!device_) {
            AfxMessageBox(IDS_CD_NO_RECORDER, MB_OK | MB_ICONERROR);
            return;
        }
    }
    done_ = false;
    quick_ = IsDlgButtonChecked(kQuickBox) == BST_CHECKED;
    for (int id : {IDOK, IDCANCEL})
        if (CWnd* button = GetDlgItem(id)) button->EnableWindow(false);
    SetTimer(kTimerId, 50);
    // The worker gets its own copies of the device and the mode, so it reads no dialog member
    // while it runs.
    thread_ = std::thread([this, device = device_, quick = quick_] {
        erased_ = device->Erase(quick);
        if (!erased_) {
            errorCode_ = device->LastError();
            failure_ = device->LastErrorText();
        }
        done_.store(true, std::memory_order_release);
    });
}

void CCDEraserDlg::OnCancel() {
    // Closing is refused while an erase runs, since the thread writes into this dialog.
    if (IsErasing()) return;
    EndDialog(IDCANCEL);
}

void CCDEraserDlg::OnTimer(UINT_PTR) {
    if (!device_) return;
    if (CWnd* bar = GetDlgItem(kProgressBar)) bar->SetPos(cdburn::ErasePercent(device_->EraseProgress()));
    // The acquire load pairs with the worker's release store, so erased_ and the error fields are
    // complete once done_ reads true.
    if (!done_.load(std::memory_order_acquire)) return;
    KillTimer(kTimerId);
    thread_.join();
    if (erased_) return EndDialog(IDOK);
    std::string text = FormatText(LoadResString(IDS_CD_BURN_ERROR), {std::to_string(errorCode_)});
    if (!failure_.empty()) text += "\n\n" + failure_;
    AfxMessageBoxFormatted(IDS_CD_BURN_ERROR, text, MB_OK | MB_ICONERROR);
    EndDialog(IDCANCEL);
}
