/*
 * Waits in a small dialog, checking every 100 ms, until the chosen recorder holds a medium it can
 * use, and fills a list of the engine's recorders. The device is looked up by index on every
 * check, so one that has gone just stays not ready. An image recorder gets a button that puts in a
 * medium and checks at once.
 */
#include "cd/MediumWaitDlg.h"

#include "cd/CDBurnerIds.h"
#include "platform/burner/ImageRecorder.h"
#include "platform/ui/Resources.h"

bool CWaitForMediumDlg::IsReady(burner::Device& device, Need need) {
    // Erasable asks whether the medium can be erased; the other need wants at least one free
    // block.
    return need == Need::Erasable ? device.IsErasable() : device.FreeBlocks() > 0;
}

CWaitForMediumDlg::CWaitForMediumDlg(burner::Engine* engine, int deviceIndex, const std::string& message, Need need,
                                     CWnd* parent)
    : CDialog(IDD, parent), engine_(engine), deviceIndex_(deviceIndex), message_(message), need_(need) {
    AddCommand(kInsertId, kInsertId, [this](UINT) { OnInsert(); });
}

bool CWaitForMediumDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (!message_.empty()) SetDlgItemText(kTextId, message_);
    std::shared_ptr<burner::Device> device = engine_ ? engine_->DeviceAt(deviceIndex_) : nullptr;
    // Only an image recorder shows the button, labelled by the need.
    if (CWnd* insert = GetDlgItem(kInsertId); insert && dynamic_cast<burner::ImageRecorder*>(device.get())) {
        insert->SetWindowText(LoadResString(need_ == Need::Erasable ? IDS_CD_IMAGE_INSERT_RW : IDS_CD_IMAGE_INSERT_BLANK));
        insert->ShowWindow(SW_SHOW);
    }
    SetTimer(kTimerId, 100);
    return true;
}

void CWaitForMediumDlg::OnInsert() {
    std::shared_ptr<burner::Device> device = engine_ ? engine_->DeviceAt(deviceIndex_) : nullptr;
    if (auto* recorder = dynamic_cast<burner::ImageRecorder*>(device.get()))
        recorder->InsertMedium(need_ == Need::Erasable ? burner::Medium::ClosedCdRw : burner::Medium::BlankCdR);
    // Checks at once instead of waiting for the next tick.
    OnTimer(kTimerId);
}

void CWaitForMediumDlg::OnTimer(UINT_PTR id) {
    // A recorder that has gone keeps the dialog open: the user can still cancel.
    std::shared_ptr<burner::Device> device = engine_ ? engine_->DeviceAt(deviceIndex_) : nullptr;
    if (id == kTimerId && device && IsReady(*device, need_)) {
        KillTimer(kTimerId);
        EndDialog(IDOK);
    }
}

std::vector<int> FillRecorderList(CWnd* list, burner::Engine& engine) {
    std::vector<int> indexes;
    if (list) list->ResetContent();
    for (int i = 0; i < engine.DeviceCount(); ++i) {
        std::shared_ptr<burner::Device> device = engine.DeviceAt(i);
        // Empty slots and non-recorders are skipped, so list position n maps to indexes[n], e.g.
        // [0, 2] when device 1 cannot record.
        if (!device || !device->IsRecorder()) continue;
        indexes.push_back(i);
        if (list) list->AddString(device->Description());
    }
    if (list && !indexes.empty()) list->SetCurSel(0);
    return indexes;
}
