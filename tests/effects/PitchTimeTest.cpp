/*
 * Tests the transpose, time stretch and harmonizer effects on sines, measuring pitch with
 * PeakFrequency, level with LevelDb and where a tone begins with Onset. Transpose must keep the
 * length while moving the pitch. Time stretch must produce round(frames × 100 / tempo) frames and
 * keep or scale the pitch as asked. Both must hide their latency. Harmonizer voices must appear at
 * their interval, level and pan.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/effects/EffectRun.h"

namespace pitch_time_test {

using namespace effect_run;

// Kept as a double for the signal maths; it is cast to LONG for Init.
constexpr double kRate = 44100;

// The first frame whose magnitude passes `level`.
std::size_t Onset(const std::vector<float>& v, float level) {
    std::size_t i = 0;
    while (i < v.size() && std::fabs(v[i]) < level) ++i;
    // If nothing reaches the level, the result is v.size().
    return i;
}

TEST(Transpose, ShiftsTheFrequencyAndKeepsTheLength) {
    const struct {
        float semitones, cents;
        double expected;
    } cases[] = {{12, 0, 880.0}, {-7, 0, 293.66}, {0, 50, 452.89}, {-24, 0, 110.0}};
    // The 17 extra frames keep the length off any round block multiple.
    const auto audio = Sine(0.5, 440, kRate, 3 * 44100 + 17);
    for (const auto& c : cases) {
        auto effect = Create(CLSID_Transpose);
        Set(effect, 0, c.semitones);
        Set(effect, 1, c.cents);
        ASSERT_EQ(effect->Init(static_cast<LONG>(kRate), 1), S_OK);
        const auto out = RunThrough(effect, audio, 1, 4096);
        ASSERT_EQ(out.size(), audio.size()) << c.semitones;
        EXPECT_NEAR(PeakFrequency(out, kRate, 44100), c.expected, c.expected * 0.003) << c.semitones << " " << c.cents;
    }
}

TEST(TimeStretch, GivesTheLengthOfTheTempoAndKeepsThePitchUnlessAskedNotTo) {
    const struct {
        float tempo, keepPitch;
        double expected;
    } cases[] = {{150, 1, 440}, {50, 1, 440}, {100, 1, 440}, {400, 1, 440}, {25, 1, 440}, {150, 0, 660}};
    const std::size_t frames = 4 * 44100 + 3;
    const auto audio = Sine(0.5, 440, kRate, frames);
    for (const auto& c : cases) {
        auto effect = Create(CLSID_TimeStretch);
        Set(effect, 0, c.tempo);
        Set(effect, 1, c.keepPitch);
        ASSERT_EQ(effect->Init(static_cast<LONG>(kRate), 1), S_OK);
        const auto out = RunThrough(effect, audio, 1, 16384);
        // At tempo 150, 176403 frames become exactly 117602; at tempo 400, 44100.75 rounds to
        // 44101.
        ASSERT_EQ(out.size(), static_cast<std::size_t>(std::llround(frames * 100.0 / c.tempo))) << c.tempo;
        // Pitch is measured only on outputs long enough for the analysis, so tempo 400 at 44101
        // frames is skipped.
        if (out.size() >= 65536 + 4410)
            EXPECT_NEAR(PeakFrequency(out, kRate, 4410), c.expected, c.expected * 0.003) << c.tempo;
    }
}

// The stretcher's latency is taken off: a tone that starts after silence starts at the
// same place in the output (scaled by the tempo).
TEST(PitchAndTime, ATonesStartStaysInPlace) {
    const struct {
        CLSID clsid;
        LONG param;
        float value;
        double ratio;
    } cases[] = {
        {CLSID_Transpose, 0, 5, 1.0}, {CLSID_TimeStretch, 0, 200, 0.5},
        {CLSID_TimeStretch, 0, 50, 2.0}, {CLSID_Harmonizer, 0, -96, 1.0},
    };
    constexpr std::size_t kStart = 20000;
    std::vector<float> audio(kStart, 0.0f);
    const auto tone = Sine(0.5, 440, kRate, 30000);
    audio.insert(audio.end(), tone.begin(), tone.end());
    for (const auto& c : cases) {
        auto effect = Create(c.clsid);
        Set(effect, c.param, c.value);
        ASSERT_EQ(effect->Init(static_cast<LONG>(kRate), 1), S_OK);
        const auto out = RunThrough(effect, audio, 1, 1000);
        // The onset scales with the length ratio: tempo 200 moves frame 20000 to 10000, and tempo
        // 50 moves it to 40000.
        const auto expected = static_cast<double>(kStart) * c.ratio;
        // The stretcher smears an onset over some milliseconds, more when it stretches; an
        // uncompensated latency would be several times that.
        EXPECT_NEAR(static_cast<double>(Onset(out, 0.05f)), expected, 0.01 * kRate * std::max(1.0, c.ratio)) << c.value;
    }
}

TEST(Harmonizer, AddsEachVoiceAtItsIntervalToTheDrySignal) {
    const auto audio = Sine(0.3, 440, kRate, 3 * 44100);
    // Voice 1 alone an octave up, without the dry signal.
    auto alone = Create(CLSID_Harmonizer);
    // Parameter 0 at -96 removes the dry signal, as the comment above says. Parameter 2 is the
    // voice interval in semitones, and parameter 3 the voice level in dB.
    Set(alone, 0, -96);
    Set(alone, 2, 12);
    Set(alone, 3, 0);
    ASSERT_EQ(alone->Init(static_cast<LONG>(kRate), 1), S_OK);
    const auto octave = RunThrough(alone, audio, 1, 2048);
    ASSERT_EQ(octave.size(), audio.size());
    EXPECT_NEAR(PeakFrequency(octave, kRate, 44100), 880, 880 * 0.003);

    // With the dry signal at full level the input dominates, the voice is heard beside it.
    auto mixed = Create(CLSID_Harmonizer);
    Set(mixed, 2, 12);
    // The voice sits 20 dB down, so the 440 Hz input remains the strongest peak.
    Set(mixed, 3, -20);
    ASSERT_EQ(mixed->Init(static_cast<LONG>(kRate), 1), S_OK);
    const auto out = RunThrough(mixed, audio, 1, 2048);
    ASSERT_EQ(out.size(), audio.size());
    EXPECT_NEAR(PeakFrequency(out, kRate, 44100), 440, 440 * 0.003);
    std::vector<float> voice(out.size());
    // Subtracting the input isolates the voice; this requires the dry path to pass aligned and
    // unchanged.
    for (std::size_t i = 0; i < out.size(); ++i) voice[i] = out[i] - audio[i];
    EXPECT_NEAR(PeakFrequency(voice, kRate, 44100), 880, 880 * 0.003);
    // Compared over the second second, the voice must be 20 dB below the same voice played alone.
    EXPECT_NEAR(LevelDb(voice, 44100, 88200) - LevelDb(octave, 44100, 88200), -20, 1.0);
}

TEST(Harmonizer, PanPutsAVoiceOnOneSideInStereo) {
    const auto mono = Sine(0.3, 440, kRate, 2 * 44100);
    std::vector<float> audio;
    for (float x : mono) audio.insert(audio.end(), {x, x});
    auto effect = Create(CLSID_Harmonizer);
    Set(effect, 0, -96);
    Set(effect, 3, 0);
    // With the dry signal off, a pan of -100 puts the only voice left, so every right sample must
    // be exactly zero.
    Set(effect, 4, -100);
    ASSERT_EQ(effect->Init(static_cast<LONG>(kRate), 2), S_OK);
    const auto out = RunThrough(effect, audio, 2, 3000);
    ASSERT_EQ(out.size(), audio.size());
    std::vector<float> left, right;
    for (std::size_t f = 0; f < out.size() / 2; ++f) left.push_back(out[2 * f]), right.push_back(out[2 * f + 1]);
    // The left channel must carry the voice, at more than -20 dB.
    EXPECT_GT(LevelDb(left, 22050, 66150), -20);
    for (float x : right) ASSERT_EQ(x, 0.0f);
}

}  // namespace pitch_time_test
