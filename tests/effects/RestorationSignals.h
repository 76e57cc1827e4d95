// Test signals of the restoration tools' tests: music- and speech-like audio, damage put in
// at known places, and the measures the tests judge a repair by.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "common/engine/Effects.h"
#include "common/engine/Transform.h"
#include "tests/effects/EffectRun.h"

namespace restoration {

// Two tones and a slow sweep.
inline std::vector<float> Music(double rate, std::size_t frames) {
    std::vector<float> v(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double sweep = 2 * M_PI * (300 * t + 100 * t * t);  // 300 Hz rising by 200 Hz a second
        v[i] = static_cast<float>(0.2 * std::sin(2 * M_PI * 440 * t) + 0.15 * std::sin(2 * M_PI * 1250 * t + 1) +
                                  0.1 * std::sin(sweep));
    }
    return v;
}

// Syllables of a buzzing voice through two resonances, with short breaths of noise between.
inline std::vector<float> Speech(double rate, std::size_t frames, unsigned seed = 3) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 1);
    std::vector<float> v(frames);
    const double syllable = 0.18 * rate, gap = 0.07 * rate;
    double y1 = 0, y2 = 0, z1 = 0, z2 = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double at = std::fmod(double(i), syllable + gap);
        const double pitch = 120 + 30 * std::sin(2 * M_PI * 1.3 * t);
        double source = 0, envelope = 0;
        if (at < syllable) {
            envelope = std::sin(M_PI * at / syllable);
            for (int h = 1; h <= 12; ++h) source += std::sin(2 * M_PI * pitch * h * t) / (h * h);
        } else {
            envelope = 0.15 * std::sin(M_PI * (at - syllable) / gap);
            source = noise(rng);
        }
        // Two resonators at about 700 Hz and 1800 Hz.
        auto resonate = [&](double x, double f, double r, double& s1, double& s2) {
            const double c = 2 * r * std::cos(2 * M_PI * f / rate);
            const double y = (1 - r) * x + c * s1 - r * r * s2;
            s2 = s1;
            s1 = y;
            return y;
        };
        const double a = resonate(source, 700, 0.97, y1, y2), b = resonate(source, 1800, 0.95, z1, z2);
        v[i] = static_cast<float>(envelope * (0.6 * a + 0.4 * b));
    }
    float peak = 0;
    for (float x : v) peak = std::max(peak, std::abs(x));
    for (float& x : v) x *= 0.5f / peak;
    return v;
}

// 10 log10 of the clean signal's energy over the error's.
inline double SnrDb(const std::vector<float>& clean, const std::vector<float>& other) {
    double s = 0, e = 0;
    for (std::size_t i = 0; i < clean.size(); ++i) {
        s += double(clean[i]) * clean[i];
        e += (double(other[i]) - clean[i]) * (double(other[i]) - clean[i]);
    }
    return 10 * std::log10(s / e);
}

inline CComPtr<IAudioTransform> Tool(REFCLSID clsid, LONG rate, SHORT channels, std::initializer_list<float> amounts) {
    CComPtr<IAudioTransform> effect = effect_run::Create(clsid);
    CComQIPtr<ITransformParameters> params(effect);
    EXPECT_TRUE(params);
    LONG index = 0;
    for (float a : amounts) EXPECT_EQ(params->SetParameter(index++, a), S_OK);
    EXPECT_EQ(effect->Init(rate, channels), S_OK);
    return effect;
}

}  // namespace restoration
