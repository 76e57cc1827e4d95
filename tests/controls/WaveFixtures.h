// Waves made by code for the display tests (a tone, silence and clicks), a silent wave
// of any length without samples, a playback device paced by a clock, and a check that
// playing moves the cursor until the end, step by step on a manual clock.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "common/engine/Devices.h"
#include "common/engine/Wave.h"
#include "platform/com/Com.h"
#include "platform/controls/WaveDisplayCtrl.h"
#include "sonorith/devices/Clock.h"
#include "tests/common/ThreadWait.h"

namespace wavetest {

// Where the parts of the test wave are, as fractions of its length.
constexpr double kToneEnd = 0.4, kSilenceEnd = 0.7;
constexpr float kToneAmplitude = 0.8f, kClickAmplitude = 0.9f;

// Stereo: a 441 Hz tone (left 0.8, right 0.4) up to 40 %, silence up to 70 %, then
// single-frame clicks of ±0.9 every 5 % of the length.
inline std::vector<float> TestSamples(LONG rate, LONGLONG frames) {
    std::vector<float> s(std::size_t(frames) * 2, 0.0f);
    const LONGLONG toneEnd = LONGLONG(double(frames) * kToneEnd), silenceEnd = LONGLONG(double(frames) * kSilenceEnd);
    for (LONGLONG i = 0; i < toneEnd; ++i) {
        const float v = float(std::sin(2.0 * M_PI * 441.0 * double(i) / rate));
        s[std::size_t(2 * i)] = kToneAmplitude * v;
        s[std::size_t(2 * i + 1)] = 0.5f * kToneAmplitude * v;
    }
    const LONGLONG every = std::max<LONGLONG>(frames / 20, 1);
    int sign = 1;
    for (LONGLONG i = silenceEnd + every / 2; i < frames; i += every, sign = -sign) {
        s[std::size_t(2 * i)] = float(sign) * kClickAmplitude;
        s[std::size_t(2 * i + 1)] = float(sign) * kClickAmplitude;
    }
    return s;
}

inline CComPtr<IEditableWave> WaveOf(const std::vector<float>& samples, LONG rate, SHORT channels) {
    CComPtr<IWaveStorage> storage;
    EXPECT_EQ(storage.CoCreateInstance(CLSID_WaveStorage, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    CComQIPtr<IWaveSink> sink(storage);
    storage->SetSampleFormat(32, 0);
    sink->SetFormat(rate, channels);
    sink->Open();
    CSafeArray block(VT_R4, ULONG(samples.size()));
    std::copy(samples.begin(), samples.end(), block.data<float>());
    sink->Write(block);
    sink->Close();
    CComPtr<IWaveData> data;
    EXPECT_EQ(storage->GetWave(&data), S_OK);
    CComPtr<IEditableWave> wave;
    EXPECT_EQ(wave.CoCreateInstance(CLSID_EditableWave, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    LONGLONG length = 0;
    data->GetLength(&length);
    EXPECT_EQ(wave->Assign(data, 0, length), S_OK);
    return wave;
}

inline CComPtr<IEditableWave> MakeTestWave(LONG rate, LONGLONG frames) {
    return WaveOf(TestSamples(rate, frames), rate, 2);
}

inline CComPtr<IEditableWave> MakeSilentWave(LONG rate, SHORT channels, LONGLONG frames) {
    CComPtr<ISilenceSource> silence;
    EXPECT_EQ(silence.CoCreateInstance(CLSID_SilenceSource, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    silence->Init(frames, rate, channels);
    CComPtr<IEditableWave> wave;
    EXPECT_EQ(wave.CoCreateInstance(CLSID_EditableWave, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    EXPECT_EQ(wave->Assign(silence, 0, frames), S_OK);
    return wave;
}

inline LONGLONG LengthOf(IUnknown* wave) {
    CComQIPtr<IWaveData> data(wave);
    LONGLONG n = -1;
    if (data) data->GetLength(&n);
    return n;
}

using testcommon::WaitFor;

// Plays in real time against a clock (the system's unless given), keeping 50 ms queued;
// nothing is heard.
class ClockedDriver final : public ComObject<ClockedDriver, IAudioOutputDriver, IWaveSink> {
public:
    explicit ClockedDriver(std::shared_ptr<sonorith::devices::Clock> clock = sonorith::devices::SystemClock())
        : clock_(std::move(clock)), start_(clock_->Now()) {}
    HRESULT SetRegistryKey(BSTR) override { return S_OK; }
    HRESULT SetPlaybackFormat(LONG rate, SHORT, SHORT) override {
        rate_ = rate;
        return S_OK;
    }
    HRESULT GetPosition(LONGLONG* p) override {
        *p = stream_ + Played();
        return S_OK;
    }
    HRESULT SetStreamPosition(LONGLONG p) override {
        stream_ = p - Played();
        return S_OK;
    }
    HRESULT GetStreamPosition(LONGLONG* p) override {
        *p = stream_ + written_;
        return S_OK;
    }
    HRESULT SelectDevice(LONG) override { return S_OK; }
    HRESULT SetLatency(LONG) override { return S_OK; }
    HRESULT AddAnalyzer(IUnknown*) override { return S_OK; }
    HRESULT IsPlaying(VARIANT_BOOL* playing) override {
        *playing = (open_ || Played() < written_) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT Write(SAFEARRAY* block) override {
        written_ += LONGLONG(SafeArrayElementCount(block) / 2);
        // Wait until no more than 50 ms are queued; a run closed meanwhile gives up, as
        // the engine's devices do.
        while (written_ - Played() > rate_ / 20) {
            if (!open_) return E_ABORT;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return S_OK;
    }
    HRESULT Open() override {
        start_ = clock_->Now();
        stream_ += written_ > 0 ? Played() : 0;
        written_ = 0;
        open_ = true;
        return S_OK;
    }
    HRESULT Close() override {
        open_ = false;
        return S_OK;
    }
    HRESULT SetFormat(LONG rate, SHORT) override {
        rate_ = rate;
        return S_OK;
    }

private:
    // Whole frames of the clock's nanoseconds, exact on a manual clock's steps.
    LONGLONG Played() const {
        const std::int64_t ns = clock_->Now() - start_, second = sonorith::devices::kNanosPerSecond;
        return std::min<LONGLONG>(written_, ns / second * rate_ + ns % second * rate_ / second);
    }
    std::shared_ptr<sonorith::devices::Clock> clock_;
    std::atomic<LONGLONG> written_{0}, stream_{0};
    std::atomic<bool> open_{false};
    LONG rate_ = 44100;
    std::atomic<std::int64_t> start_;
};

inline CComPtr<IAudioOutputDriver> MakeClockedDriver(
    std::shared_ptr<sonorith::devices::Clock> clock = sonorith::devices::SystemClock()) {
    CComPtr<IAudioOutputDriver> d(new ClockedDriver(std::move(clock)));
    return d;
}

// A step of playback: once the player has queued 50 ms past `heard` (or up to `end`),
// the device's clock moves on by 50 ms, so the device has played exactly that.
constexpr LONGLONG kStepFrames = 44100 / 20;
inline void PlayStep(IAudioOutputDriver* driver, sonorith::devices::ManualClock& clock, LONGLONG& heard,
                     LONGLONG end) {
    const LONGLONG next = std::min(heard + kStepFrames, end);
    ASSERT_TRUE(WaitFor([&] {
        LONGLONG queued = 0;
        driver->GetStreamPosition(&queued);
        return queued >= next;
    })) << "nothing queued after " << heard;
    clock.AdvanceMilliseconds(50);
    heard = next;
    LONGLONG p = -1;
    driver->GetPosition(&p);
    ASSERT_EQ(p, heard);
}

// Plays the selection (44.1 kHz) on a device paced by `clock`, looking after each step of
// 50 ms: exactly VARIANT_TRUE (and the driver playing) until the end, the cursor where the
// device is; afterwards playing ends and the cursor is back where it was before playing.
// `look` is called at each step before the end with the position heard.
inline void PlayAndWatch(IWaveDisplayCtrl* ctrl, IAudioOutputDriver* driver, sonorith::devices::ManualClock& clock,
                         const std::function<void(LONGLONG)>& look = {}) {
    LONGLONG before = 0, start = 0, end = 0;
    ctrl->GetCursor(&before);
    ctrl->GetSelectionStart(&start);
    ctrl->GetSelectionEnd(&end);
    ASSERT_LT(start, end);
    ASSERT_EQ(ctrl->Play(1, 0), S_OK);
    for (LONGLONG heard = start; heard < end;) {
        ASSERT_NO_FATAL_FAILURE(PlayStep(driver, clock, heard, end));
        if (heard == end) break;
        VARIANT_BOOL playing = 0;
        ctrl->IsPlaying(&playing);
        ASSERT_EQ(playing, VARIANT_TRUE) << heard;
        VARIANT_BOOL driverPlaying = 0;
        driver->IsPlaying(&driverPlaying);
        ASSERT_NE(driverPlaying, VARIANT_FALSE) << heard;
        LONGLONG c = 0;
        ctrl->GetCursor(&c);
        ASSERT_EQ(c, heard);
        if (look) look(heard);
    }
    // Played to the end: the player closes the run, and playing ends.
    VARIANT_BOOL playing = VARIANT_TRUE;
    EXPECT_TRUE(WaitFor([&] {
        ctrl->IsPlaying(&playing);
        return playing != VARIANT_TRUE;
    }));
    EXPECT_EQ(playing, VARIANT_FALSE);
    LONGLONG after = -1;
    ctrl->GetCursor(&after);
    EXPECT_EQ(after, before);
}

}  // namespace wavetest
