/*
 * Checks the reverb against measurements of its wet output: decay time from the impulse response's
 * energy curve, silence during the pre-delay, a tail handed out by Drain after the last block, and
 * identical channels at width zero. WetReverb builds an effect with no damping, dry at 0 and wet
 * at 100, so only the reverberated signal comes out, then initialises it for the given channel
 * count.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/effects/EffectRun.h"

namespace reverb_test {

using namespace effect_run;

// Parameter indexes in the order the reverb exposes them, as passed to Set.
enum { kDecay, kPreDelay, kDamping, kWidth, kDry, kWet };
constexpr LONG kRate = 44100;

CComPtr<IAudioTransform> WetReverb(float seconds, float preDelayMs, SHORT channels) {
    auto effect = Create(CLSID_Reverb);
    Set(effect, kDecay, seconds);
    Set(effect, kPreDelay, preDelayMs);
    Set(effect, kDamping, 0.0f);
    Set(effect, kDry, 0.0f);
    Set(effect, kWet, 100.0f);
    EXPECT_EQ(effect->Init(kRate, channels), S_OK);
    return effect;
}

// RT60 from the Schroeder integral of the response's energy: the time the decay curve takes
// from −5 to −35 dB, doubled.
double MeasuredRt60(const std::vector<float>& response) {
    std::vector<double> edc(response.size() + 1, 0.0);
    // Backward Schroeder integration: edc[i] holds the energy from sample i to the end, and the
    // extra last entry stays 0.
    for (std::size_t i = response.size(); i-- > 0;) edc[i] = edc[i + 1] + double(response[i]) * response[i];
    // Returns the time in seconds at which the remaining energy first drops to db below the total.
    auto crossing = [&](double db) {
        const double level = edc[0] * std::pow(10.0, db / 10);
        std::size_t i = 0;
        while (i < edc.size() && edc[i] > level) ++i;
        return static_cast<double>(i) / kRate;
    };
    // −5 to −35 dB spans 30 dB, so doubling gives the 60 dB time: crossings at 0.05 s and 0.65 s
    // give 1.2 s.
    return 2 * (crossing(-35) - crossing(-5));
}

TEST(Reverb, MeasuredDecayTimeOfTheImpulseResponseIsTheSetting) {
    for (float seconds : {0.3f, 1.8f, 4.0f}) {
        auto effect = WetReverb(seconds, 0.0f, 1);
        std::vector<float> impulse(1000, 0.0f);
        impulse[0] = 1.0f;
        const auto out = RunThrough(effect, impulse, 1, 512);
        // Within 10 % of the setting.
        EXPECT_NEAR(MeasuredRt60(out), seconds, 0.1 * seconds) << seconds << " s";
    }
}

TEST(Reverb, TheTailArrivesThroughDrainAfterThePreDelay) {
    auto effect = WetReverb(1.0f, 100.0f, 2);
    std::vector<float> impulse(2 * 8000, 0.0f);
    impulse[0] = impulse[1] = 1.0f;
    std::vector<float> processed;
    for (std::size_t at = 0; at < impulse.size(); at += 2 * 500) {
        SAFEARRAY* block = sonorith::effects::NewFloatBlock(impulse.data() + at, 2 * 500);
        SAFEARRAY* out = nullptr;
        ASSERT_EQ(effect->Process(block, &out), S_OK);
        // A null out means the effect wrote its output into block itself.
        ASSERT_EQ(out, nullptr);  // in place
        const float* data = static_cast<const float*>(block->pvData);
        processed.insert(processed.end(), data, data + 2 * 500);
        SafeArrayDestroy(block);
    }
    // Nothing before the pre-delay plus the shortest line.
    const auto silent = static_cast<std::size_t>(0.1 * kRate);
    // 0.1 × 44100 = 4410 frames, 8820 interleaved samples, must be exactly zero.
    for (std::size_t i = 0; i < 2 * silent; ++i) ASSERT_EQ(processed[i], 0.0f) << i;
    EXPECT_GT(*std::max_element(processed.begin(), processed.end()), 1e-3f);
    SAFEARRAY* tail = nullptr;
    ASSERT_EQ(effect->Drain(&tail), S_OK);
    ASSERT_NE(tail, nullptr);
    // Counted in frames of two interleaved samples each.
    const auto frames = SafeArrayElementCount(tail) / 2;
    // Down to −90 dB takes 1.5 decay times.
    EXPECT_GT(frames, static_cast<ULONG>(1.2 * kRate));
    EXPECT_LT(frames, static_cast<ULONG>(2.2 * kRate));
    const float* data = static_cast<const float*>(tail->pvData);
    double early = 0;
    // The tail's first 4410 frames must already carry sound.
    for (std::size_t i = 0; i < 2 * 4410; ++i) early = std::max(early, double(std::fabs(data[i])));
    EXPECT_GT(early, 1e-3);
    SafeArrayDestroy(tail);
    // Drained: the next drain has nothing.
    ASSERT_EQ(effect->Drain(&tail), S_OK);
    EXPECT_EQ(tail, nullptr);
}

TEST(Reverb, WidthZeroGivesTheSameWetSignalOnBothSides) {
    for (float width : {0.0f, 100.0f}) {
        auto effect = WetReverb(0.5f, 0.0f, 2);
        Set(effect, kWidth, width);
        std::vector<float> impulse(2 * 100, 0.0f);
        // Only the left channel gets the impulse, so equal outputs at width 0 show the wet signal
        // is shared by both sides.
        impulse[0] = 1.0f;
        const auto out = RunThrough(effect, impulse, 2, 100);
        double difference = 0;
        for (std::size_t f = 0; f < out.size() / 2; ++f)
            difference = std::max(difference, double(std::fabs(out[2 * f] - out[2 * f + 1])));
        if (width == 0.0f)
            EXPECT_LT(difference, 1e-6);
        else
            EXPECT_GT(difference, 1e-3);
    }
}

}  // namespace reverb_test
