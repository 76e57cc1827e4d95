/*
 * Tests the look-ahead limiter. Six synthetic stereo transients, two ceilings and three block
 * sizes must never exceed the ceiling the effect actually holds, and the sample count must stay
 * the same. Audio under the ceiling must pass unchanged at the same frames, and a lone click must
 * keep its position. Reset must clear the state a loud direct Process call leaves behind. The
 * ceiling is set before Init and read back through IEffectParameters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "tests/effects/EffectRun.h"

namespace limiter_test {

using namespace effect_run;

constexpr LONG kRate = 48000;

// A named test signal given per frame and channel, so Make can build it for any channel count.
struct Transient {
    const char* label;
    std::function<float(std::size_t frame, int channel)> sample;
};

const Transient kTransients[] = {
    {"click", [](std::size_t f, int) { return f == 3000 ? 1.0f : 0.0f; }},
    {"step to +12 dB", [](std::size_t f, int) { return f < 2000 ? 0.1f : 4.0f * std::sin(0.05f * float(f)); }},
    {"burst", [](std::size_t f, int c) { return (f / 400) % 3 == 1 ? (c ? -3.0f : 2.5f) : 0.01f; }},
    {"one-frame spikes", [](std::size_t f, int c) { return f % 97 == 0 ? 8.0f : (c ? 0.2f : -0.2f); }},
    {"square at +6 dB", [](std::size_t f, int) { return (f / 50) % 2 ? 2.0f : -2.0f; }},
    {"loud noise", [](std::size_t f, int c) {
         // Seeding from frame and channel gives each (frame, channel) pair its own reproducible
         // value regardless of call order; frame 5, channel 1 uses seed 11.
         std::mt19937 rng(static_cast<unsigned>(f * 2 + static_cast<std::size_t>(c)));
         return std::uniform_real_distribution<float>(-3.0f, 3.0f)(rng);
     }},
};

std::vector<float> Make(const Transient& t, std::size_t frames, int channels) {
    std::vector<float> v(frames * static_cast<std::size_t>(channels));
    for (std::size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) v[f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = t.sample(f, c);
    return v;
}

// The ceiling as the effect holds it (the parameter is rounded to its step).
float CeilingOf(IAudioTransform* effect) {
    float db = 0;
    // Parameter 0 is read back in dB and converted to linear gain, so -6 dB becomes about 0.501.
    CComQIPtr<IEffectParameters>(effect)->GetParameter(0, &db);
    return std::pow(10.0f, db / 20.0f);
}

TEST(Limiter, NeverPassesTheCeilingAndKeepsTheLengthExact) {
    for (float ceiling : {-0.3f, -6.0f}) {
        for (const auto& t : kTransients) {
            // The block sizes range from one sample at a time up to one large block, so limiting
            // must not depend on where blocks split.
            for (std::size_t block : {std::size_t{1}, std::size_t{100}, std::size_t{16384}}) {
                auto effect = Create(CLSID_Limiter);
                Set(effect, 0, ceiling);
                const float limit = CeilingOf(effect);
                ASSERT_EQ(effect->Init(kRate, 2), S_OK);
                const auto audio = Make(t, 9001, 2);
                const auto out = RunThrough(effect, audio, 2, block);
                ASSERT_EQ(out.size(), audio.size()) << t.label;
                // Compares magnitudes, so negative overshoots fail too.
                for (std::size_t i = 0; i < out.size(); ++i) ASSERT_LE(std::fabs(out[i]), limit) << t.label << " at " << i;
            }
        }
    }
}

TEST(Limiter, AudioBelowTheCeilingComesOutAtTheSameFrames) {
    for (std::size_t frames : {std::size_t{10}, std::size_t{239}, std::size_t{5000}}) {  // shorter and longer than the look-ahead
        auto effect = Create(CLSID_Limiter);
        ASSERT_EQ(effect->Init(kRate, 1), S_OK);
        // Exact equality requires the look-ahead delay to be taken off and samples below the
        // ceiling to be left unaltered.
        const auto audio = Sine(0.5, 997, kRate, frames);
        EXPECT_EQ(RunThrough(effect, audio, 1, 64), audio) << frames;
    }
}

TEST(Limiter, AClickStaysAtItsFrame) {
    for (float height : {0.5f, 1.0f, 6.0f}) {
        for (std::size_t at : {std::size_t{0}, std::size_t{100}, std::size_t{4321}}) {
            auto effect = Create(CLSID_Limiter);
            ASSERT_EQ(effect->Init(kRate, 1), S_OK);
            std::vector<float> audio(6000, 0.0f);
            audio[at] = height;
            const auto out = RunThrough(effect, audio, 1, 1000);
            ASSERT_EQ(out.size(), audio.size());
            // Finds the sample of largest magnitude; its index must be the click's frame.
            const auto peak = std::max_element(out.begin(), out.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
            EXPECT_EQ(static_cast<std::size_t>(peak - out.begin()), at) << height;
            // A click under the ceiling keeps its height, and a taller one is cut to the ceiling;
            // height 6 must land on the value CeilingOf reads back.
            EXPECT_NEAR(*peak, std::min(height, CeilingOf(effect)), 1e-6) << height;
        }
    }
}

TEST(Limiter, ResetStartsTheLookAheadAgain) {
    auto effect = Create(CLSID_Limiter);
    ASSERT_EQ(effect->Init(kRate, 2), S_OK);
    // A 4.0 amplitude sine over 777 stereo frames, sent through Process directly so the look-ahead
    // and gain state are left full of loud audio.
    const auto loud = Sine(4.0, 100, kRate, 2 * 777);
    SAFEARRAY* in = sonorith::effects::NewFloatBlock(loud.data(), loud.size());
    SAFEARRAY* out = nullptr;
    ASSERT_EQ(effect->Process(in, &out), S_OK);
    SafeArrayDestroy(in);
    // The output of the loud run is discarded; only the state it leaves matters.
    SafeArrayDestroy(out);
    ASSERT_EQ(effect->Reset(), S_OK);
    const auto audio = Sine(0.3, 440, kRate, 2 * 3000);
    // After Reset, the quiet sine must come out identical, with no gain reduction carried over.
    EXPECT_EQ(RunThrough(effect, audio, 2, 500), audio);
}

}  // namespace limiter_test
