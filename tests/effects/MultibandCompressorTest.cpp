/*
 * Tests the three-band compressor. With every band's ratio at 1, a sine from 20 Hz to 20 kHz must
 * keep its level within 0.1 dB at 44.1 and 48 kHz. With only the first band at 4:1 and a -40 dB
 * threshold, only the 80 Hz tone may drop, by about 7.5 dB, while 1 kHz and 10 kHz stay unchanged.
 * Levels are compared over the second of two seconds, after the detectors have settled.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/effects/EffectRun.h"

namespace multiband_compressor_test {

using effect_run::Create;
using effect_run::LevelDb;
using effect_run::RunThrough;
using effect_run::Set;
using effect_run::Sine;

// Band settings start at index 3 and take five slots each, with ratio and threshold as offsets
// within a band; band b's ratio is at 3 + 5b + 1, which is 4, 9 or 14.
constexpr LONG kFirstBand = 3, kPerBand = 5, kRatio = 1, kThreshold = 0;

TEST(MultibandCompressor, WithRatioOneIsFlatFrom20HzTo20kHz) {
    for (LONG rate : {44100, 48000}) {
        for (double frequency : {20.0, 50.0, 150.0, 200.0, 250.0, 1000.0, 2500.0, 3000.0, 3500.0, 8000.0, 15000.0, 20000.0}) {
            auto effect = Create(CLSID_MultibandCompressor);
            for (LONG b = 0; b < 3; ++b) Set(effect, kFirstBand + b * kPerBand + kRatio, 1.0f);
            ASSERT_EQ(effect->Init(rate, 1), S_OK);
            const auto in = Sine(0.5, frequency, rate, static_cast<std::size_t>(2 * rate));
            const auto out = RunThrough(effect, in, 1, 4096);
            ASSERT_EQ(out.size(), in.size());
            // Measures only the second second, leaving the first for the effect to settle.
            const auto from = static_cast<std::size_t>(rate);
            EXPECT_NEAR(LevelDb(out, from, in.size()), LevelDb(in, from, in.size()), 0.1) << frequency << " Hz at " << rate;
        }
    }
}

TEST(MultibandCompressor, CompressesOnlyTheBandThatIsOverItsThreshold) {
    constexpr LONG kRate = 48000;
    struct Case {
        double frequency;
        double expectedChangeDb;  // peaks at -30 dB over a -40 dB threshold at 4:1 land 7.5 dB lower
    } cases[] = {{80.0, -7.5}, {1000.0, 0.0}, {10000.0, 0.0}};
    for (const Case& c : cases) {
        auto effect = Create(CLSID_MultibandCompressor);
        Set(effect, 2, 0.0f);  // no knee
        Set(effect, kFirstBand + kThreshold, -40.0f);
        Set(effect, kFirstBand + kRatio, 4.0f);
        for (LONG b = 1; b < 3; ++b) Set(effect, kFirstBand + b * kPerBand + kRatio, 1.0f);
        ASSERT_EQ(effect->Init(kRate, 2), S_OK);
        const auto mono = Sine(std::pow(10.0, -30.0 / 20), c.frequency, kRate, 2 * kRate);
        std::vector<float> in;
        for (float x : mono) in.insert(in.end(), {x, x});
        const auto out = RunThrough(effect, in, 2, 1000);
        std::vector<float> left;
        // Only the left channel is measured, since both channels carry the same tone.
        for (std::size_t i = 0; i < out.size(); i += 2) left.push_back(out[i]);
        EXPECT_NEAR(LevelDb(left, kRate, 2 * kRate) - LevelDb(mono, kRate, 2 * kRate), c.expectedChangeDb, 0.75)  // the peak detector sags between peaks
            << c.frequency << " Hz";
    }
}

}  // namespace multiband_compressor_test
