/*
 * Checks the tone generator effect through the effect_run helpers. Each test creates the effect,
 * sets its parameters by index, calls Init with a rate and channel count, and runs a buffer
 * through it in fixed-size chunks. Periodic waves are checked for their peak frequency, the level
 * of their fundamental and their crest. The section test checks replacing and adding inside a
 * frame range only. Noise waves are checked against the level bound.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "tests/effects/EffectRun.h"

namespace {

using namespace effect_run;

// Parameter indices given to Set, in order from 0: wave, frequency, level, mode.
enum { kWave, kFrequency, kLevel, kMode };

// The amplitude of the component at `f` over the first `frames` frames (whole periods).
double Amplitude(const std::vector<float>& v, double f, double rate, std::size_t frames) {
    // A single-bin DFT at f. For a sine of amplitude A over whole periods the sum comes to A·N/2,
    // so 2|sum|/N gives back A.
    std::complex<double> sum = 0;
    for (std::size_t i = 0; i < frames; ++i) sum += double(v[i]) * std::polar(1.0, -2 * M_PI * f * double(i) / rate);
    return 2 * std::abs(sum) / static_cast<double>(frames);
}

TEST(ToneGenerator, PeriodicWavesHaveTheirFrequencyAndLevel) {
    const struct {
        float wave;
        const char* label;
        // The amplitude of the first harmonic of a unit wave; a 0 dB square wave, for example, has
        // a fundamental of 4/π ≈ 1.273.
        double fundamental;  // of a wave between −1 and +1
    } waves[] = {
        {0, "sine", 1.0},
        {1, "square", 4 / M_PI},
        {2, "saw", 2 / M_PI},
        {3, "triangle", 8 / (M_PI * M_PI)},
    };
    for (const auto& w : waves) {
        for (LONG rate : {44100, 48000}) {
            for (float frequency : {100.0f, 441.0f, 2999.0f}) {  // 2999: no harmonic folds onto the fundamental
                for (float level : {0.0f, -6.0f, -30.0f}) {
                    auto effect = Create(CLSID_ToneGenerator);
                    Set(effect, kWave, w.wave);
                    Set(effect, kFrequency, frequency);
                    Set(effect, kLevel, level);
                    ASSERT_EQ(effect->Init(rate, 1), S_OK);
                    // The peak checks below allow nothing above the level, so this constant 0.25
                    // input must not reach the output in the default mode.
                    const auto out = RunThrough(effect, std::vector<float>(65536, 0.25f), 1, 10000);
                    EXPECT_NEAR(PeakFrequency(out, rate), frequency, 0.5) << w.label << " " << frequency << " Hz at " << rate;
                    // For example, -6 dB gives 10^(-0.3) ≈ 0.501, times the wave's fundamental.
                    const double expected = std::pow(10.0, level / 20) * w.fundamental;
                    // The band-limiting of square and saw edges takes a little off the fundamental high up.
                    const bool edges = w.wave == 1 || w.wave == 2;
                    // The tolerance is in dB on the ratio of measured to expected amplitude.
                    const double tolerance = edges && frequency > 1000 ? 0.15 : 0.02;
                    // One second of frames holds a whole number of periods of every tested
                    // frequency, so Amplitude sees no leakage.
                    EXPECT_NEAR(20 * std::log10(Amplitude(out, frequency, rate, std::size_t(rate)) / expected), 0.0, tolerance)
                        << w.label << " " << frequency << " Hz at " << rate << ", " << level << " dB";
                    // Peaks reach the level and nothing passes it.
                    const float peak = *std::max_element(out.begin(), out.end());
                    EXPECT_LE(peak, std::pow(10.0f, level / 20) * 1.0001f) << w.label;
                    // Sine and triangle reach it within half a sample of their crest.
                    if (w.wave == 0 || w.wave == 3) {
                        // This margin bounds the drop of a crest sampled half a sample off: at
                        // 2999 Hz and 44100 Hz the peak must reach about 0.864 of the level.
                        EXPECT_GE(peak, std::pow(10.0f, level / 20) * (1 - 2 * frequency / float(rate))) << w.label;
                    }
                }
            }
        }
    }
}

// The expected values make mode 0 replace the input and mode 1 add the tone to it. Frames 0 to 999
// count as the 1000-frame section, with the tone's phase at zero on its first frame; frames from
// 1000 on pass unchanged.
TEST(ToneGenerator, ReplacesOrAddsOnlyWithinTheSection) {
    for (float mode : {0.0f, 1.0f}) {
        auto effect = Create(CLSID_ToneGenerator);
        Set(effect, kMode, mode);
        Set(effect, kLevel, 0.0f);
        Set(effect, kFrequency, 1000.0f);
        ASSERT_EQ(effect->Init(48000, 2), S_OK);
        ASSERT_EQ(effect->SetRange(5000, 6000), S_OK);
        ASSERT_EQ(effect->Reset(), S_OK);
        const std::vector<float> audio(2 * 1500, 0.125f);
        // Chunks of 333 frames do not divide 1000, so the chunk covering frames 999 to 1331
        // straddles the section's end.
        const auto out = RunThrough(effect, audio, 2, 333);
        ASSERT_EQ(out.size(), audio.size());
        for (std::size_t f = 0; f < 1500; ++f) {
            const float tone = static_cast<float>(std::sin(2 * M_PI * 1000 * double(f) / 48000));
            const float expected = f >= 1000 ? 0.125f : mode ? 0.125f + tone : tone;
            ASSERT_NEAR(out[2 * f], expected, 1e-6) << "frame " << f;
            // Both channels must carry the same sample in every frame.
            ASSERT_EQ(out[2 * f + 1], out[2 * f]);
        }
    }
}

// Wave values 4 and 5 are the noise waves; every sample must stay within the -12 dB amplitude of
// about 0.251.
TEST(ToneGenerator, NoiseStaysWithinTheLevel) {
    for (float wave : {4.0f, 5.0f}) {
        auto effect = Create(CLSID_ToneGenerator);
        Set(effect, kWave, wave);
        Set(effect, kLevel, -12.0f);
        ASSERT_EQ(effect->Init(44100, 1), S_OK);
        const auto out = RunThrough(effect, std::vector<float>(44100), 1, 4096);
        const float limit = std::pow(10.0f, -12.0f / 20);
        double sum = 0;
        for (float x : out) {
            ASSERT_LE(std::fabs(x), limit * 1.0001f);
            sum += x;
        }
        // A level more than 20 dB below the limit would mean the output is near silence.
        EXPECT_GT(LevelDb(out, 0, out.size()), -12.0 - 20) << wave;
        if (wave == 4) {
            // Only wave 4 is held to a mean within 1% of the limit.
            EXPECT_LT(std::fabs(sum / double(out.size())), 0.01 * limit);  // no offset
        }
    }
}

}  // namespace
