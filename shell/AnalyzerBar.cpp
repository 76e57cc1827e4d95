/*
 * Creates and sizes each analyzer pane's hosted control and the output pane's fader, and turns
 * fader values into gains for the output driver. An analyzer pane asks its control for a preferred
 * size once, at creation, and never makes the control smaller than that afterwards. Fader events
 * reach the application's output driver through OnVolumeChanged.
 */
#include "shell/AnalyzerBar.h"

#include <algorithm>
#include <cmath>

#include "shell/SonavelleApp.h"

namespace {

constexpr COLORREF kOutLevelBackground = RGB(52, 72, 106);
// The pane's caption lies outside its client area here.
constexpr int kCaptionHeight = 0;

}  // namespace

int CAnalyzerBar::OnCreate() {
    if (CDockablePane::OnCreate() == -1) return -1;
    m_host.SetClassId(m_clsid);
    // Without a class id, or if the host fails, the pane is still created but stays empty;
    // GetAnalyzer and GetControl then give null.
    if (m_clsid == GUID_NULL || !m_host.Create(std::string(), WS_CHILD | WS_VISIBLE, RECT{}, this, kControlId)) return 0;
    CComQIPtr<IAnalyzer> analyzer(m_host.GetControlUnknown());
    if (!analyzer) return 0;
    LONG cx = 0, cy = 0;
    if (SUCCEEDED(analyzer->GetSize(&cx, &cy))) {
        m_preferredWidth = int(cx);
        m_preferredHeight = int(cy) + kCaptionHeight;
    }
    m_analyzer = analyzer;
    const RECT client = GetClientRect();
    OnSize(SIZE_RESTORED, client.Width(), client.Height());
    return 0;
}

void CAnalyzerBar::OnSize(UINT type, int cx, int cy) {
    CDockablePane::OnSize(type, cx, cy);
    if (!m_host.GetSafeHwnd()) return;
    m_host.MoveWindow(0, 0, std::max(cx, m_preferredWidth), std::max(cy, m_preferredHeight - kCaptionHeight), true);
}

COutLevelBar::COutLevelBar() { ON_EVENT(kFader, 1, OnVolumeChanged); }

int COutLevelBar::OnCreate() {
    if (CDockablePane::OnCreate() == -1) return -1;
    SetColors(kOutLevelBackground, RGB(255, 255, 255));
    return 0;
}

void COutLevelBar::OnSize(UINT type, int cx, int cy) {
    CDockablePane::OnSize(type, cx, cy);
    if (CWnd* fader = GetDlgItem(kFader)) fader->MoveWindow((cx - 40) / 2, 10, 80, cy - 20, true);
}

float COutLevelBar::GainOf(LONG value) {
    if (value == -601) return 0.0f;
    // Example: -200 is -20 dB, so the gain is 10^(-20/20) = 0.1, and 0 gives 1.
    return float(std::pow(10.0, (double(value) / 10.0) / 20.0));
}

void COutLevelBar::ApplyVolume(IUnknown* driver, LONG value) {
    if (CComQIPtr<IOutputVolume> volume(driver); volume) volume->SetVolume(GainOf(value));
}

void COutLevelBar::OnVolumeChanged(const ControlEvent& e) {
    CSonavelleApp* app = GetSonavelleApp();
    // Without an application the driver is null, and ApplyVolume sets nothing.
    ApplyVolume(app ? app->GetOutputDriver() : nullptr, e.Long(0));
}

void ConvertPcm16ToFloat(float* destination, int count, const short* source) {
    // Example: 16384 gives about 0.50002.
    for (int i = 0; i < count; ++i) destination[i] = float(static_cast<long double>(source[i]) / 32767.0L);
}
