// Creating a built-in effect and running audio through it, for the effects' own tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "common/engine/Effects.h"
#include "common/engine/Engine.h"
#include "platform/dsp/Fft.h"
#include "sonorith/effects/EffectBase.h"

namespace effect_run {

inline CComPtr<IAudioTransform> Create(REFCLSID clsid) {
    static std::once_flag once;
    std::call_once(once, [] { SonorithRegisterStaticClasses(); });
    CComPtr<IAudioTransform> effect;
    EXPECT_EQ(effect.CoCreateInstance(clsid), S_OK);
    return effect;
}

inline void Set(IAudioTransform* effect, LONG index, float value) {
    ASSERT_EQ(CComQIPtr<IEffectParameters>(effect)->SetParameter(index, value), S_OK);
}

// Runs `audio` through in blocks of `block` frames and drains; in-place and new-array
// answers both count.
inline std::vector<float> RunThrough(IAudioTransform* effect, const std::vector<float>& audio, int channels,
                              std::size_t block) {
    std::vector<float> out;
    const auto ch = static_cast<std::size_t>(channels);
    const std::size_t frames = audio.size() / ch;
    for (std::size_t at = 0; at < frames; at += block) {
        const std::size_t n = std::min(block, frames - at) * ch;
        SAFEARRAY* in = sonorith::effects::NewFloatBlock(audio.data() + at * ch, n);
        SAFEARRAY* result = nullptr;
        EXPECT_EQ(effect->Process(in, &result), S_OK);
        SAFEARRAY* got = result ? result : in;
        const float* data = static_cast<const float*>(got->pvData);
        out.insert(out.end(), data, data + SafeArrayElementCount(got));
        SafeArrayDestroy(in);
        SafeArrayDestroy(result);
    }
    SAFEARRAY* tail = nullptr;
    EXPECT_EQ(effect->Drain(&tail), S_OK);
    if (tail) {
        const float* data = static_cast<const float*>(tail->pvData);
        out.insert(out.end(), data, data + SafeArrayElementCount(tail));
        SafeArrayDestroy(tail);
    }
    return out;
}

// The effect's saved state, and loading one.
inline std::vector<BYTE> Saved(IAudioTransform* effect) {
    CComPtr<IStream> stream;
    EXPECT_EQ(CreateMemoryStream(&stream), S_OK);
    EXPECT_EQ(effect->Save(stream), S_OK);
    std::vector<BYTE> bytes;
    GetMemoryStreamData(stream, &bytes);
    return bytes;
}

inline HRESULT LoadBytes(IAudioTransform* effect, const std::vector<BYTE>& bytes) {
    CComPtr<IStream> stream;
    CreateMemoryStream(&stream, bytes.data(), bytes.size());
    return effect->Load(stream);
}

inline std::vector<float> Sine(double amplitude, double frequency, double rate, std::size_t frames) {
    std::vector<float> v(frames);
    for (std::size_t i = 0; i < frames; ++i)
        v[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * frequency * static_cast<double>(i) / rate));
    return v;
}

// The RMS level in dB of frames [from, to) of a mono signal.
inline double LevelDb(const std::vector<float>& v, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += double(v[i]) * v[i];
    return 10 * std::log10(sum / static_cast<double>(to - from));
}

// The frequency of the strongest bin of a Hann-windowed FFT over 65536 frames of a mono
// signal from frame `from` on, interpolated between bins.
inline double PeakFrequency(const std::vector<float>& v, double rate, std::size_t from = 0) {
    constexpr int n = 65536;
    dsp::Init();
    dsp::RealFft fft(n);
    std::vector<float> frame(n + 2);
    for (int i = 0; i < n; ++i)
        frame[i] = v[from + static_cast<std::size_t>(i)] * static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * i / n));
    fft.Forward(frame.data());
    std::vector<float> mag(n / 2 + 1);
    dsp::Magnitude(frame.data(), mag.data(), mag.size());
    std::size_t k = 1;
    for (std::size_t i = 1; i + 1 < mag.size(); ++i)
        if (mag[i] > mag[k]) k = i;
    const double a = std::log(mag[k - 1]), b = std::log(mag[k]), c = std::log(mag[k + 1]);
    return (static_cast<double>(k) + 0.5 * (a - c) / (a - 2 * b + c)) * rate / n;
}

}  // namespace effect_run
