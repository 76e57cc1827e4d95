// The dialogs that ask for the processing tasks' parameters: normalize, insert
// silence, mix paste, the sample format of a new document, format conversion and the
// user's format presets. None of them touches a document; callers read their fields
// after OK.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/Registry.h"
#include "platform/ui/BaseDialog.h"

// A fader value in tenths of a decibel as a linear level; the bottom of a mix fader
// (−481) is silence.
float FaderTenthsToLevel(LONG tenths);

class CNormalizeDlg : public CBaseDialog {
public:
    static constexpr UINT IDD = 377;
    enum { kPanel = 1275, kLevelLabel = 1278, kFader = 1079, kByRms = 1276, kByPeak = 1277 };

    CNormalizeDlg(CWnd* parent = nullptr);
    bool OnInitDialog() override;
    // Stores the level and the kind, then ends with OK. Cancel stores nothing.
    void OnOK() override;

    void OnFaderChanged(const ControlEvent& e);
    void OnRmsChosen(const ControlEvent&);
    void OnPeakChosen(const ControlEvent&);

    float m_fLevel = 1.0f;  // linear
    int m_nLevel = 0;       // tenths of a decibel, −601 to 0
    int m_nRMS = 0;         // 1 by RMS, 0 by peak

private:
    void Refresh();
};

class CInsertSilenceDlg : public CBaseDialog {
public:
    static constexpr UINT IDD = 382;
    enum { kLength = 1081 };

    CInsertSilenceDlg(CWnd* parent = nullptr);
    // Stores the length shown when the dialog went, whether by OK or Cancel.
    ~CInsertSilenceDlg() override;
    bool OnInitDialog() override;
    // A length that is no number keeps the dialog open.
    void OnOK() override;

    float m_fLength;  // seconds
};

class CMixPasteDlg : public CBaseDialog {
public:
    static constexpr UINT IDD = 343;
    enum {
        kSteps = 1232, kClipFader = 1228, kSelectionFader = 1229, kMinimum = 1230, kMaximum = 1231, kClipLabel = 1233,
        kSelectionLabel = 1234, kPanel = 1235
    };

    CMixPasteDlg(CWnd* parent = nullptr);
    bool OnInitDialog() override;
    void OnOK() override;

    float m_fClipLevel = 1.0f;
    float m_fSelectionLevel = 1.0f;
    int m_nLengthRule = 0;  // 0 the shorter, 1 the longer of clipboard and selection
};

// The name of a new preset (at most 80 characters).
class CAddPresetDlg : public CBaseDialog {
public:
    static constexpr UINT IDD = 357;
    enum { kName = 1061 };

    explicit CAddPresetDlg(const std::string& caption = {}, CWnd* parent = nullptr);
    bool OnInitDialog() override;
    void OnOK() override;

    std::string m_strCaption;
    std::string m_strName;
};

class CRemovePresetDlg : public CBaseDialog {
public:
    static constexpr UINT IDD = 398;
    enum { kList = 1028 };

    CRemovePresetDlg(CWnd* parent = nullptr);
    bool OnInitDialog() override;
    void OnOK() override;

    std::vector<std::string> m_names;
    std::string m_strChosen;  // empty when nothing was selected
};

// The format of a new recording or document, with built-in and user presets.
class CSampleFormatDlg : public CBaseDialog {
public:
    static constexpr UINT IDD = 373;
    enum {
        kPresets = 1075, kRate = 1076, kResolution = 1077, kChannels = 1078, kAddPreset = 1035, kRemovePreset = 1036
    };
    static constexpr int kBuiltInPresets = 7;
    static constexpr const char* kPresetsKey = "\\FormatUserPresets";

    explicit CSampleFormatDlg(UINT templateId = IDD, CWnd* parent = nullptr);
    ~CSampleFormatDlg() override;
    bool OnInitDialog() override;
    void OnOK() override;
    virtual std::string GetHintText() const;

    void OnPresetChange();
    void OnResolutionChange();
    void OnAddPreset();
    void OnRemovePreset();

    // The rate, resolution and channels the controls hold; false (and a message) when the
    // rate is not a number from 1 to 512000.
    bool TakeControls();

    int m_nSampleRate;
    int m_nResolution;
    int m_nChannels;

protected:
    void FillControls();
    CRegistry m_presets;
};

class CConvertFormatDlg : public CSampleFormatDlg {
public:
    static constexpr UINT IDD = 317;
    enum { kDither = 1082 };

    CConvertFormatDlg(CWnd* parent = nullptr);
    bool OnInitDialog() override;
    void OnOK() override;

    int m_nDitherMode;
};
