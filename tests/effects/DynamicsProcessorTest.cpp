/*
 * Tests the dynamics processor's static gain with steady 1 kHz sines, comparing the RMS level of
 * the output's second half-second with the input's. Expected gives the reference curve in dB. The
 * first test sweeps input levels for five compressor settings and both detection modes. The second
 * checks expander and gate cases with the compressor threshold at 0 dB. The third compares the two
 * channels' gains at one frame with linking on and off.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/effects/EffectRun.h"

namespace dynamics_processor_test {

using namespace effect_run;

// Indices passed to Set, counting from 0. kAttack and kRelease are not used here.
enum { kThreshold, kRatio, kKnee, kAttack, kRelease, kMakeUp, kExpanderThreshold, kExpanderRatio, kGate, kDetection, kLinked };
constexpr LONG kRate = 48000;

// The textbook soft-knee compressor curve.
double Expected(double x, double t, double r, double w) {
    // Below the start of the knee the level is unchanged: with t = -20 and w = 6, any x under -23
    // returns x.
    if (2 * (x - t) < -w) return x;
    // Above the knee the excess over the threshold is divided by the ratio: t = -20, r = 4, x = 0
    // gives -20 + 20/4 = -15.
    if (2 * (x - t) >= w) return x < t ? x : t + (x - t) / r;
    // Inside the knee the correction grows quadratically. At x = t with r = 4 and w = 6 it is
    // (0.25 - 1)·3²/12 = -0.5625, giving -20.5625.
    return x + (1 / r - 1) * (x - t + w / 2) * (x - t + w / 2) / (2 * w);
}

// One compressor configuration, in dB for threshold, knee and make-up, and as a plain ratio.
struct Setting {
    float threshold, ratio, knee, makeUp;
    float detection;  // 0 peak (level = sine peak), 1 RMS (level = sine RMS)
};

TEST(DynamicsProcessor, SteadySinesFollowTheStaticCurve) {
    const Setting settings[] = {
        {-20, 4, 6, 0, 0},
        {-30, 2, 0, 0, 0},
        {-12, 10, 12, 6, 0},
        {-24, 3, 6, 0, 1},
        {-40, 20, 0, 3, 1},
    };
    for (const auto& s : settings) {
        // Eleven levels from -60 to 0 dB in 6 dB steps, with a fresh effect for each so that no
        // earlier state carries over.
        for (double inDb = -60; inDb <= 0; inDb += 6) {
            auto effect = Create(CLSID_DynamicsProcessor);
            Set(effect, kThreshold, s.threshold);
            Set(effect, kRatio, s.ratio);
            Set(effect, kKnee, s.knee);
            Set(effect, kMakeUp, s.makeUp);
            Set(effect, kDetection, s.detection);
            ASSERT_EQ(effect->Init(kRate, 1), S_OK);
            // The level of the sine in the detector's terms.
            const double amplitude = std::pow(10.0, inDb / 20) * (s.detection ? std::sqrt(2.0) : 1.0);
            const auto sine = Sine(amplitude, 1000, kRate, kRate);
            const auto out = RunThrough(effect, sine, 1, 4096);
            // Both levels are taken over frames 24000 to 48000, after the detector has settled.
            // Their difference is the gain, whatever the amplitude scaling.
            const double gain = LevelDb(out, kRate / 2, kRate) - LevelDb(sine, kRate / 2, kRate);
            // The make-up gain is added after the curve, and the tolerance is 0.2 dB.
            EXPECT_NEAR(inDb + gain, Expected(inDb, s.threshold, s.ratio, s.knee) + s.makeUp, 0.2)
                << "threshold " << s.threshold << " ratio " << s.ratio << " knee " << s.knee << " detection " << s.detection
                << " at " << inDb << " dB";
        }
    }
}

TEST(DynamicsProcessor, ExpanderAndGateWorkBelowTheirThresholds) {
    struct {
        float expanderThreshold, expanderRatio, gate;
        // inDb is the input level and outDb the expected output level. In the third case, 6 dB
        // under -40 at ratio 3 lands 18 dB under it, at -58.
        double inDb, outDb;
    } cases[] = {
        {-40, 2, -120, -30, -30},   // above the expander: untouched
        {-40, 2, -120, -50, -60},   // 10 dB below, ratio 2: 20 dB below
        {-40, 3, -120, -46, -58},
        {-96, 1, -50, -54, -150},   // gated: 96 dB down
        {-96, 1, -50, -42, -42},
    };
    for (const auto& c : cases) {
        auto effect = Create(CLSID_DynamicsProcessor);
        // A compressor threshold of 0 dB keeps these inputs, all -30 dB or lower, under it, so
        // only the expander and gate shape the result.
        Set(effect, kThreshold, 0.0f);
        Set(effect, kExpanderThreshold, c.expanderThreshold);
        Set(effect, kExpanderRatio, c.expanderRatio);
        Set(effect, kGate, c.gate);
        ASSERT_EQ(effect->Init(kRate, 1), S_OK);
        const auto sine = Sine(std::pow(10.0, c.inDb / 20), 1000, kRate, kRate);
        const auto out = RunThrough(effect, sine, 1, 4096);
        EXPECT_NEAR(c.inDb + LevelDb(out, kRate / 2, kRate) - LevelDb(sine, kRate / 2, kRate), c.outDb, 0.2) << c.inDb;
    }
}

TEST(DynamicsProcessor, LinkedChannelsShareOneGainAndUnlinkedOnesDoNot) {
    std::vector<float> audio(2 * kRate);
    const auto loud = Sine(1.0, 1000, kRate, kRate);
    const auto quiet = Sine(0.01, 1000, kRate, kRate);
    // The channels are interleaved: left takes the full-scale sine and right the one at 0.01 peak,
    // -40 dB.
    for (std::size_t f = 0; f < std::size_t(kRate); ++f) audio[2 * f] = loud[f], audio[2 * f + 1] = quiet[f];
    for (float linked : {0.0f, 1.0f}) {
        auto effect = Create(CLSID_DynamicsProcessor);
        Set(effect, kLinked, linked);
        ASSERT_EQ(effect->Init(kRate, 2), S_OK);
        const auto out = RunThrough(effect, audio, 2, 1000);
        const std::size_t f = kRate - 250;  // a peak of the sine, settled
        // Dividing output by input at one frame gives that channel's instantaneous gain.
        const double leftGain = out[2 * f] / audio[2 * f], rightGain = out[2 * f + 1] / audio[2 * f + 1];
        if (linked) EXPECT_NEAR(leftGain, rightGain, 1e-6);
        else EXPECT_NEAR(rightGain, 1.0, 1e-3);  // −40 dB is below the threshold
        // In both modes the loud left channel must be reduced below half amplitude, more than
        // about 6 dB.
        EXPECT_LT(leftGain, 0.5);
    }
}

}  // namespace dynamics_processor_test
