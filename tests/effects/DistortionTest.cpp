/*
 * Tests the distortion effect through the effect_run helpers: each test creates an instance, sets
 * parameters by index, calls Init and inspects what RunThrough returns. The first test fits a 15
 * kHz sinusoid to the output by least squares and bounds the leftover power and the DC offset. The
 * second feeds loud noise and a square wave at three shapes and requires every sample within full
 * scale. The third checks, in mono and stereo, that an impulse leaves at its own frame and that
 * the output length equals the input length.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "tests/effects/EffectRun.h"

namespace distortion_test {

using namespace effect_run;

// Indices passed to Set, counting from 0, so kTone is 2; kDry and kWet are not used in this file.
enum { kDrive, kShape, kTone, kDry, kWet };
constexpr LONG kRate = 44100;

struct ShapeCase {
    const char* label;
    float shape;
    float drive;
};

// Drives at which four times the rate keeps the aliases of a 15 kHz sine under -60 dB.
const ShapeCase kShapes[] = {
    {"soft", 0, 12},
    {"soft, hotter", 0, 18},
    {"hard", 1, 12},
};

// The shape is set before the drive. Init is checked with EXPECT rather than ASSERT, so a failure
// is recorded and the effect is still returned.
CComPtr<IAudioTransform> Distortion(const ShapeCase& c) {
    auto effect = Create(CLSID_Distortion);
    Set(effect, kShape, c.shape);
    Set(effect, kDrive, c.drive);
    EXPECT_EQ(effect->Init(kRate, 1), S_OK);
    return effect;
}

TEST(Distortion, AHighSineComesOutWithoutAliasProductsOrOffset) {
    // Every harmonic of 15 kHz lies above the audible band: what is left besides the
    // fundamental has folded back.
    const std::size_t n = 2 * kRate;
    // Two seconds at amplitude 0.5, run in 4096-frame blocks so the result spans several Process
    // calls and the drained tail.
    const auto sine = Sine(0.5, 15000, kRate, n);
    for (const auto& c : kShapes) {
        const auto out = RunThrough(Distortion(c), sine, 1, 4096);
        ASSERT_EQ(out.size(), n) << c.label;
        // A whole second from the middle holds exactly 15000 periods.
        const std::size_t from = kRate / 2, to = from + kRate;
        // s and k collect the output's projections onto sine and cosine at 15 kHz. Because the
        // window holds a whole number of periods, the two bases are orthogonal over it and other
        // frequencies do not leak into the sums.
        double s = 0, k = 0, mean = 0;
        for (std::size_t i = from; i < to; ++i) {
            const double phase = 2 * M_PI * 15000 * double(i) / kRate;
            s += out[i] * std::sin(phase);
            k += out[i] * std::cos(phase);
            mean += out[i];
        }
        // The factor 2/N turns each projection into an amplitude, since sin² averages 1/2 over
        // whole periods. For example, an output of exactly 0.5·sin gives s = 0.5 and k = 0.
        s *= 2.0 / kRate, k *= 2.0 / kRate, mean /= kRate;
        double rest = 0;
        for (std::size_t i = from; i < to; ++i) {
            const double phase = 2 * M_PI * 15000 * double(i) / kRate;
            // The residual removes the mean and the fitted fundamental, so it holds only the
            // energy the effect put at other frequencies.
            const double r = out[i] - mean - s * std::sin(phase) - k * std::cos(phase);
            rest += r * r;
        }
        // The power of the fitted sinusoid: with s = 0.5 and k = 0 it is 0.125.
        const double fundamental = (s * s + k * k) / 2;
        // rest / kRate is the mean residual power, and its ratio to the fundamental's power must
        // stay under -60 dB.
        EXPECT_LT(10 * std::log10(rest / kRate / fundamental), -60.0) << c.label;
        EXPECT_LT(std::fabs(mean), 1e-4) << c.label;
    }
}

TEST(Distortion, OutputNeverPassesFullScale) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> d(-4.0f, 4.0f);
    std::vector<float> loud(kRate / 2);
    // The first half is uniform noise in ±4. The second half is a square wave between +3 and -3
    // that flips every 60 samples, a period of 120 samples.
    for (std::size_t i = 0; i < loud.size(); ++i) loud[i] = i < loud.size() / 2 ? d(rng) : ((i / 60) % 2 ? 3.0f : -3.0f);
    for (float shape : {0.0f, 1.0f, 2.0f}) {
        // Drive 40 with an empty label, and shape 2 as well, which kShapes does not cover.
        auto effect = Distortion({"", shape, 40.0f});
        const auto out = RunThrough(effect, loud, 1, 1000);
        ASSERT_EQ(out.size(), loud.size());
        for (float y : out) ASSERT_LE(std::fabs(y), 1.0f) << "shape " << shape;
    }
}

TEST(Distortion, AClickStaysAtItsFrameAndTheLengthIsExact) {
    for (SHORT channels : {1, 2}) {
        auto effect = Create(CLSID_Distortion);
        // Only drive and tone are set; the shape stays at its default.
        Set(effect, kDrive, 0.0f);
        Set(effect, kTone, 20000.0f);
        ASSERT_EQ(effect->Init(48000, channels), S_OK);
        const std::size_t frames = 5000, click = 3210;
        std::vector<float> audio(frames * std::size_t(channels), 0.0f);
        // The click is written into channel 0 only, at interleaved index click × channels.
        audio[click * std::size_t(channels)] = 0.05f;
        // With 700-frame blocks, frame 3210 falls inside the fifth block (frames 2800 to 3499),
        // away from a block boundary.
        const auto out = RunThrough(effect, audio, channels, 700);
        ASSERT_EQ(out.size(), audio.size());
        std::size_t peak = 0;
        for (std::size_t f = 0; f < frames; ++f)
            if (std::fabs(out[f * std::size_t(channels)]) > std::fabs(out[peak * std::size_t(channels)])) peak = f;
        EXPECT_EQ(peak, click) << channels;
    }
}

}  // namespace distortion_test
