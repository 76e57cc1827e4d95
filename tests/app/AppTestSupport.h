// The editor's application object started headless: a fresh headless host and a
// scripted prompt per test, the engine linked in, the machine hive set up as the
// installer leaves it, and an application whose engine classes can be made to fail.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../doc/DocHarness.h"
#include "common/engine/Engine.h"
#include "multitrack/SessionDialogs.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/Document.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/UserPrompt.h"
#include "platform/win/Registry.h"
#include "platform/win/System.h"
#include "shell/SonavelleApp.h"
#include "tests/common/EditorProgram.h"

namespace apptest {

// Registry hives in a folder that the user nobody can enter too (the sandbox may not
// be), for the length of a test: the registry folder the test had comes back after it,
// and the folder goes.
class MachineHiveFolder {
public:
    MachineHiveFolder() {
        char tmpl[] = "/tmp/sonavelle-hives-XXXXXX";
        path = mkdtemp(tmpl) ? tmpl : "";
        chmod(path.c_str(), 0755);
        if (const char* was = std::getenv("SONAVELLE_REGISTRY_DIR")) before_ = was;
        setenv("SONAVELLE_REGISTRY_DIR", path.c_str(), 1);
        RegResetForTesting();
    }
    ~MachineHiveFolder() {
        if (before_) setenv("SONAVELLE_REGISTRY_DIR", before_->c_str(), 1);
        else unsetenv("SONAVELLE_REGISTRY_DIR");
        RegResetForTesting();
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    MachineHiveFolder(const MachineHiveFolder&) = delete;
    MachineHiveFolder& operator=(const MachineHiveFolder&) = delete;
    std::string path;

private:
    std::optional<std::string> before_;
};

// A playback driver with a fixed number of devices.
class DeviceCountDriver : public ComObject<DeviceCountDriver, IAudioOutputDriver, IDriverInfo> {
public:
    explicit DeviceCountDriver(LONG devices) : devices_(devices) {}
    HRESULT SetRegistryKey(BSTR) override { return S_OK; }
    HRESULT SetPlaybackFormat(LONG, SHORT, SHORT) override { return S_OK; }
    HRESULT GetPosition(LONGLONG* p) override { return *p = 0, S_OK; }
    HRESULT SetStreamPosition(LONGLONG) override { return S_OK; }
    HRESULT GetStreamPosition(LONGLONG* p) override { return *p = 0, S_OK; }
    HRESULT SelectDevice(LONG index) override { return selected = index, S_OK; }
    HRESULT SetLatency(LONG) override { return S_OK; }
    HRESULT AddAnalyzer(IUnknown*) override { return S_OK; }
    HRESULT IsPlaying(VARIANT_BOOL* playing) override { return *playing = VARIANT_FALSE, S_OK; }
    HRESULT GetDeviceCount(LONG* count) override { return *count = devices_, S_OK; }
    HRESULT GetDeviceName(LONG, BSTR* name) override { return *name = nullptr, E_INVALIDARG; }
    LONG selected = -1;

private:
    LONG devices_;
};

class TestApp : public CSonavelleApp {
public:
    // Playback is not what these tests are about: the default driver is one with a
    // device that plays nothing.
    TestApp() {
        replaced.emplace_back(CLSID_DefaultPlaybackDriver,
                              [] { return static_cast<IAudioOutputDriver*>(new DeviceCountDriver(1)); });
    }

    // Classes whose creation fails, as an unregistered class does.
    std::vector<CLSID> failing;
    // Classes made by the test instead of the engine.
    std::vector<std::pair<CLSID, std::function<IUnknown*()>>> replaced;
    // Every class asked for, in order.
    std::vector<CLSID> asked;
    bool oleWorks = true;

    HRESULT CreateObject(REFCLSID clsid, REFIID iid, void** out) override {
        asked.push_back(clsid);
        *out = nullptr;
        if (std::find(failing.begin(), failing.end(), clsid) != failing.end()) return REGDB_E_CLASSNOTREG;
        for (auto& [cls, make] : replaced)
            if (cls == clsid) {
                CComPtr<IUnknown> object(make());
                return object->QueryInterface(iid, out);
            }
        return CSonavelleApp::CreateObject(clsid, iid, out);
    }
    bool InitOle() override { return oleWorks; }
    // Without the splash window the main frame is the first window start-up makes.
    bool splash = true;
    void ShowSplashWindow() override {
        if (splash) CSonavelleApp::ShowSplashWindow();
    }

    // For failure messages: where start-up stopped.
    std::string LastStep() const { return StartupSteps().empty() ? "(none)" : "stopped at " + StartupSteps().back(); }

    bool Asked(REFCLSID clsid) const { return std::find(asked.begin(), asked.end(), clsid) != asked.end(); }
};

using testcommon::SetMachineString;
using testcommon::SetProfileInt;

inline void DeleteMachineValue(const std::string& key, const std::string& name) {
    HKEY h = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key, 0, KEY_ALL_ACCESS, &h) != ERROR_SUCCESS) return;
    RegDeleteValue(h, name);
    RegCloseKey(h);
}

inline std::string MachineString(const std::string& key, const std::string& name) {
    HKEY h = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return "<no key>";
    std::string value;
    if (RegGetStringValue(h, name, &value) != ERROR_SUCCESS) value = "<no value>";
    RegCloseKey(h);
    return value;
}

inline std::string ProfileValue(const std::string& section, const std::string& entry) {
    HKEY h = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, std::string(kProductKey) + "\\" + section, 0, KEY_READ, &h) != ERROR_SUCCESS)
        return "<no key>";
    DWORD value = 0;
    std::string text = RegGetDwordValue(h, entry, &value) == ERROR_SUCCESS ? std::to_string(value) : "<no value>";
    RegCloseKey(h);
    return text;
}

// The files of a folder whose names start with `prefix`, sorted.
inline std::vector<std::string> FilesStartingWith(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

inline std::vector<std::string> Titles(CDocTemplate* t) {
    std::vector<std::string> out;
    if (t)
        for (CDocument* d : t->GetDocuments()) out.push_back(d->GetTitle());
    return out;
}

// Before each start of the application object in this process: the instance lock goes
// into the sandbox's own temp folder, not into a runtime folder that parallel tests
// share; the registry is read afresh; the engine's classes are linked in; a start
// without a file opens an empty recording instead of asking in the start dialog.
inline void PrepareAppStart() {
    unsetenv("XDG_RUNTIME_DIR");
    RegResetForTesting();
    testcommon::SetProfileInt("General", "EnableStartupDialog", 0);
    static bool registered = [] {
        SonorithRegisterStaticClasses();
        return true;
    }();
    (void)registered;
}

// A short WAV file for the command line, with the engine's file filters listed so the
// application can open it.
inline std::string CommandLineTake() {
    dochar::RegisterEngine();
    const std::string path = std::string(getenv("TMPDIR")) + "/Aufnahme.wav";
    dochar::WriteWav(path, dochar::MakeAudio(std::vector<float>(4410, 0.25f), 44100, 1));
    return path;
}

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        PrepareAppStart();
        SetUiHost(&host);
        SetUserPrompt(&prompt);
        SetMachineString("SOFTWARE\\Microsoft\\DirectX", "Version", "4.09.00.0904");
    }
    void TearDown() override {
        SetUserPrompt(nullptr);
        SetUiHost(nullptr);
    }
    // The next new session's dialog (537) ends with OK: a name and its folder in the sandbox.
    void AnswerNewSession() {
        prompt.AnswerModal(IDOK, [](CDialog& d) {
            if (auto* settings = dynamic_cast<CSessionSettingsDlg*>(&d)) {
                settings->m_strName = "Sitzung";
                settings->m_strSessionFolder = std::string(getenv("TMPDIR")) + "/Sitzung";
            }
        });
    }
    // Ends a run as the program ends: documents and main window close, then ExitInstance
    // (which the framework also runs after a failed start).
    static void Finish(CSonavelleApp& app) {
        app.CloseAllDocuments(false);
        if (app.m_pMainWnd) app.m_pMainWnd->DestroyWindow();
        app.ExitInstance();
    }
    // A start of the program that asks nothing (no leftovers to offer).
    void ExpectAQuietStart(const std::string& why = {}) {
        prompt.Clear();
        TestApp app;
        ASSERT_TRUE(app.InitInstance()) << app.LastStep();
        EXPECT_EQ(prompt.Asked().size(), 0u) << why;
        Finish(app);
    }
    HeadlessUiHost host;
    // Progress dialogs (opening audio) run to their end; everything else is scripted.
    dochar::ProgressPrompt prompt{host};
};

}  // namespace apptest
