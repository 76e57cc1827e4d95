// The small dialogs of multitrack sessions: session settings (new session 537, session
// properties 379), the track name (358) and the clip properties (409). Callers fill the
// members before DoModal and read them after OK.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/BaseDialog.h"

class CSessionSettingsDlg : public CBaseDialog {
public:
    static constexpr int kName = 1304, kFolder = 1251, kBrowse = 3, kRate = 1076, kBits = 1077, kChannels = 1078,
                         kBeats = 1133, kBeatUnit = 1135, kTempo = 1134, kRecordChannels = 1137;
    static constexpr int kHeadings[4] = {1301, 1302, 1303, 1305};

    // 537 for a new session, 379 for the properties (name, folder and rate read-only).
    explicit CSessionSettingsDlg(UINT templateId, CWnd* parent = nullptr);

    bool OnInitDialog() override;
    void OnOK() override;

    std::int32_t m_nSampleRate = 44100;
    std::int16_t m_nChannels = 2;
    std::int16_t m_nBits = 16;
    std::int32_t m_nRecordChannels = 1;
    std::string m_strName;
    std::string m_strSessionFolder;  // set on OK: folder/name
    std::string m_strFolder;         // the user's documents folder unless set
    std::uint32_t m_nBeatsPerBar = 4;
    std::int32_t m_nBeatUnit = 4;
    float m_fTempo = 120.0f;

private:
    bool IsProperties() const;
    void OnNameChanged();
    void OnBrowse();
    // Fields → members; false (the field focused, a message shown) when a number is none.
    bool TakeFields();
    void PutFields();
};

class CRenameTrackDlg : public CDialog {
public:
    static constexpr int kName = 1257;
    CRenameTrackDlg();
    bool OnInitDialog() override;
    void OnOK() override;
    std::string m_strName;
};

class CClipPropertiesDlg : public CBaseDialog {
public:
    static constexpr int kTitle = 1307, kPath = 1308, kBrowse = 3;
    CClipPropertiesDlg();
    bool OnInitDialog() override;
    void OnOK() override;
    std::string m_strTitle;
    std::string m_strPath;

private:
    void OnBrowse();
};

namespace sessiondlg {
// A session name that can be a folder: not empty, no "/" or "\", not "." or "..".
bool IsFolderName(const std::string& name);
}  // namespace sessiondlg
