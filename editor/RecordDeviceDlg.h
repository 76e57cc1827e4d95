// CDeviceDlg (315): every device of every registered recording and playback driver, one
// of each to choose, each driver's own settings (the file of the WAV-file devices), and
// the choice stored where LoadAudioDeviceSetting reads it ("Recording Device",
// "Playback Device").
#pragma once

#include <string>
#include <vector>

#include "common/engine/Devices.h"
#include "platform/ui/BaseDialog.h"

class CDeviceDlg : public CBaseDialog {
public:
    static constexpr UINT IDD = 315;
    enum { kRecording = 1082, kPlayback = 1083, kRecordingSettings = 1225, kPlaybackSettings = 1224 };

    // One listed device: its index within its driver and the driver's class.
    struct AudioDeviceData {
        LONG index = 0;
        CLSID driver{};
    };

    explicit CDeviceDlg(CWnd* parent = nullptr);
    bool OnInitDialog() override;
    void OnOK() override;
    void OnRecordingDriverChange();
    void OnPlaybackDriverChange();

    // The combo boxes' items, in item order.
    std::vector<AudioDeviceData> m_recording;
    std::vector<AudioDeviceData> m_playback;

private:
    void FillDeviceList(bool recording);
    void OnDriverChange(bool recording);
    void OnSettings(bool recording);

    CComPtr<IDriverSettings> m_pRecordingSettings;
    CComPtr<IDriverSettings> m_pPlaybackSettings;
    // The WAV-file devices have no settings of their own: the program's dialog names
    // their file. The file name each currently selected driver knows; "" for others.
    bool m_bRecordingFile = false;
    bool m_bPlaybackFile = false;
    std::string m_strRecordingFile;
    std::string m_strPlaybackFile;
};
