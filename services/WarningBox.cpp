/*
 * Shows a notice with a check box that silences it, and keeps the box's state in the profile under
 * the notice's key. The state is read when the dialog is constructed, taken from the check box
 * only when OK ends the dialog, and written back when the object is destroyed, so Cancel keeps the
 * stored value.
 */
#include "services/WarningBox.h"

#include "platform/ui/App.h"

CWarningBox::CWarningBox(const std::string& text, const std::string& key, CWnd* parent)
    : CBaseDialog(IDD_WARNINGBOX, parent), m_strText(text), m_strKey(key) {
    if (CWinApp* app = AfxGetApp()) m_bDontShow = static_cast<int>(app->GetProfileInt(kWarnings, m_strKey, 0));
}

CWarningBox::~CWarningBox() {
    if (CWinApp* app = AfxGetApp()) app->WriteProfileInt(kWarnings, m_strKey, m_bDontShow);
}

bool CWarningBox::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    SetDlgItemText(IDC_NOTICE_TEXT, m_strText);
    CheckDlgButton(IDC_DONT_SHOW_AGAIN, m_bDontShow ? BST_CHECKED : BST_UNCHECKED);
    return true;
}

void CWarningBox::OnOK() {
    if (GetSafeHwnd()) m_bDontShow = IsDlgButtonChecked(IDC_DONT_SHOW_AGAIN) == BST_CHECKED ? 1 : 0;
    CBaseDialog::OnOK();
}

