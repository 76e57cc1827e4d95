// The import dialog and the CDDB page on the headless host: a fresh host and scripted
// prompt per test, images in a scratch folder, a storage of floats, a playback fake.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "cd/CDDBSecret.h"
#include "common/engine/Devices.h"
#include "common/engine/Engine.h"
#include "tests/cdaudio/CueImage.h"
#include "tests/common/HeadlessUiTest.h"

namespace cdaudiotest {

// A playback driver that takes what it is given at once and counts the runs.
class FakePlayback : public ComObject<FakePlayback, IAudioOutputDriver, IWaveSink> {
public:
    HRESULT SetRegistryKey(BSTR) override { return S_OK; }
    HRESULT SetPlaybackFormat(LONG rate, SHORT channels, SHORT bits) override {
        format = {rate, channels, bits};
        return S_OK;
    }
    HRESULT GetPosition(LONGLONG* p) override { return *p = 0, S_OK; }
    HRESULT SetStreamPosition(LONGLONG) override { return S_OK; }
    HRESULT GetStreamPosition(LONGLONG* p) override { return *p = 0, S_OK; }
    HRESULT SelectDevice(LONG) override { return S_OK; }
    HRESULT SetLatency(LONG) override { return S_OK; }
    HRESULT AddAnalyzer(IUnknown*) override { return S_OK; }
    HRESULT IsPlaying(VARIANT_BOOL* p) override { return *p = VARIANT_FALSE, S_OK; }
    HRESULT Write(SAFEARRAY*) override { return ++blocks, S_OK; }
    HRESULT Open() override { return ++opens, S_OK; }
    HRESULT Close() override { return ++closes, S_OK; }
    HRESULT SetFormat(LONG, SHORT) override { return S_OK; }

    std::tuple<LONG, SHORT, SHORT> format{};
    std::atomic<int> opens{0}, closes{0}, blocks{0};
};

// A Secret Service in memory; `available` false plays a desktop without one.
class FakeSecretStore : public ICddbSecretStore {
public:
    bool Available() override { return available; }
    bool Store(const std::string& host, const std::string& user, const std::string& password) override {
        if (!available) return false;
        secrets[{host, user}] = password;
        return true;
    }
    std::optional<std::string> Lookup(const std::string& host, const std::string& user) override {
        auto it = secrets.find({host, user});
        if (!available || it == secrets.end()) return std::nullopt;
        return it->second;
    }
    void Clear(const std::string& host, const std::string& user) override { secrets.erase({host, user}); }
    bool available = true;
    std::map<std::pair<std::string, std::string>, std::string> secrets;
};

class CdReadUiTest : public HeadlessUiTest {
protected:
    void SetUp() override {
        HeadlessUiTest::SetUp();
        SetCddbSecretStore(&secrets);
        static bool registered = [] {
            SonorithRegisterStaticClasses();
            return true;
        }();
        (void)registered;
    }
    void TearDown() override {
        SetCddbSecretStore(nullptr);
        ::unsetenv("SONAVELLE_CD_IMAGES");
        HeadlessUiTest::TearDown();
    }
    // The images the dialog lists as its drives, in order.
    void UseImages(const std::vector<std::string>& cues) {
        std::string list;
        for (const std::string& cue : cues) list += (list.empty() ? "" : ":") + cue;
        ::setenv("SONAVELLE_CD_IMAGES", list.c_str(), 1);
    }
    // Moves the headless clock on in ticks, letting workers run between them, until
    // `done` holds (or a generous deadline passes).
    bool PumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            host.AdvanceTime(50);
            host.RunPending();
        }
        return true;
    }
    CComPtr<IWaveStorage> FloatStorage() {
        CComPtr<IWaveStorage> storage;
        EXPECT_EQ(storage.CoCreateInstance(CLSID_WaveStorage, nullptr, CLSCTX_INPROC_SERVER), S_OK);
        if (storage) storage->SetSampleFormat(32, WAVE_DITHER_NONE);
        return storage;
    }
    ScratchFolder folder;
    FakeSecretStore secrets;
};

}  // namespace cdaudiotest
