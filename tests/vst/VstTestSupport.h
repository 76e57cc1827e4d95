// What the VST host's tests share: the test plug-ins, the VST folder setting, the
// plug-in's own log, and a private folder.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/engine/ProductKey.h"
#include "platform/com/Com.h"
#include "platform/win/Registry.h"
#include "platform/win/System.h"
#include "vsthost/VSTTransform.h"

namespace vsttest {

inline std::string Plugin(const std::string& variant) { return std::string(PLUGTEST_DIR) + "/plugtest-" + variant + ".so"; }

inline void SetVstFolders(const std::vector<std::string>& folders) {
    HKEY key = nullptr;
    const std::string path = std::string(kProductKey) + "\\VST Directories";
    SHDeleteKey(HKEY_CURRENT_USER, path);
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    for (std::size_t i = 0; i < folders.size(); ++i)
        RegSetStringValue(key, "Folder" + std::to_string(i + 1), folders[i]);
    RegCloseKey(key);
}

// The log of a test plug-in library this process has loaded (an empty text otherwise).
inline std::string PluginLog(const std::string& variant) {
    void* handle = dlopen(Plugin(variant).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return "";
    auto log = reinterpret_cast<const char* (*)()>(dlsym(handle, "plugtest_log"));
    std::string text = log ? log() : "";
    dlclose(handle);
    return text;
}
inline void ClearPluginLog(const std::string& variant) {
    void* handle = dlopen(Plugin(variant).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return;
    if (auto clear = reinterpret_cast<void (*)()>(dlsym(handle, "plugtest_clear_log"))) clear();
    dlclose(handle);
}
// Holds a library loaded, so its log survives the host releasing it.
class KeepLoaded {
public:
    explicit KeepLoaded(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW)) {}
    ~KeepLoaded() {
        if (handle_) dlclose(handle_);
    }
    KeepLoaded(const KeepLoaded&) = delete;
    KeepLoaded& operator=(const KeepLoaded&) = delete;

private:
    void* handle_;
};

inline int CountLines(const std::string& log, const std::string& line) {
    int n = 0;
    std::size_t at = 0;
    const std::string whole = line + "\n";
    while ((at = log.find(whole, at)) != std::string::npos) {
        if (at == 0 || log[at - 1] == '\n') ++n;
        at += whole.size();
    }
    return n;
}

inline vst::AEffect* EffectOf(IVSTTransform* t) {
    IUnknown* record = nullptr;
    t->GetVSTEffect(&record);
    return reinterpret_cast<vst::AEffect*>(record);
}

// A property page that only counts how often it was told to show itself.
class CountingPage : public ComObject<CountingPage, IPropertyPage> {
public:
    HRESULT SetPageSite(IPropertyPageSite*) override { return S_OK; }
    HRESULT Activate(HWND, const RECT*, BOOL) override { return S_OK; }
    HRESULT Deactivate() override { return S_OK; }
    HRESULT GetPageInfo(PROPPAGEINFO*) override { return E_NOTIMPL; }
    HRESULT SetObjects(ULONG, IUnknown**) override { return S_OK; }
    HRESULT Show(UINT command) override {
        if (command == 5) ++shows;
        return S_OK;
    }
    HRESULT Move(const RECT*) override { return S_OK; }
    HRESULT IsPageDirty() override { return S_FALSE; }
    HRESULT Apply() override { return S_OK; }
    HRESULT Help(LPCOLESTR) override { return E_NOTIMPL; }
    HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }
    int shows = 0;
};

inline CComPtr<plugwell::CVSTTransform> NewTransform() {
    return MakeComObject<plugwell::CVSTTransform>();
}

// The test plug-ins' folder is a VST folder; a private folder for files.
class VstTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetVstFolders({PLUGTEST_DIR});
        char pattern[] = "vsttest-XXXXXX";
        std::string base = win::GetTempPath() + pattern;
        ASSERT_NE(mkdtemp(base.data()), nullptr);
        folder_ = base;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    std::string File(const std::string& name) const { return folder_ + "/" + name; }

    std::string folder_;
};

// Interleaved floats in a new VT_R4 array.
inline SAFEARRAY* Floats(const std::vector<float>& values) {
    SAFEARRAY* a = SafeArrayCreateVector(VT_R4, 0, static_cast<ULONG>(values.size()));
    if (!values.empty()) std::copy(values.begin(), values.end(), static_cast<float*>(a->pvData));
    return a;
}
inline std::vector<float> Values(SAFEARRAY* a) {
    if (!a) return {};
    const float* p = static_cast<const float*>(a->pvData);
    return std::vector<float>(p, p + SafeArrayElementCount(a));
}

}  // namespace vsttest
