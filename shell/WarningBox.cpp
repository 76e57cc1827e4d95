/*
 * Shows a warning text with a "don't show again" box, whose state is read from and written back to
 * the "Warnings" profile section under the caller's key.
 */
#include "shell/WarningBox.h"

#include "platform/ui/App.h"
#include "shell/DialogData.h"

namespace {
constexpr const char* kWarnings = "Warnings";
}

CWarningBox::CWarningBox(const std::string& text, const std::string& key, CWnd* parent)
    : CBaseDialog(IDD_WARNINGBOX, parent), m_strText(text), m_strKey(key) {
    if (CWinApp* app = AfxGetApp()) m_bDontShow = static_cast<int>(app->GetProfileInt(kWarnings, m_strKey, 0));
    // The command flips the stored value rather than reading the box, so the value follows each
    // click from the initial check.
    AddCommand(IDC_DONT_SHOW_AGAIN, IDC_DONT_SHOW_AGAIN, [this](UINT) { m_bDontShow = m_bDontShow ? 0 : 1; });
}

CWarningBox::~CWarningBox() {
    if (CWinApp* app = AfxGetApp()) app->WriteProfileInt(kWarnings, m_strKey, m_bDontShow);
}

bool CWarningBox::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    SetDlgItemText(IDC_NOTICE_TEXT, m_strText);
    dialogdata::SetCheck(*this, IDC_DONT_SHOW_AGAIN, m_bDontShow != 0);
    return true;
}

