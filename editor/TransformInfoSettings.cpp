/*
 * Builds a record's settings dialog on the first request, from its effect and class id, and hands
 * it to the record to own.
 */
#include "editor/TransformInfoSettings.h"

#include "editor/ApplyTransformDlg.h"
#include "processing/TransformChain.h"

CApplyTransformDlg* GetSettingsDialog(CTransformInfo& record) {
    // A window already set is returned as is, so repeated calls reuse one dialog.
    if (!record.GetSettingsWindow() && record.m_pEffect) {
        auto dialog = std::make_unique<CApplyTransformDlg>(nullptr, CSection(0, 0), 0, record.m_pEffect, false,
                                                           record.m_clsid);
        dialog->Create(CApplyTransformDlg::IDD_SETTINGS);
        record.SetSettingsWindow(std::move(dialog));
    }
    return static_cast<CApplyTransformDlg*>(record.GetSettingsWindow());
}
