#include "cd/MediumWaitDlg.h"

bool CWaitForMediumDlg::IsReady(burner::Device& device, Need need) {
    return need == Need::Erasable ? device.IsErasable() : device.FreeBlocks() > 0;
}

CWaitForMediumDlg::CWaitForMediumDlg(burner::Engine* engine, int deviceIndex, const std::string& message, Need need,
                                     CWnd* parent)
    : CDialog(IDD, parent), engine_(engine), deviceIndex_(deviceIndex), message_(message), need_(need) {}

bool CWaitForMediumDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (!message_.empty()) SetDlgItemText(kTextId, message_);
    SetTimer(kTimerId, 100);
    return true;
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
        if (!device || !device->IsRecorder()) continue;
        indexes.push_back(i);
        if (list) list->AddString(device->Description());
    }
    if (list && !indexes.empty()) list->SetCurSel(0);
    return indexes;
}
