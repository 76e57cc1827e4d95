/*
 * Fills two combo boxes with every device of each driver class listed under the product key's
 * input and output driver keys, and keeps a vector of (device index, driver class) beside each box
 * so that a combo item number indexes straight into it. Each selection change creates the chosen
 * driver, keeps its settings interface for the settings button, and notes whether it is a WAV-file
 * device and which file it names. OnSettings then shows either the driver's own settings or the
 * program's file dialog. OnOK writes the chosen index and class into the application profile;
 * Cancel writes nothing.
 */
#include "editor/RecordDeviceDlg.h"

#include "common/Registry.h"
#include "common/engine/ProductKey.h"
#include "editor/WaveFileDeviceDlg.h"
#include "platform/ui/App.h"
#include "services/AppServices.h"

// Both settings buttons share one handler, and the flag that each lambda passes tells them apart.
CDeviceDlg::CDeviceDlg(CWnd* parent) : CBaseDialog(IDD, parent) {
    ON_CBN_SELCHANGE(kRecording, OnRecordingDriverChange);
    ON_CBN_SELCHANGE(kPlayback, OnPlaybackDriverChange);
    AddCommand(kRecordingSettings, kRecordingSettings, [this](UINT) { OnSettings(true); });
    AddCommand(kPlaybackSettings, kPlaybackSettings, [this](UINT) { OnSettings(false); });
}

// Appends rather than replaces, so it runs once per side from OnInitDialog. The stored choice is
// loaded first so that the item with the same class and the same device index can be selected as
// it is added; when none matches, nothing is selected here.
void CDeviceDlg::FillDeviceList(bool recording) {
    CLSID current{};
    LONG currentIndex = 0;
    LoadAudioDeviceSetting(recording, &current, &currentIndex);
    std::vector<AudioDeviceData>& list = recording ? m_recording : m_playback;
    CWnd* combo = GetDlgItem(recording ? kRecording : kPlayback);
    CRegistry key;
    std::vector<std::string> classes, names;
    // When the key cannot be opened, no driver is listed for that side and the combo box stays
    // empty.
    if (key.Open(HKEY_LOCAL_MACHINE,
                 std::string(kProductKey) + (recording ? "\\Audio Input Drivers" : "\\Audio Output Drivers"), true) ==
        ERROR_SUCCESS)
        key.EnumStringValues(classes, names);
    // Only `classes` is read, and each entry is parsed as a class GUID; `names` is filled but
    // unused.
    for (const std::string& text : classes) {
        CLSID clsid{};
        CComPtr<IDriverInfo> info;
        // A class that cannot be made contributes nothing, without a word.
        if (!ParseGuid(text, clsid) || FAILED(info.CoCreateInstance(clsid)) || !info) continue;
        LONG count = 0;
        info->GetDeviceCount(&count);
        for (LONG i = 0; i < count; ++i) {
            CComBSTR name;
            info->GetDeviceName(i, &name);
            // One vector entry is added per device, in the same order as the combo items, so a
            // selection index is looked up in the vector by position.
            list.push_back({i, clsid});
            const int item = combo ? combo->AddString(name.ToUtf8()) : -1;
            if (combo && clsid == current && i == currentIndex) combo->SetCurSel(item);
        }
    }
}

bool CDeviceDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    FillDeviceList(true);
    FillDeviceList(false);
    // Falls back to the first device when the stored choice was not among those listed, so the
    // change handlers below have a selection unless the list is empty.
    for (int id : {int(kRecording), int(kPlayback)})
        if (CWnd* combo = GetDlgItem(id); combo && combo->GetCurSel() < 0 && combo->GetCount() > 0) combo->SetCurSel(0);
    // Runs both change handlers once so the settings interfaces, file flags and button states
    // match the initial selections.
    OnRecordingDriverChange();
    OnPlaybackDriverChange();
    return true;
}

void CDeviceDlg::OnRecordingDriverChange() { OnDriverChange(true); }
void CDeviceDlg::OnPlaybackDriverChange() { OnDriverChange(false); }

// Clears the side's settings pointer, file flag and file name before looking at the selection, so
// a failed creation or an item out of range leaves the settings button disabled. A fresh driver
// object is created on every change and pointed at the entry's device; only the settings interface
// queried from it outlives this call.
void CDeviceDlg::OnDriverChange(bool recording) {
    CComPtr<IDriverSettings>& settings = recording ? m_pRecordingSettings : m_pPlaybackSettings;
    bool& isFile = recording ? m_bRecordingFile : m_bPlaybackFile;
    std::string& fileName = recording ? m_strRecordingFile : m_strPlaybackFile;
    settings.Release();
    isFile = false;
    fileName.clear();
    const std::vector<AudioDeviceData>& list = recording ? m_recording : m_playback;
    CWnd* combo = GetDlgItem(recording ? kRecording : kPlayback);
    const int item = combo ? combo->GetCurSel() : -1;
    // File-device drivers are given the product key before they are asked for their file name:
    // input drivers through LoadSettings, output drivers through SetRegistryKey.
    CComBSTR key(kProductKey);
    CComBSTR name;
    if (item >= 0 && item < int(list.size())) {
        const AudioDeviceData& entry = list[std::size_t(item)];
        if (recording) {
            CComPtr<IAudioInputDriver> driver;
            if (SUCCEEDED(driver.CoCreateInstance(entry.driver)) && driver) {
                driver->SelectDevice(entry.index);
                settings = CComQIPtr<IDriverSettings>(driver.p);
                if (CComQIPtr<IInputFile> file(driver.p); file) {
                    driver->LoadSettings(key);
                    // A driver that offers the file interface counts as a file device only if it
                    // actually yields a file name.
                    isFile = SUCCEEDED(file->GetFileName(&name));
                }
            }
        } else {
            CComPtr<IAudioOutputDriver> driver;
            if (SUCCEEDED(driver.CoCreateInstance(entry.driver)) && driver) {
                driver->SelectDevice(entry.index);
                settings = CComQIPtr<IDriverSettings>(driver.p);
                if (CComQIPtr<IOutputFile> file(driver.p); file) {
                    driver->SetRegistryKey(key);
                    isFile = SUCCEEDED(file->GetFileName(&name));
                }
            }
        }
    }
    if (isFile) fileName = name.ToUtf8();
    // The button is usable when the driver has settings or is a file device; OnSettings prefers
    // the file dialog when both hold.
    if (CWnd* button = GetDlgItem(recording ? kRecordingSettings : kPlaybackSettings))
        button->EnableWindow(settings != nullptr || isFile);
}

void CDeviceDlg::OnSettings(bool recording) {
    if (recording ? m_bRecordingFile : m_bPlaybackFile) {
        std::string& fileName = recording ? m_strRecordingFile : m_strPlaybackFile;
        CWaveFileDeviceDlg dialog(recording, fileName, this);
        if (dialog.DoModal() != IDOK) return;
        fileName = dialog.GetFileName();
        // The program's playback device writes into the new file from its next playback on.
        if (!recording)
            if (auto* app = GetAppServices())
                if (CComQIPtr<IOutputFile> file(app->GetOutputDriver()); file) file->SetFileName(PathBstr(fileName));
        return;
    }
    // For other devices the driver shows its own settings dialog, given the product key and this
    // dialog's window as owner.
    IDriverSettings* settings = recording ? m_pRecordingSettings : m_pPlaybackSettings;
    if (settings) settings->ShowSettings(CComBSTR(kProductKey), GetSafeHwnd());
}

// Each side is written on its own, so one side can be stored while the other is skipped. The class
// is stored as the raw bytes of the CLSID.
void CDeviceDlg::OnOK() {
    CWinApp* app = AfxGetApp();
    for (bool recording : {true, false}) {
        const std::vector<AudioDeviceData>& list = recording ? m_recording : m_playback;
        CWnd* combo = GetDlgItem(recording ? kRecording : kPlayback);
        const int item = combo ? combo->GetCurSel() : -1;
        // An empty list leaves the stored choice as it was.
        if (!app || item < 0 || item >= int(list.size())) continue;
        const AudioDeviceData& entry = list[std::size_t(item)];
        const char* section = recording ? "Recording Device" : "Playback Device";
        app->WriteProfileInt(section, "DeviceIndex", int(entry.index));
        app->WriteProfileBinary(section, "DriverCLSID", reinterpret_cast<const BYTE*>(&entry.driver), sizeof(CLSID));
    }
    // Ends with OK even when neither side was written.
    EndDialog(IDOK);
}
