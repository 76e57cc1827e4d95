// Helpers of the device tests: waiting for a state the driver's threads reach, blocks,
// and an analyzer that records what it is fed.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "common/engine/Devices.h"
#include "sonorith/devices/Clock.h"
#include "sonorith/devices/Drivers.h"
#include "sonorith/devices/StreamEngine.h"
#include "tests/common/ThreadWait.h"

namespace devtest {

using sonorith::devices::ManualClock;

// The driver's threads reach a state soon after the clock moved; this waits for it
// without guessing how long (the limit only ends a test that would otherwise hang).
inline bool WaitUntil(const std::function<bool()>& done) { return testcommon::WaitFor(done); }

// frames × channels floats; sample i = first + i × step.
inline CSafeArray Ramp(std::size_t samples, float first = 0.0f, float step = 1.0f / 4096) {
    CSafeArray a(VT_R4, static_cast<ULONG>(samples));
    for (std::size_t i = 0; i < samples; ++i) a.data<float>()[i] = first + static_cast<float>(i) * step;
    return a;
}

// A device that calls back only when the test says so: the engine's options start it
// and hand its callback to `*device`.
class PushedStream final : public sonorith::devices::DeviceStream {
public:
    void Stop() override {}
    bool CanStall() const override { return false; }
};

inline sonorith::devices::StreamEngine::Options PushedDevice(std::shared_ptr<ManualClock> clock,
                                                             sonorith::devices::StreamCallback** device) {
    sonorith::devices::StreamEngine::Options o;
    o.clock = std::move(clock);
    o.start = [device](const sonorith::devices::StreamConfig&, sonorith::devices::StreamCallback* cb, std::string*) {
        *device = cb;
        return std::make_unique<PushedStream>();
    };
    return o;
}

inline LONGLONG PlayPosition(IAudioOutputDriver* d) {
    LONGLONG p = 0;
    EXPECT_EQ(d->GetPosition(&p), S_OK);
    return p;
}

inline LONGLONG StreamPosition(IAudioOutputDriver* d) {
    LONGLONG p = 0;
    EXPECT_EQ(d->GetStreamPosition(&p), S_OK);
    return p;
}

inline bool Playing(IAudioOutputDriver* d) {
    VARIANT_BOOL b = 0;
    EXPECT_EQ(d->IsPlaying(&b), S_OK);
    return b == VARIANT_TRUE;
}

// One whole stream of `frames` stereo 16-bit frames at `rate`: format, open, one ramp
// block, close. Call through ASSERT_NO_FATAL_FAILURE.
inline void PlayStereoRamp(IAudioOutputDriver* d, LONG rate, std::size_t frames) {
    ASSERT_EQ(d->SetPlaybackFormat(rate, 2, 16), S_OK);
    CComQIPtr<IWaveSink> sink(d);
    ASSERT_EQ(sink->Open(), S_OK);
    CSafeArray block = Ramp(2 * frames);
    ASSERT_EQ(sink->Write(block), S_OK);
    ASSERT_EQ(sink->Close(), S_OK);
}

inline std::string Status(IUnknown* driver, HRESULT* hr = nullptr) {
    CComQIPtr<IDriverStatus> s(driver);
    if (!s) return "<no IDriverStatus>";
    CComBSTR text;
    HRESULT r = s->GetStatusText(&text);
    if (hr) *hr = r;
    return text.ToUtf8();
}

class RecordingAnalyzer final : public ComObject<RecordingAnalyzer, IAnalyzer> {
public:
    HRESULT SetFormat(LONG rate, SHORT channels) override {
        std::lock_guard lock(mutex_);
        formats.push_back({rate, channels});
        return S_OK;
    }
    HRESULT Process(LONGLONG position, SAFEARRAY* block) override {
        {
            std::unique_lock lock(mutex_);
            testcommon::WaitReleased(released_, lock, [&] { return !hold_; });
            positions.push_back(position);
            blockSizes.push_back(SafeArrayElementCount(block));
            const float* data = static_cast<const float*>(block->pvData);
            samples.insert(samples.end(), data, data + SafeArrayElementCount(block));
        }
        return S_OK;
    }
    HRESULT GetSize(LONG* cx, LONG* cy) override {
        *cx = 100;
        *cy = 20;
        return S_OK;
    }
    // While held, Process waits: a caller on the device's thread would stop playback.
    testcommon::Held Hold() {
        SetHold(true);
        return testcommon::Held([this] { SetHold(false); });
    }
    template <class F>
    auto With(F f) {
        std::lock_guard lock(mutex_);
        return f(*this);
    }

    std::vector<std::pair<LONG, SHORT>> formats;
    std::vector<LONGLONG> positions;
    std::vector<ULONG> blockSizes;
    std::vector<float> samples;

private:
    void SetHold(bool on) {
        {
            std::lock_guard lock(mutex_);
            hold_ = on;
        }
        released_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable released_;
    bool hold_ = false;
};

}  // namespace devtest
