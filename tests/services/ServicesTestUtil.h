// A private registry and scratch folder for each test case, also when the whole
// binary runs in one process, and fake import and export filters that the tests list
// in the machine hive.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/Registry.h"
#include "common/engine/Devices.h"
#include "common/engine/Filters.h"
#include "platform/com/Com.h"
#include "platform/win/Registry.h"
#include "platform/win/System.h"
#include "tests/common/FakeEngineTask.h"

namespace servicestest {

class SandboxTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir_ = win::GetTempPath() + "shelltest-" + name;
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ + "/registry");
        const char* reg = std::getenv("SONAVELLE_REGISTRY_DIR");
        savedRegistry_ = reg ? reg : "";
        setenv("SONAVELLE_REGISTRY_DIR", (dir_ + "/registry").c_str(), 1);
        RegResetForTesting();
    }
    void TearDown() override {
        if (savedRegistry_.empty())
            unsetenv("SONAVELLE_REGISTRY_DIR");
        else
            setenv("SONAVELLE_REGISTRY_DIR", savedRegistry_.c_str(), 1);
        RegResetForTesting();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // A scratch folder of this test case.
    const std::string& Dir() const { return dir_; }

    // Writes a filter list in the machine hive: one value per class identifier text.
    static void ListFilters(const char* key, const std::vector<std::string>& clsids) {
        CRegistry reg;
        ASSERT_EQ(reg.Open(HKEY_LOCAL_MACHINE, key, false), ERROR_SUCCESS);
        int n = 0;
        for (const std::string& text : clsids) reg.SetString("Filter" + std::to_string(++n), text);
    }

private:
    std::string dir_;
    std::string savedRegistry_;
};

// What one fake filter answers. Each slot has a class identifier of its own.
struct FakeSpec {
    SHORT priority = 0;
    HRESULT canOpen = S_OK;        // import: CanOpen's answer
    VARIANT_BOOL supports = VARIANT_TRUE;  // export: SupportsExtension's answer
    HRESULT supportsResult = S_OK;  // export: SupportsExtension's own result
    HRESULT fileTypesResult = S_OK;
    std::string entry{};
    std::string patterns{};
    bool hasSettings = false;
    std::string acceptSuffix{};  // when set: import accepts only paths ending so, export only this extension
    HRESULT openResult = S_OK;   // import: Open's answer
};

constexpr int kFakeSlots = 6;
inline std::array<FakeSpec, kFakeSlots> gImportSpecs;
inline std::array<FakeSpec, kFakeSlots> gExportSpecs;
// The last argument each fake received (path or extension), per slot.
inline std::array<std::string, kFakeSlots> gLastArgument;
inline std::array<int, kFakeSlots> gSettingsShown{};
// What the fake import filters were asked to do: "open 0 <path>", "start 0", "stop 0".
inline std::vector<std::string> gEvents;

inline CLSID FakeImportClsid(int slot) {
    CLSID c = MakeGuid("{5A0E3C10-0000-4000-8000-00000000A000}");
    c.Data4[7] = static_cast<std::uint8_t>(slot);
    return c;
}
inline CLSID FakeExportClsid(int slot) {
    CLSID c = MakeGuid("{5A0E3C10-0000-4000-8000-00000000B000}");
    c.Data4[7] = static_cast<std::uint8_t>(slot);
    return c;
}

template <int Slot>
class FakeImport : public testcommon::FakeEngineTask<FakeImport<Slot>, IImportFilter, ICoreTask> {
    using Task = testcommon::FakeEngineTask<FakeImport<Slot>, IImportFilter, ICoreTask>;

public:
    HRESULT CanOpen(BSTR path) override {
        gLastArgument[Slot] = BstrToUtf8(path);
        const FakeSpec& spec = gImportSpecs[Slot];
        if (!spec.acceptSuffix.empty()) return gLastArgument[Slot].ends_with(spec.acceptSuffix) ? S_OK : S_FALSE;
        return spec.canOpen;
    }
    HRESULT Open(BSTR path, IUnknown* target) override {
        if (FAILED(gImportSpecs[Slot].openResult)) return gImportSpecs[Slot].openResult;
        gEvents.push_back("open " + std::to_string(Slot) + " " + BstrToUtf8(path) + (target ? "" : " (no target)"));
        return S_OK;
    }
    HRESULT GetFileTypes(BSTR* entry, BSTR* patterns) override {
        *entry = SysAllocStringUtf8(gImportSpecs[Slot].entry);
        *patterns = SysAllocStringUtf8(gImportSpecs[Slot].patterns);
        return gImportSpecs[Slot].fileTypesResult;
    }
    HRESULT GetLength(LONGLONG* frames) override { return E_NOTIMPL; }
    HRESULT GetPriority(SHORT* priority) override {
        *priority = gImportSpecs[Slot].priority;
        return S_OK;
    }
    HRESULT Start() override {
        gEvents.push_back("start " + std::to_string(Slot));
        this->running_ = true;
        return S_OK;
    }
    HRESULT Stop() override {
        gEvents.push_back("stop " + std::to_string(Slot));
        return Task::Stop();
    }
};

template <int Slot>
class FakeExport : public ComObject<FakeExport<Slot>, IExportFilter> {
public:
    HRESULT SupportsExtension(BSTR extension, VARIANT_BOOL* supported) override {
        gLastArgument[Slot] = BstrToUtf8(extension);
        const FakeSpec& spec = gExportSpecs[Slot];
        *supported = spec.acceptSuffix.empty() ? spec.supports
                                               : (gLastArgument[Slot] == spec.acceptSuffix ? VARIANT_TRUE : VARIANT_FALSE);
        return gExportSpecs[Slot].supportsResult;
    }
    HRESULT Open(BSTR, IUnknown*) override { return E_NOTIMPL; }
    HRESULT SetResolution(SHORT) override { return S_OK; }
    HRESULT GetFileTypes(BSTR* entry, BSTR* patterns) override {
        *entry = SysAllocStringUtf8(gExportSpecs[Slot].entry);
        *patterns = SysAllocStringUtf8(gExportSpecs[Slot].patterns);
        return gExportSpecs[Slot].fileTypesResult;
    }
    HRESULT HasSettings(BSTR, VARIANT_BOOL* has) override {
        *has = gExportSpecs[Slot].hasSettings ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT ShowSettings(BSTR extension, HWND) override {
        gLastArgument[Slot] = BstrToUtf8(extension);
        ++gSettingsShown[Slot];
        return S_OK;
    }
    HRESULT GetPriority(SHORT* priority) override {
        *priority = gExportSpecs[Slot].priority;
        return S_OK;
    }
    HRESULT IsLossy(VARIANT_BOOL* lossy) override {
        *lossy = VARIANT_FALSE;
        return S_OK;
    }
};

// An output driver that plays nothing; `playing` is what IsPlaying reports.
class FakeOutput : public ComObject<FakeOutput, IAudioOutputDriver, IWaveSink> {
public:
    bool playing = false;
    HRESULT SetRegistryKey(BSTR) override { return S_OK; }
    HRESULT SetPlaybackFormat(LONG, SHORT, SHORT) override { return S_OK; }
    HRESULT GetPosition(LONGLONG* p) override { return *p = 0, S_OK; }
    HRESULT SetStreamPosition(LONGLONG) override { return S_OK; }
    HRESULT GetStreamPosition(LONGLONG* p) override { return *p = 0, S_OK; }
    HRESULT SelectDevice(LONG) override { return S_OK; }
    HRESULT SetLatency(LONG) override { return S_OK; }
    HRESULT AddAnalyzer(IUnknown*) override { return S_OK; }
    HRESULT IsPlaying(VARIANT_BOOL* p) override { return *p = playing ? VARIANT_TRUE : VARIANT_FALSE, S_OK; }
    HRESULT Write(SAFEARRAY*) override { return S_OK; }
    HRESULT Open() override { return S_OK; }
    HRESULT Close() override { return S_OK; }
    HRESULT SetFormat(LONG, SHORT) override { return S_OK; }
};

// Registers every fake class in this process and resets what they answer.
inline void RegisterFakeFilters() {
    [&]<int... I>(std::integer_sequence<int, I...>) {
        (RegisterStaticClass(FakeImportClsid(I), &CreateComInstance<FakeImport<I>>), ...);
        (RegisterStaticClass(FakeExportClsid(I), &CreateComInstance<FakeExport<I>>), ...);
    }(std::make_integer_sequence<int, kFakeSlots>{});
    gImportSpecs = {};
    gExportSpecs = {};
    gLastArgument = {};
    gSettingsShown = {};
    gEvents.clear();
}

}  // namespace servicestest

#include <functional>

#include "platform/ui/Dialog.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/UserPrompt.h"

namespace servicestest {

// A sandbox with a headless windowing layer and a scripted prompt.
class DialogTest : public SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        SetUiHost(&host);
        SetUserPrompt(&prompt);
    }
    void TearDown() override {
        SetUserPrompt(nullptr);
        SetUiHost(nullptr);
        SandboxTest::TearDown();
    }
    // Answers the next modal dialog as the user would: it opens, `act` works in it, and
    // it ends the way `act` ended it (IDCANCEL when it did not).
    void AsUser(std::function<void(CDialog&)> act) {
        prompt.AnswerModal([act](CDialog& d) {
            if (!d.Create(d.GetTemplateId(), nullptr)) return -1;
            act(d);
            const int result = d.GetModalResult();
            d.DestroyWindow();
            return result;
        });
    }
    static void Press(CWnd& dialog, int id) { dialog.SendMessage(WM_COMMAND, static_cast<WPARAM>(id), 0); }

    HeadlessUiHost host;
    ScriptedPrompt prompt;
};

}  // namespace servicestest
