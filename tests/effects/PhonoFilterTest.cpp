/*
 * Tests the phono filter. With default settings, a quiet sine at five frequencies must change
 * level by the listed playback-curve value within 0.3 dB, at both 44.1 and 48 kHz. With parameter
 * 0 at 1 and parameter 1 at -6 dB, stereo audio must only be scaled by the trim, sample for
 * sample.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/effects/EffectRun.h"

namespace {

using namespace effect_run;

// The playback curve, relative to 1 kHz, from the published table.
const struct {
    double frequency, db;
} kRiaa[] = {
    {20, 19.27}, {100, 13.09}, {1000, 0.0}, {10000, -13.73}, {20000, -19.62},
};

TEST(PhonoFilter, ResponseFollowsThePlaybackCurve) {
    for (LONG rate : {44100, 48000}) {
        for (const auto& point : kRiaa) {
            auto effect = Create(CLSID_PhonoFilter);
            ASSERT_EQ(effect->Init(rate, 1), S_OK);
            // Amplitude 0.05 leaves room for the 19.27 dB boost at 20 Hz: 0.05 × 9.2 ≈ 0.46.
            const auto sine = Sine(0.05, point.frequency, rate, std::size_t(rate));
            const auto out = RunThrough(effect, sine, 1, 16384);
            ASSERT_EQ(out.size(), sine.size());
            const auto from = std::size_t(rate / 2), to = std::size_t(rate) - 2000;  // settled, away from the end
            EXPECT_NEAR(LevelDb(out, from, to) - LevelDb(sine, from, to), point.db, 0.3) << point.frequency << " Hz at " << rate;
        }
    }
}

TEST(PhonoFilter, WithoutACurveOnlyTheTrimApplies) {
    auto effect = Create(CLSID_PhonoFilter);
    Set(effect, 0, 1.0f);
    Set(effect, 1, -6.0f);
    ASSERT_EQ(effect->Init(48000, 2), S_OK);
    std::vector<float> audio(2 * 24000);
    const auto left = Sine(0.5, 1000, 48000, 24000), right = Sine(0.3, 5000, 48000, 24000);
    // The channels carry different tones, so any crossing or swapping of channels would fail the
    // sample check.
    for (std::size_t f = 0; f < 24000; ++f) audio[2 * f] = left[f], audio[2 * f + 1] = right[f];
    const auto out = RunThrough(effect, audio, 2, 1000);
    ASSERT_EQ(out.size(), audio.size());
    // -6 dB is a gain of about 0.501.
    const float trim = std::pow(10.0f, -6.0f / 20);
    for (std::size_t i = 2 * 2000; i < out.size() - 2 * 2000; ++i)  // aligned frame for frame
        ASSERT_NEAR(out[i], audio[i] * trim, 1e-3) << i;
}

}  // namespace
