#include "editor/ZoomBar.h"

#include <algorithm>
#include <vector>

#include "editor/WaveViewRules.h"
#include "platform/ui/App.h"

namespace {

// Every zoom bar alive; the main window's is the one whose frame that window is.
std::vector<CZoomBar*>& Bars() {
    static std::vector<CZoomBar*> bars;
    return bars;
}

}  // namespace

CZoomBar::CZoomBar() { Bars().push_back(this); }

CZoomBar::~CZoomBar() {
    auto& bars = Bars();
    bars.erase(std::remove(bars.begin(), bars.end(), this), bars.end());
}

bool CZoomBar::PreTranslateMessage(MSG* msg) {
    // The first keyboard message through the last (WM_KEYFIRST … 0x109).
    if (msg && msg->message >= 0x100 && msg->message <= 0x109) return false;
    return CDialogToolBar::PreTranslateMessage(msg);
}

CWnd* CZoomBar::Combo() const {
    auto& dialog = const_cast<CZoomBar*>(this)->GetDialog();
    return dialog.GetSafeHwnd() ? dialog.GetDlgItem(kComboId) : nullptr;
}

int CZoomBar::GetVerticalZoom() const {
    CWnd* combo = Combo();
    if (!combo) return 100;
    // The chosen list item when there is one, else what was typed.
    const int selected = combo->GetCurSel();
    const std::string text = selected >= 0 ? combo->GetLBText(selected) : combo->GetWindowText();
    return waveview::ZoomPercentFromText(text);
}

void CZoomBar::SetVerticalZoom(int percent) {
    CWnd* combo = Combo();
    if (!combo) return;
    const std::string text = waveview::ZoomText(percent);
    if (combo->GetWindowText() == text) return;
    // The first list item that begins with the text, when there is one, becomes the
    // chosen one; the field shows the text in any case.
    for (int i = 0, n = combo->GetCount(); i < n; ++i)
        if (combo->GetLBText(i).compare(0, text.size(), text) == 0) {
            combo->SetCurSel(i);
            break;
        }
    combo->SetWindowText(text);
}

CZoomBar* CZoomBar::FindMainZoomBar() {
    CWnd* main = AfxGetMainWnd();
    if (!main) return nullptr;
    for (CZoomBar* bar : Bars())
        if (bar->GetSafeHwnd() && (bar->GetParent() == main || bar->GetParentFrame() == main)) return bar;
    return nullptr;
}
