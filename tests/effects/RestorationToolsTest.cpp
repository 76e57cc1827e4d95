// What the restoration wizard relies on of all three tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/engine/Effects.h"
#include "common/engine/Transform.h"
#include "tests/effects/EffectRun.h"
#include "tests/effects/RestorationSignals.h"

namespace {

using effect_run::RunThrough;

// Each tool and how many amounts it exposes through ITransformParameters, used to loop over them
// and to find the first invalid index.
struct ToolCase {
    const char* label;
    CLSID clsid;
    LONG amounts;
};

const ToolCase kTools[] = {
    {"Snapstil", CLSID_Snapstil, 2},
    {"Peakmend", CLSID_Peakmend, 1},
    {"Quietra", CLSID_Quietra, 1},
};

// Music clipped at 0.3 with clicks and noise on it: something for every tool to change.
std::vector<float> Damaged(std::size_t frames, int channels) {
    // Every interleaved sample gets the music value of its frame plus its own noise and is then
    // clipped to ±0.3.
    std::vector<float> music = restoration::Music(44100, frames);
    std::mt19937 rng(1);
    std::normal_distribution<float> noise(0, 0.01f);
    std::vector<float> v(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::clamp(music[i / static_cast<std::size_t>(channels)] + noise(rng), -0.3f, 0.3f);
    // Every 3001st sample from 500 on gets +0.6 after clipping; 3001 is odd, so with two channels
    // the clicks alternate sides, e.g. frame 250 left, then frame 1750 right.
    for (std::size_t at = 500; at < v.size(); at += 3001) v[at] += 0.6f;
    return v;
}

class RestorationTool : public testing::TestWithParam<ToolCase> {};

TEST_P(RestorationTool, BypassPassesTheAudioUnchangedAndTheAmountsChangeIt) {
    const std::vector<float> audio = Damaged(30000, 2);
    // Tool sets only amount 0, to its full value of 1.
    auto effect = restoration::Tool(GetParam().clsid, 44100, 2, {1.0f});
    CComQIPtr<ITransformBypass> bypass(effect);
    ASSERT_TRUE(bypass);
    EXPECT_NE(RunThrough(effect, audio, 2, 1000), audio);
    ASSERT_EQ(bypass->SetBypass(VARIANT_TRUE), S_OK);
    // Reset before each run so each starts from fresh state and the three outputs compare like
    // with like.
    effect->Reset();
    EXPECT_EQ(RunThrough(effect, audio, 2, 1000), audio);
    ASSERT_EQ(bypass->SetBypass(VARIANT_FALSE), S_OK);
    effect->Reset();
    EXPECT_NE(RunThrough(effect, audio, 2, 1000), audio);
}

// Amounts of 0 leave the audio as it was: exactly where samples are repaired, within the
// overlap-add's rounding where spectra are.
TEST_P(RestorationTool, AmountsOfZeroLeaveTheAudio) {
    const std::vector<float> audio = Damaged(30000, 2);
    auto effect = restoration::Tool(GetParam().clsid, 44100, 2, {0.0f});
    // Snapstil has a second amount, which must also be zeroed for the output to match.
    if (GetParam().amounts > 1) CComQIPtr<ITransformParameters>(effect)->SetParameter(1, 0.0f);
    const std::vector<float> out = RunThrough(effect, audio, 2, 1000);
    ASSERT_EQ(out.size(), audio.size());
    // A tolerance of zero makes ASSERT_NEAR an exact comparison for every tool but Quietra.
    const float tolerance = GetParam().clsid == CLSID_Quietra ? 1e-6f : 0.0f;
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], audio[i], tolerance) << i;
}

TEST_P(RestorationTool, AmountsSetFromOutsideAreWhatThePageShowsInPercent) {
    auto effect = effect_run::Create(GetParam().clsid);
    CComQIPtr<ITransformParameters> amounts(effect);
    CComQIPtr<IEffectParameters> page(effect);
    ASSERT_TRUE(amounts && page);
    for (LONG i = 0; i < GetParam().amounts; ++i) {
        // Amounts are fractions from outside and percent on the page: 0.3 shows 30, 0.4 shows 40,
        // and 75 set on the page reads back as 0.75.
        ASSERT_EQ(amounts->SetParameter(i, 0.3f + 0.1f * float(i)), S_OK);
        float shown = 0, back = 0;
        ASSERT_EQ(page->GetParameter(i, &shown), S_OK);
        EXPECT_FLOAT_EQ(shown, 30.0f + 10.0f * float(i));
        ASSERT_EQ(page->SetParameter(i, 75.0f), S_OK);
        ASSERT_EQ(amounts->GetParameter(i, &back), S_OK);
        EXPECT_FLOAT_EQ(back, 0.75f);
    }
    // The index equal to the count is the first one past the end.
    EXPECT_EQ(amounts->SetParameter(GetParam().amounts, 0.5f), E_INVALIDARG);
    EXPECT_EQ(amounts->SetParameter(-1, 0.5f), E_INVALIDARG);
}

// The wizard's page moves the amounts and the bypass (and hands a profile on) while the
// preview plays.
TEST_P(RestorationTool, AmountsBypassAndProfileChangedWhileProcessingKeepTheAudioFinite) {
    // No amounts are given, so only Init runs; the page thread below does all the changing.
    auto effect = restoration::Tool(GetParam().clsid, 48000, 2, {});
    CComQIPtr<ITransformParameters> amounts(effect);
    CComQIPtr<ITransformBypass> bypass(effect);
    CComQIPtr<INoiseProfile> profile(effect);
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::thread page([&] {
        // 1025 values, the profile length Quietra accepts; a profile is set only where the tool
        // answers for INoiseProfile.
        std::vector<float> values(1025);
        // Amounts cycle through 0.0, 0.1 … 1.0, bypass is on every fifth round, and profile values
        // cycle through 0.001 … 0.007.
        for (int round = 0; !stop.load(); ++round) {
            for (LONG i = 0; i < GetParam().amounts; ++i)
                if (FAILED(amounts->SetParameter(i, float(round % 11) / 10.0f))) ++failures;
            if (FAILED(bypass->SetBypass(round % 5 == 0 ? VARIANT_TRUE : VARIANT_FALSE))) ++failures;
            if (profile) {
                for (float& v : values) v = 0.001f * float(round % 7 + 1);
                SAFEARRAY* a = sonorith::effects::NewFloatBlock(values.data(), values.size());
                if (FAILED(profile->SetNoiseProfile(a))) ++failures;
                SafeArrayDestroy(a);
            }
            std::this_thread::yield();
        }
    });
    const std::vector<float> audio = Damaged(48000, 2);
    bool finite = true;
    for (int pass = 0; pass < 2 && finite; ++pass) {
        ASSERT_EQ(effect->Reset(), S_OK);
        // Small blocks give the page thread many chances to change settings between calls.
        const std::vector<float> out = RunThrough(effect, audio, 2, 480);
        EXPECT_EQ(out.size(), audio.size());
        // Once a non-finite value is seen, no further pass runs.
        for (float v : out) finite = finite && std::isfinite(v);
    }
    stop = true;
    page.join();
    // Checked after the join, so the thread has finished before the test can fail.
    EXPECT_TRUE(finite);
    EXPECT_EQ(failures.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Restoration, RestorationTool, testing::ValuesIn(kTools),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
