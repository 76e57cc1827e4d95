/*
 * Shared behaviour of wizard pages. Once the template's window exists, the page records its
 * natural client size and sets its colours. Placeholders in the layout give way to controls made
 * in code, and those controls keep the placeholder's Tab place. Enter and Escape are kept from
 * ending the page, and changes to the Back and Next flags are pushed to the manager.
 * TakePlaceholder must run before TakePlaceholderTabPlace for the same id, because only it records
 * the neighbour.
 */
#include "services/WizardPage.h"

#include "services/WizardMgr.h"

namespace {
constexpr UINT kGetDialogCode = 0x0087;  // WM_GETDLGCODE
constexpr LRESULT kWantsMessage = 0x0004;  // DLGC_WANTMESSAGE
}  // namespace

CWizardPage::CWizardPage(UINT templateId, CWizardDoc* document, CWizardMgr* manager)
    : CBaseDialog(templateId), m_pManager(manager), m_pDocument(document) {
    // Pages laid out for a smaller font than ours outgrow small page areas.
    SetScrollsAsChild(true);
}

bool CWizardPage::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    SetWindow(this);
    const RECT client = GetClientRect();
    // Taken right after the base init, so later resizing by the host does not change what
    // GetNaturalSize reports unless SetNaturalSize is called.
    m_naturalSize = SIZE{client.Width(), client.Height()};
    // White text on the page's blue (what the page's static colours are).
    SetColors(m_backgroundColor, RGB(255, 255, 255));
    return true;
}

RECT CWizardPage::TakePlaceholder(int id) {
    RECT place{};
    if (CWnd* frame = GetDlgItem(id)) {
        place = frame->GetWindowRect();
        ScreenToClient(place);
        // The child just before the placeholder. It stays null when the placeholder is the first
        // child, and TakePlaceholderTabPlace then leaves the control's Tab place alone.
        CWnd* before = nullptr;
        for (CWnd* child : GetChildren()) {
            if (child == frame) break;
            before = child;
        }
        m_beforePlaceholder[id] = before;
        frame->DestroyWindow();
    }
    return place;
}

void CWizardPage::TakePlaceholderTabPlace(CWnd& control, int id) {
    const auto found = m_beforePlaceholder.find(id);
    if (found != m_beforePlaceholder.end() && found->second) control.MoveAfterInTabOrder(*found->second);
}

void CWizardPage::SetHeading(int id) {
    if (CWnd* item = GetDlgItem(id)) item->SetFont(GetHeadingFont());
}

bool CWizardPage::PreTranslateMessage(MSG* msg) {
    if (msg && msg->message == WM_KEYDOWN) {
        if (msg->wParam == VK_ESCAPE) return true;
        if (msg->wParam == VK_RETURN) {
            // A multi-line edit takes Enter; anywhere else it would end the dialog.
            CWnd* target = CWnd::FromHandle(msg->hwnd);
            // With no window behind the message the code is 0, so Enter is swallowed.
            const LRESULT code = target ? target->SendMessage(kGetDialogCode, VK_RETURN, 0) : 0;
            if (!(code & kWantsMessage)) return true;
        }
    }
    return CBaseDialog::PreTranslateMessage(msg);
}

void CWizardPage::OnSize(UINT type, int cx, int cy) {
    CBaseDialog::OnSize(type, cx, cy);
    Relayout();
}

void CWizardPage::EnableNext(bool enable) {
    m_bNextEnabled = enable;
    if (m_pManager) m_pManager->UpdateButtons();
}

void CWizardPage::EnableBack(bool enable) {
    m_bBackEnabled = enable;
    if (m_pManager) m_pManager->UpdateButtons();
}
