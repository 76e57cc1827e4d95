/*
 * Checks the high frequency synthesis effect. With parameter 1 at zero it must return random
 * stereo input bit for bit. At 25 and 100 it must raise the power at a 3 kHz tone's overtones by
 * more than 20 dB. An alternating ±1e6 input must come out finite. Each test creates the effect,
 * sets its parameters and only then calls Init before running audio through in blocks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "tests/effects/EffectRun.h"

namespace high_frequency_synthesis_test {

using effect_run::Create;
using effect_run::RunThrough;
using effect_run::Set;
using effect_run::Sine;

constexpr LONG kRate = 48000;
constexpr LONG kAmount = 1;

// Power of the signal's components at the 3 kHz tone's overtones above 5 kHz (whole periods).
double OvertonePower(const std::vector<float>& v) {
    double power = 0;
    // The loop visits 6, 9, 12, 15, 18 and 21 kHz, every multiple of 3 kHz from 6 kHz up to the 24
    // kHz Nyquist limit. Over the 24000 frames used below, each of these frequencies completes a
    // whole number of cycles (6 kHz gives 3000), so the pure tone itself leaks almost nothing into
    // these bins.
    for (double f = 6000; f < kRate / 2.0; f += 3000) {
        std::complex<double> sum;
        // Correlates the signal with a complex exponential at f, which is one DFT bin evaluated
        // directly.
        for (std::size_t i = 0; i < v.size(); ++i) sum += double(v[i]) * std::polar(1.0, -2 * M_PI * f * double(i) / kRate);
        // Dividing by the length keeps the power independent of how many frames are measured.
        power += std::norm(sum / double(v.size()));
    }
    return power;
}

TEST(HighFrequencySynthesis, AmountZeroIsIdentity) {
    auto effect = Create(CLSID_HighFrequencySynthesis);
    Set(effect, kAmount, 0.0f);
    ASSERT_EQ(effect->Init(kRate, 2), S_OK);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-1, 1);
    std::vector<float> in(20000);
    for (float& x : in) x = d(rng);
    // The odd block size puts block boundaries at uneven places, and exact equality means amount
    // zero must leave every sample untouched.
    EXPECT_EQ(RunThrough(effect, in, 2, 777), in);
}

TEST(HighFrequencySynthesis, AToneBelowTheCutOffGainsOvertonesAboveIt) {
    const auto in = Sine(0.5, 3000, kRate, kRate / 2);
    const double before = OvertonePower(in);
    for (float amount : {25.0f, 100.0f}) {
        auto effect = Create(CLSID_HighFrequencySynthesis);
        Set(effect, kAmount, amount);
        ASSERT_EQ(effect->Init(kRate, 1), S_OK);
        const auto out = RunThrough(effect, in, 1, 4096);
        ASSERT_EQ(out.size(), in.size());
        // The input's overtone power is small but nonzero. The ratio must exceed 20 dB, so the
        // output needs at least 100 times that power.
        EXPECT_GT(10 * std::log10(OvertonePower(out) / before), 20.0) << amount << " %";
        for (float x : out) ASSERT_TRUE(std::isfinite(x));
    }
}

TEST(HighFrequencySynthesis, LoudInputStaysFinite) {
    auto effect = Create(CLSID_HighFrequencySynthesis);
    Set(effect, kAmount, 100.0f);
    ASSERT_EQ(effect->Init(kRate, 1), S_OK);
    std::vector<float> in(10000);
    // A mono sign flip on every frame is a tone at the Nyquist frequency, scaled to 1e6.
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = (i % 2 ? 1.0f : -1.0f) * 1e6f;
    for (float x : RunThrough(effect, in, 1, 1000)) ASSERT_TRUE(std::isfinite(x));
}

}  // namespace high_frequency_synthesis_test
