// The restoration wizard's tests: the engine, the headless host with a null playback
// device, the filter library, and fake restoration tools that record what the page
// tells them (registered over the real classes while a fixture asks for them).
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../doc/DocHarness.h"
#include "../doc/WaveDocApp.h"
#include "common/engine/Devices.h"
#include "common/engine/Effects.h"
#include "common/engine/Transform.h"
#include "editor/AudioDoc.h"
#include "editor/AudioDocHost.h"
#include "platform/com/Factory.h"
#include "platform/controls/ControlBase.h"
#include "platform/controls/FrameControls.h"
#include "platform/controls/WaveDisplayCtrl.h"
#include "sonorith/devices/DevicesRegistration.h"
#include "wizards/BatchWizDoc.h"
#include "wizards/BatchWizProcessDlg.h"
#include "services/WizardMgr.h"

namespace wizardtest {

class NullPlaybackHost : public CAudioDocHost {
public:
    void MakeDriver() { driver.CoCreateInstance(CLSID_NullOutputDriver, nullptr, CLSCTX_INPROC_SERVER); }
    IUnknown* GetOutputDriver() override { return driver; }
    int ShowMessageById(UINT id, UINT type) override {
        messages.push_back(id);
        return IDOK;
    }
    int ShowMessageText(UINT id, const std::string&, UINT) override {
        messages.push_back(id);
        return IDOK;
    }
    CComPtr<IAudioOutputDriver> driver;
    std::vector<UINT> messages;
};

// A wizard host for pages made on their own: records the pages activated and the closes.
class RecordingMgr : public CWizardMgr {
public:
    void AddStep(int, const std::string&) override {}
    bool SetActivePage(int id) override {
        activated.push_back(id);
        return true;
    }
    void UpdateButtons() override {}
    void Close() override { ++closed; }
    std::vector<int> activated;
    int closed = 0;
};

// A restoration tool that passes the audio through and remembers its settings.
class FakeTool : public ComObject<FakeTool, IAudioTransform, ITransformBypass, ITransformParameters> {
public:
    HRESULT Process(SAFEARRAY*, SAFEARRAY**) override { return S_OK; }
    HRESULT Drain(SAFEARRAY** tail) override {
        *tail = nullptr;
        return S_OK;
    }
    HRESULT GetPages(CAUUID*) override { return E_NOTIMPL; }
    HRESULT Reset() override { return S_OK; }
    HRESULT Init(LONG rate, SHORT channels) override {
        inits.push_back({rate, channels});
        return S_OK;
    }
    HRESULT Save(IStream*) override { return S_OK; }
    HRESULT Load(IStream*) override { return S_OK; }
    HRESULT GetSizeMax(ULONGLONG*) override { return E_NOTIMPL; }
    HRESULT GetName(BSTR* name) override {
        *name = SysAllocStringUtf8("Werkzeug");
        return S_OK;
    }
    HRESULT SetRange(LONGLONG start, LONGLONG end) override {
        range = {start, end};
        return S_OK;
    }
    HRESULT SetBypass(VARIANT_BOOL on) override {
        bypass = on != VARIANT_FALSE;
        return S_OK;
    }
    HRESULT GetParameter(LONG index, float* value) override {
        *value = parameters[index];
        return S_OK;
    }
    HRESULT SetParameter(LONG index, float value) override {
        parameters[index] = value;
        return S_OK;
    }

    bool bypass = false;
    std::map<LONG, float> parameters;
    std::vector<std::pair<LONG, SHORT>> inits;
    std::pair<LONGLONG, LONGLONG> range{-1, -1};
};

// The fakes made last, by class.
inline std::map<std::string, CComPtr<FakeTool>>& MadeTools() {
    static std::map<std::string, CComPtr<FakeTool>> made;
    return made;
}

template <const CLSID& Clsid>
HRESULT MakeFakeTool(REFIID iid, void** out) {
    CComPtr<FakeTool> tool = MakeComObject<FakeTool>();
    MadeTools()[GuidToString(Clsid)] = tool;
    return tool->QueryInterface(iid, out);
}

inline void RegisterFakeTools() {
    RegisterStaticClass(CLSID_Snapstil, &MakeFakeTool<CLSID_Snapstil>);
    RegisterStaticClass(CLSID_Peakmend, &MakeFakeTool<CLSID_Peakmend>);
    RegisterStaticClass(CLSID_Quietra, &MakeFakeTool<CLSID_Quietra>);
}

// The engine's own tools come back.
inline void UnregisterFakeTools() {
    for (const CLSID* clsid : {&CLSID_Snapstil, &CLSID_Peakmend, &CLSID_Quietra}) UnregisterStaticClass(*clsid);
    SonorithRegisterStaticClasses();
    MadeTools().clear();
}

inline FakeTool* Tool(const CLSID& clsid) { return MadeTools()[GuidToString(clsid)]; }

// The filter library's classes in the machine hive (the graph behind tasks and previews).
inline void RegisterFilterLibrary() {
    using Register = HRESULT (*)();
    void* lib = dlopen(SONAVELLE_BUILD_DIR "/lib/libfiltrane.so", RTLD_NOW);
    auto reg = lib ? reinterpret_cast<Register>(dlsym(lib, "DllRegisterServer")) : nullptr;
    ASSERT_TRUE(reg && reg() == S_OK) << dlerror();
}

// Ticks a started batch run as its progress dialog would, letting the engine work
// between ticks, until it ends; false when it is still running after a generous deadline.
inline bool StepToEnd(CBatchWizDoc& doc) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (doc.Step(nullptr, nullptr, nullptr)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Runs `whileAsking` inside the batch run's cancel question, before the script answers it.
class AskingPrompt : public ScriptedPrompt {
public:
    explicit AskingPrompt(ScriptedPrompt& script) : script_(script) { SetUserPrompt(this); }
    ~AskingPrompt() override { SetUserPrompt(&script_); }
    int ShowMessage(const MessageRequest& request) override {
        if (request.stringId == CBatchProcessDlg::IDS_CONFIRM_CANCEL && whileAsking) whileAsking();
        return script_.ShowMessage(request);
    }
    int RunModal(CDialog& dialog) override { return script_.RunModal(dialog); }
    bool ShowFileDialog(FileDialogRequest& request) override { return script_.ShowFileDialog(request); }
    std::function<void()> whileAsking;

private:
    ScriptedPrompt& script_;
};

// Interleaved samples: a slow ramp with a click every 4000 frames.
inline std::vector<float> Crackly(std::int64_t frames, int channels) {
    std::vector<float> v(std::size_t(frames * channels));
    for (std::int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            v[std::size_t(f * channels + c)] = (f % 4000 == 17) ? 0.9f : 0.2f * float((f + 37 * c) % 441) / 441.0f - 0.1f;
    return v;
}

}  // namespace wizardtest
