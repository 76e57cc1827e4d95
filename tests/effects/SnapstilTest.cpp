/*
 * Tests the click-repair effect behind CLSID_Snapstil in three ways: finding and repairing seeded
 * clicks of known places, widths and heights in music- and speech-like audio, thinning dense
 * crackle, and rebuilding a marked range of a block through IInterpolateRange. Click removal is
 * judged by the SNR gain against the clean signal and by samples away from the damage staying
 * within 1e-4. Interpolation is judged on channel 0's error inside the range and on exact equality
 * everywhere else. Bad ranges or blocks, and an effect without Init, must be refused without
 * touching the data.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/engine/Effects.h"
#include "common/engine/Transform.h"
#include "tests/effects/EffectRun.h"
#include "tests/effects/RestorationSignals.h"

namespace {

using effect_run::RunThrough;
using restoration::SnrDb;
using restoration::Tool;

constexpr LONG kRate = 44100;

// Where a click was added, how many samples it spans and its nominal height, kept for the checks
// after processing.
struct Click {
    std::size_t at, width;
    float height;
};

// Broadband clicks: every sample of a click is pushed by 0.5 … 1 of its height with a
// random sign.
std::vector<Click> AddClicks(std::vector<float>& v, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> size(0.5f, 1.0f);
    std::vector<Click> clicks;
    std::size_t at = 3000;
    // 4 widths × 4 heights give 16 clicks, 2900 to 3299 samples apart from 3000 on; the last
    // starts by 3000 + 15 × 3299 = 52485, inside the 56000 samples the test uses.
    for (std::size_t width : {1, 4, 16, 40})
        for (float height : {0.1f, 0.2f, 0.4f, 0.8f}) {
            clicks.push_back({at, width, height});
            // The first sample always gets the full height, later ones 0.5 to 1 of it.
            for (std::size_t i = 0; i < width; ++i) v[at + i] += height * (i == 0 ? 1.0f : size(rng)) * (rng() % 2 ? 1.0f : -1.0f);
            at += 2900 + rng() % 400;
        }
    return clicks;
}

struct SignalCase {
    const char* label;
    std::function<std::vector<float>(double, std::size_t)> make;
};

const SignalCase kSignals[] = {
    {"Music", restoration::Music},
    {"Speech", [](double rate, std::size_t n) { return restoration::Speech(rate, n); }},
};

class ClickRemoval : public testing::TestWithParam<SignalCase> {};

TEST_P(ClickRemoval, FindsEveryClickOfAFifthAndMoreLeavesCleanAudioAndRepairsByTwentyDecibels) {
    const std::vector<float> clean = GetParam().make(kRate, 56000);
    // First amount 0.3; the second, the only one the crackle test below uses, stays 0.
    auto effect = Tool(CLSID_Snapstil, kRate, 1, {0.3f, 0.0f});
    // Clean audio must come out bit for bit unchanged.
    EXPECT_EQ(RunThrough(effect, clean, 1, 4096), clean) << "something found on clean audio";

    std::vector<float> clicked = clean;
    const std::vector<Click> clicks = AddClicks(clicked, 11);
    effect->Reset();
    const std::vector<float> out = RunThrough(effect, clicked, 1, 4096);
    ASSERT_EQ(out.size(), clicked.size());
    for (const Click& c : clicks) {
        // Clicks below 0.2 need not be found; 12 of the 16 remain.
        if (c.height < 0.2f) continue;
        bool found = false;
        // Found means any sample from two before the click to two after its end changed.
        for (std::size_t i = c.at - 2; i < c.at + c.width + 2; ++i) found = found || out[i] != clicked[i];
        EXPECT_TRUE(found) << "click of " << c.width << " samples, height " << c.height << " at " << c.at;
    }
    // Away from the clicks a sample may be taken for damage (a voice's pulses) but then
    // comes back as it was.
    for (std::size_t i = 0; i < out.size(); ++i) {
        bool near = false;
        // The same window around each click; outside all of them the output must stay within 1e-4.
        for (const Click& c : clicks) near = near || (i + 2 >= c.at && i < c.at + c.width + 2);
        if (!near) {
            ASSERT_NEAR(out[i], clicked[i], 1e-4) << "at " << i;
        }
    }
    const double before = SnrDb(clean, clicked), after = SnrDb(clean, out);
    EXPECT_GE(after - before, 20.0) << before << " dB before, " << after << " dB after";
}

INSTANTIATE_TEST_SUITE_P(Snapstil, ClickRemoval, testing::ValuesIn(kSignals),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace

namespace {

// Dense crackle: an event of one or two samples every 40 to 200 samples.
TEST(Snapstil, CrackleAtHalfAmountLosesFifteenDecibels) {
    const std::vector<float> clean = restoration::Music(kRate, 44100);
    std::vector<float> crackled = clean;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> height(0.02f, 0.08f);
    // at + 2 < size keeps at + 1 in range for the optional second sample.
    for (std::size_t at = 100; at + 2 < crackled.size(); at += 40 + rng() % 160) {
        crackled[at] += (rng() % 2 ? 1 : -1) * height(rng);
        if (rng() % 2) crackled[at + 1] += (rng() % 2 ? 1 : -1) * height(rng);
    }
    // Only the second amount is used here, at half.
    auto effect = Tool(CLSID_Snapstil, kRate, 1, {0.0f, 0.5f});
    const std::vector<float> out = RunThrough(effect, crackled, 1, 1000);
    ASSERT_EQ(out.size(), clean.size());
    EXPECT_GE(SnrDb(clean, out) - SnrDb(clean, crackled), 15.0);
}

}  // namespace

namespace {

// Copy a vector into a float block and read a block back into a vector.
SAFEARRAY* Block(const std::vector<float>& v) { return sonorith::effects::NewFloatBlock(v.data(), v.size()); }
std::vector<float> Values(SAFEARRAY* a) {
    const auto* p = static_cast<const float*>(a->pvData);
    return {p, p + SafeArrayElementCount(a)};
}

struct RangeCase {
    const char* label;
    LONG rate;
    std::size_t range;  // frames
};

// A stretch of a sine in channel 0 zeroed, the block ten times as long and centred on it;
// channel 1 carries the same damage but is not in the mask.
class RangeInterpolation : public testing::TestWithParam<RangeCase> {};

TEST_P(RangeInterpolation, RebuildsTheRangeWithinMinusFortyDecibelsAndTouchesNothingElse) {
    const RangeCase& c = GetParam();
    // The damaged range sits in the middle: for 40 frames, frames = 400, from = 180, to = 220; for
    // one frame, 10, 4 and 5.
    const std::size_t frames = 10 * c.range, from = (frames - c.range) / 2, to = from + c.range;
    const std::vector<float> sine = effect_run::Sine(0.5, 997, c.rate, frames);
    std::vector<float> block(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        block[2 * i] = sine[i];
        block[2 * i + 1] = 0.25f * sine[i];
    }
    // Both channels are zeroed in the range; only channel 0 is in the mask passed below.
    for (std::size_t i = from; i < to; ++i) block[2 * i] = block[2 * i + 1] = 0.0f;

    auto effect = Tool(CLSID_Snapstil, c.rate, 2, {});
    CComQIPtr<IInterpolateRange> interpolate(effect);
    ASSERT_TRUE(interpolate);
    SAFEARRAY* a = Block(block);
    ASSERT_EQ(interpolate->Interpolate(a, LONGLONG(from), LONGLONG(to), 1), S_OK);
    const std::vector<float> out = Values(a);
    SafeArrayDestroy(a);

    double signal = 0, error = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        if (i < from || i >= to) {
            // Outside the range, channel 0 must be exactly untouched.
            ASSERT_EQ(out[2 * i], block[2 * i]) << "frame " << i;
        }
        // Channel 1 is outside the mask, so it must be untouched everywhere, zeros included.
        ASSERT_EQ(out[2 * i + 1], block[2 * i + 1]) << "frame " << i;
        if (i >= from && i < to) {
            signal += double(sine[i]) * sine[i];
            error += (double(out[2 * i]) - sine[i]) * (double(out[2 * i]) - sine[i]);
        }
    }
    // The error energy over the range must lie at least 40 dB below the sine's.
    EXPECT_LE(10 * std::log10(error / signal), -40.0);
}

const RangeCase kRanges[] = {
    {"OneFrame44100", 44100, 1},
    {"Short44100", 44100, 40},
    {"FiftyMilliseconds44100", 44100, 2205},
    {"FiftyMilliseconds48000", 48000, 2400},
    {"TenthOfASecond96000", 96000, 9600},
};

INSTANTIATE_TEST_SUITE_P(Snapstil, RangeInterpolation, testing::ValuesIn(kRanges),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(Snapstil, InterpolationRefusesBadRangesAndLeavesTheBlockAsItWas) {
    const std::vector<float> audio = effect_run::Sine(0.5, 440, 44100, 2 * 1000);
    auto effect = Tool(CLSID_Snapstil, 44100, 2, {});
    CComQIPtr<IInterpolateRange> interpolate(effect);
    // 2000 samples as stereo are 1000 frames: the list holds an empty range, a reversed one, a
    // negative start, an end past the block, the whole block, and two long ranges inside it, all
    // to be refused.
    const struct {
        LONGLONG start, end;
    } bad[] = {{100, 100}, {200, 100}, {-5, 10}, {990, 1001}, {0, 1000}, {0, 600}, {250, 800}};
    for (const auto& r : bad) {
        SAFEARRAY* a = Block(audio);
        EXPECT_EQ(interpolate->Interpolate(a, r.start, r.end, -1), E_INVALIDARG) << r.start << " … " << r.end;
        EXPECT_EQ(Values(a), audio);
        SafeArrayDestroy(a);
    }
    // 1999 samples are not a whole number of stereo frames.
    SAFEARRAY* odd = sonorith::effects::NewFloatBlock(audio.data(), 1999);
    EXPECT_EQ(interpolate->Interpolate(odd, 10, 20, -1), E_INVALIDARG);
    SafeArrayDestroy(odd);
    SAFEARRAY* ints = SafeArrayCreateVector(VT_I4, 0, 2000);
    EXPECT_EQ(interpolate->Interpolate(ints, 10, 20, -1), E_INVALIDARG);
    SafeArrayDestroy(ints);
    EXPECT_EQ(interpolate->Interpolate(nullptr, 10, 20, -1), E_INVALIDARG);

    CComQIPtr<IInterpolateRange> fresh(effect_run::Create(CLSID_Snapstil));
    SAFEARRAY* a = Block(audio);
    // An effect that never had Init returns E_UNEXPECTED and leaves the block as it was.
    EXPECT_EQ(fresh->Interpolate(a, 10, 20, -1), E_UNEXPECTED);
    EXPECT_EQ(Values(a), audio);
    SafeArrayDestroy(a);
}

}  // namespace
