// A chain record's settings window, apart from the chain files so that their readers
// (and the fuzz target over them) need none of the windows.
#include "editor/ApplyTransformDlg.h"
#include "processing/TransformChain.h"

CApplyTransformDlg* CTransformInfo::GetSettingsDialog() {
    if (!m_pSettings && m_pEffect) {
        auto dialog = std::make_unique<CApplyTransformDlg>(nullptr, CSection(0, 0), 0, m_pEffect, false, m_clsid);
        // Hidden until a caller shows it.
        dialog->Create(CApplyTransformDlg::IDD_SETTINGS);
        m_pSettings = std::move(dialog);
    }
    return static_cast<CApplyTransformDlg*>(m_pSettings.get());
}
