/*
 * Settings dialogs for the spectral analyses share one base that holds the profile section and the
 * sample rate. Each OnInitDialog fills the fields from the profile through ShowValue, ShowFftSize,
 * ShowPalette and ShowRanges, clamping stored values into range. Each OnOK reads every field with
 * ReadValue or ReadRanges and returns at the first refusal, before anything is stored. Only after
 * all checks pass does it write the values with Store and close through CBaseDialog::OnOK. The
 * wavelet dialog also estimates the computing cost from its settings, the rate and the channel
 * count, and refuses settings that cost too much.
 */
#include "editor/AnalysisDialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "editor/AudioDocHost.h"
#include "editor/AudioDocIds.h"
#include "platform/ui/Resources.h"
#include "platform/win/Text.h"
#include "processing/AnalysisTask.h"

namespace {

// These bounds apply to both the minimum and the maximum amplitude fields.
constexpr int kAmplitudeLow = -200;
constexpr int kAmplitudeHigh = 100;

// Shows an exclamation message, then puts the focus back on the refused field so the user can
// correct it there.
void Refuse(CWnd& dialog, int id, UINT message, const std::string& text) {
    GetAudioDocHost().ShowMessageText(message, text, MB_OK | MB_ICONEXCLAMATION);
    if (CWnd* field = dialog.GetDlgItem(id)) field->SetFocus();
}

}  // namespace

CAnalysisSettingsDlg::CAnalysisSettingsDlg(UINT id, const char* section, LONG rate, CWnd* parent)
    : CBaseDialog(id, parent), m_section(section), m_nRate(rate) {}

int CAnalysisSettingsDlg::Profile(const char* value, int defaultValue) const {
    return GetDocProfileInt(m_section, value, defaultValue);
}

void CAnalysisSettingsDlg::Store(const char* value, int number) const { WriteDocProfileInt(m_section, value, number); }

void CAnalysisSettingsDlg::ShowValue(int id, const char* value, int defaultValue, int low, int high) {
    // std::max(low, high) keeps the clamp range from being inverted. At rate 44100 the frequency
    // fields' high bound is 22050, so a stored 30000 shows as 22050. At rate 0 with low 1, the
    // range becomes [1, 1].
    SetDlgItemText(id, std::to_string(std::clamp(Profile(value, defaultValue), low, std::max(low, high))));
}

bool CAnalysisSettingsDlg::ReadValue(int id, int low, int high, int* out) {
    const std::optional<long> typed = win::ParseTypedInteger(GetDlgItemText(id));
    const long v = typed.value_or(0);
    // Text that is not a whole number gets the parse message. Nothing is written to out.
    if (!typed) {
        Refuse(*this, id, AFX_IDP_PARSE_INT, LoadResString(AFX_IDP_PARSE_INT));
        return false;
    }
    // The range message gets low and high as its two arguments.
    if (v < low || v > high) {
        Refuse(*this, id, AFX_IDP_PARSE_INT_RANGE,
               FormatPercentArgs(LoadResString(AFX_IDP_PARSE_INT_RANGE), {std::to_string(low), std::to_string(high)}));
        return false;
    }
    *out = int(v);
    return true;
}

void CAnalysisSettingsDlg::ShowFftSize(int defaultValue) {
    // The first entry that begins with the stored number, as CB_SELECTSTRING finds it.
    CWnd* list = GetDlgItem(kFftSize);
    if (!list) return;
    // Picks the first entry whose text starts with the stored digits. If no entry matches, the
    // current selection stays.
    const std::string stored = std::to_string(Profile("FFTSize", defaultValue));
    for (int i = 0; i < list->GetCount(); ++i)
        if (list->GetLBText(i).rfind(stored, 0) == 0) {
            list->SetCurSel(i);
            return;
        }
}

int CAnalysisSettingsDlg::ChosenFftSize() const {
    CWnd* list = GetDlgItem(kFftSize);
    const int index = list ? list->GetCurSel() : CB_ERR;
    // atoi reads only the leading digits of the entry text. With no selection the result is 0, and
    // OnOK then keeps the stored size.
    return index < 0 ? 0 : std::atoi(list->GetLBText(index).c_str());
}

void CAnalysisSettingsDlg::ShowPalette() {
    // The stored palette is clamped to list entries 0 to 3.
    if (CWnd* list = GetDlgItem(kPalette)) list->SetCurSel(std::clamp(Profile("Palette", 0), 0, 3));
}

void CAnalysisSettingsDlg::ShowRanges(int minFrequencyLow, int minFrequencyDefault) {
    // Half the rate is the upper bound for both frequency fields and the default maximum. For
    // example, 44100 gives 22050.
    const int nyquist = int(m_nRate / 2);
    ShowValue(kMinFrequency, "MinimumFrequency", minFrequencyDefault, minFrequencyLow, nyquist);
    ShowValue(kMaxFrequency, "MaximumFrequency", nyquist, minFrequencyLow, nyquist);
    ShowValue(kMinAmplitude, "MinimumAmplitude", -100, kAmplitudeLow, kAmplitudeHigh);
    ShowValue(kMaxAmplitude, "MaximumAmplitude", 0, kAmplitudeLow, kAmplitudeHigh);
}

bool CAnalysisSettingsDlg::ReadRanges(int minFrequencyLow, int* minFrequency, int* maxFrequency, int* minAmplitude,
                                      int* maxAmplitude) {
    // Raised to minFrequencyLow so the accepted range is never empty when half the rate lies below
    // it.
    const int nyquist = std::max(int(m_nRate / 2), minFrequencyLow);
    // Short-circuits at the first refused field, so later fields are neither read nor reported.
    if (!ReadValue(kMinFrequency, minFrequencyLow, nyquist, minFrequency) ||
        !ReadValue(kMaxFrequency, minFrequencyLow, nyquist, maxFrequency) ||
        !ReadValue(kMinAmplitude, kAmplitudeLow, kAmplitudeHigh, minAmplitude) ||
        !ReadValue(kMaxAmplitude, kAmplitudeLow, kAmplitudeHigh, maxAmplitude))
        return false;
    // Equal frequencies are refused too, with the focus on the minimum field.
    if (*minFrequency >= *maxFrequency) {
        Refuse(*this, kMinFrequency, IDS_FREQUENCY_ORDER, LoadResString(IDS_FREQUENCY_ORDER));
        return false;
    }
    return true;
}

// ---- spectrum ---------------------------------------------------------------------------------

CSpectrumDlg::CSpectrumDlg(LONG rate, CWnd* parent) : CAnalysisSettingsDlg(IDD, analysis::kSpectrumSection, rate, parent) {}

bool CSpectrumDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    ShowFftSize(4096);
    // The spectrum's minimum frequency may be 0 and defaults to 20.
    ShowRanges(0, 20);
    CheckDlgButton(kLogarithmic, Profile("LogarithmicFrequency", 1) != 0 ? BST_CHECKED : BST_UNCHECKED);
    return true;
}

void CSpectrumDlg::OnOK() {
    int minF = 0, maxF = 0, minA = 0, maxA = 0;
    if (!ReadRanges(0, &minF, &maxF, &minA, &maxA)) return;
    // A result of 0, meaning nothing is chosen, leaves the stored FFT size as it was.
    if (const int size = ChosenFftSize(); size > 0) Store("FFTSize", size);
    Store("MinimumFrequency", minF);
    Store("MaximumFrequency", maxF);
    Store("MinimumAmplitude", minA);
    Store("MaximumAmplitude", maxA);
    Store("LogarithmicFrequency", IsDlgButtonChecked(kLogarithmic) == BST_CHECKED ? 1 : 0);
    CBaseDialog::OnOK();
}

// ---- spectrogram ------------------------------------------------------------------------------

CSpectrogramDlg::CSpectrogramDlg(LONG rate, CWnd* parent)
    : CAnalysisSettingsDlg(IDD, analysis::kSpectrogramSection, rate, parent) {}

bool CSpectrogramDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    ShowValue(kWidth, "Width", 640, 100, 2000);
    ShowFftSize(4096);
    ShowPalette();
    // The spectrogram's minimum frequency may be 0 and defaults to 0.
    ShowRanges(0, 0);
    return true;
}

void CSpectrogramDlg::OnOK() {
    int width = 0, minF = 0, maxF = 0, minA = 0, maxA = 0;
    // The width is checked before the ranges, so its message comes first.
    if (!ReadValue(kWidth, 100, 2000, &width) || !ReadRanges(0, &minF, &maxF, &minA, &maxA)) return;
    Store("Width", width);
    if (const int size = ChosenFftSize(); size > 0) Store("FFTSize", size);
    const CWnd* palette = GetDlgItem(kPalette);
    // No selection (-1) is stored as palette 0.
    Store("Palette", palette ? std::max(palette->GetCurSel(), 0) : 0);
    Store("MinimumFrequency", minF);
    Store("MaximumFrequency", maxF);
    Store("MinimumAmplitude", minA);
    Store("MaximumAmplitude", maxA);
    CBaseDialog::OnOK();
}

// ---- wavelet ----------------------------------------------------------------------------------

CWaveletDlg::CWaveletDlg(LONG rate, int channels, CWnd* parent)
    : CAnalysisSettingsDlg(IDD, analysis::kWaveletSection, rate, parent), m_nChannels(channels) {}

bool CWaveletDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    ShowValue(kWidth, "Width", 640, 100, 2000);
    ShowValue(kHeight, "Height", 400, 100, 2000);
    ShowValue(kCoherence, "Coherence", 20, 0, 100);
    ShowPalette();
    // The wavelet's minimum frequency must be at least 1 and defaults to 100.
    ShowRanges(1, 100);
    return true;
}

void CWaveletDlg::OnOK() {
    analysis::WaveletSettings s;
    if (!ReadValue(kWidth, 100, 2000, &s.width) || !ReadValue(kHeight, 100, 2000, &s.height) ||
        !ReadValue(kCoherence, 0, 100, &s.coherence) ||
        !ReadRanges(1, &s.minFrequency, &s.maxFrequency, &s.minAmplitude, &s.maxAmplitude))
        return;
    const CWnd* palette = GetDlgItem(kPalette);
    s.palette = palette ? std::max(palette->GetCurSel(), 0) : 0;
    const analysis::WaveletCost cost = analysis::EstimateWaveletCost(s, m_nRate, m_nChannels);
    if (!cost.Acceptable()) {
        char memory[32], work[32];
        // The message shows the kernel size in MiB and the work in billions of multiply-adds, both
        // rounded. For example, kernelBytes 3145728 shows as "3".
        std::snprintf(memory, sizeof memory, "%.0f", cost.kernelBytes / (1024.0 * 1024.0));
        std::snprintf(work, sizeof work, "%.0f", cost.multiplyAdds / 1e9);
        Refuse(*this, kCoherence, IDS_WAVELET_TOO_LARGE,
               FormatText(LoadResString(IDS_WAVELET_TOO_LARGE), {memory, work}));
        return;
    }
    // Reached only after every check has passed, so a refused OK leaves the profile unchanged.
    Store("Width", s.width);
    Store("Height", s.height);
    Store("MinimumFrequency", s.minFrequency);
    Store("MaximumFrequency", s.maxFrequency);
    Store("MinimumAmplitude", s.minAmplitude);
    Store("MaximumAmplitude", s.maxAmplitude);
    Store("Coherence", s.coherence);
    Store("Palette", s.palette);
    CBaseDialog::OnOK();
}
