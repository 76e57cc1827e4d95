/*
 * Keeps the one installed IAppServices pointer in an atomic, so any thread reads the value last
 * stored. It also shows message boxes and reads device settings through the application object
 * when there is one, with a fallback when there is none.
 */
#include "services/AppServices.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "platform/ui/App.h"

namespace {
// The atomic only makes each load and store indivisible. Keeping the object alive is the
// installer's task.
std::atomic<IAppServices*> gAppServices{nullptr};
}  // namespace

IAppServices* GetAppServices() { return gAppServices.load(); }

void SetAppServices(IAppServices* services) { gAppServices.store(services); }

void ShowMessageById(UINT id) {
    // Without an application object, the plain AfxMessageBox is used.
    if (CWinApp* app = AfxGetApp())
        app->ShowMessage(id, MB_OK);
    else
        AfxMessageBox(id, MB_OK);
}

void ShowMessageText(const std::string& text) {
    if (CWinApp* app = AfxGetApp())
        app->ShowMessageText(text, MB_OK);
    else
        AfxMessageBox(text, MB_OK);
}

void LoadAudioDeviceSetting(bool recording, CLSID* driverClass, LONG* deviceIndex) {
    const char* section = recording ? "Recording Device" : "Playback Device";
    CWinApp* app = AfxGetApp();
    std::vector<BYTE> bytes;
    // The default driver class stays unless the stored binary is exactly sizeof(CLSID) bytes.
    // Values of any other length are ignored.
    CLSID clsid = recording ? CLSID_DefaultRecordingDriver : CLSID_DefaultPlaybackDriver;
    if (app && app->GetProfileBinary(section, "DriverCLSID", &bytes) && bytes.size() == sizeof(CLSID))
        std::memcpy(&clsid, bytes.data(), sizeof(CLSID));
    if (driverClass) *driverClass = clsid;
    // Without an application object, the device index is 0.
    if (deviceIndex) *deviceIndex = app ? static_cast<LONG>(app->GetProfileInt(section, "DeviceIndex", 0)) : 0;
}
