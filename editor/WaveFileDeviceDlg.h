// The settings of the WAV-file devices (20330): the file the input records from or the
// output plays into, typed or chosen with the program's file dialog. The name is kept
// where the drivers read it ("FileName" under "Audio Drivers\WaveFileInput" or
// "Audio Drivers\WaveFile" of the product key).
#pragma once

#include <string>

#include "platform/ui/BaseDialog.h"

class CWaveFileDeviceDlg : public CBaseDialog {
public:
    static constexpr UINT IDD = 20330;
    enum { kFileName = 1001, kBrowse = 1002 };

    // `input`: the recording device (an existing file to read) or the playback device.
    CWaveFileDeviceDlg(bool input, std::string fileName, CWnd* parent = nullptr);
    bool OnInitDialog() override;
    void OnOK() override;

    const std::string& GetFileName() const { return m_strFileName; }

    static bool StoreFileName(bool input, const std::string& path);

private:
    void OnBrowse();
    void OnNameChange();

    bool m_bInput;
    std::string m_strFileName;
};
