// The settings dialogs of the spectral analyses: spectrum (391), spectrogram (337) and
// wavelet transform (397). Each shows the stored settings for the document's sample
// rate and writes them back to the profile on OK; Cancel writes nothing. OK is refused,
// with a message, for a value outside its range, a minimum frequency at or above the
// maximum, and wavelet settings too large to compute.
#pragma once

#include <string>

#include "platform/ui/BaseDialog.h"

class CAnalysisSettingsDlg : public CBaseDialog {
public:
    enum {
        kFftSize = 1258, kPalette = 1060, kLogarithmic = 1292, kMinFrequency = 1295, kMaxFrequency = 1296,
        kMinAmplitude = 1293, kMaxAmplitude = 1294, kWidth = 1055, kHeight = 1057, kCoherence = 1059
    };
    static constexpr UINT IDS_FREQUENCY_ORDER = 64701;
    static constexpr UINT IDS_WAVELET_TOO_LARGE = 64702;

protected:
    CAnalysisSettingsDlg(UINT id, const char* section, LONG rate, CWnd* parent);

    // The field shows the stored value (or the default), limited to the range.
    void ShowValue(int id, const char* value, int defaultValue, int low, int high);
    // The field's whole number within [low, high]; false (message shown, field focused) otherwise.
    bool ReadValue(int id, int low, int high, int* out);
    void ShowFftSize(int defaultValue);
    // The number of the chosen list text, 0 when none is chosen.
    int ChosenFftSize() const;
    void ShowPalette();
    // The frequencies and amplitudes in one go; false when one is refused.
    bool ReadRanges(int minFrequencyLow, int* minFrequency, int* maxFrequency, int* minAmplitude, int* maxAmplitude);
    void ShowRanges(int minFrequencyLow, int minFrequencyDefault);
    int Profile(const char* value, int defaultValue) const;
    void Store(const char* value, int number) const;

    std::string m_section;
    LONG m_nRate;
};

class CSpectrumDlg : public CAnalysisSettingsDlg {
public:
    static constexpr UINT IDD = 391;
    explicit CSpectrumDlg(LONG rate, CWnd* parent = nullptr);
    bool OnInitDialog() override;
    void OnOK() override;
};

class CSpectrogramDlg : public CAnalysisSettingsDlg {
public:
    static constexpr UINT IDD = 337;
    explicit CSpectrogramDlg(LONG rate, CWnd* parent = nullptr);
    bool OnInitDialog() override;
    void OnOK() override;
};

class CWaveletDlg : public CAnalysisSettingsDlg {
public:
    static constexpr UINT IDD = 397;
    // `channels` sizes the work the settings would cost.
    CWaveletDlg(LONG rate, int channels, CWnd* parent = nullptr);
    bool OnInitDialog() override;
    void OnOK() override;

private:
    int m_nChannels;
};
