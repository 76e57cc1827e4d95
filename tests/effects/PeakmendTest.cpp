/*
 * Tests the Peakmend declipper. Three sines scaled to a peak of 1 are clipped at 0.6, 0.8 and
 * 0.95, and with the parameter set to 0.5 the SnrDb against the unclipped signal must rise by at
 * least 10 dB. With the parameter at 0 the clipped audio, and at 1 unclipped music, must come out
 * identical.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/engine/Effects.h"
#include "tests/effects/EffectRun.h"
#include "tests/effects/RestorationSignals.h"

namespace {

using effect_run::RunThrough;
using restoration::SnrDb;
using restoration::Tool;

constexpr LONG kRate = 44100;

// Three sines with a peak of 1.0.
std::vector<float> ThreeSines(std::size_t frames) {
    std::vector<double> v(frames);
    double peak = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        v[i] = std::sin(2 * M_PI * 220 * t) + 0.7 * std::sin(2 * M_PI * 347 * t + 0.5) + 0.5 * std::sin(2 * M_PI * 563 * t + 1.3);
        // The sum's peak is found first so the next loop can scale it to exactly 1.
        peak = std::max(peak, std::abs(v[i]));
    }
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i) out[i] = static_cast<float>(v[i] / peak);
    return out;
}

std::vector<float> Clipped(std::vector<float> v, float level) {
    // Symmetric clamping gives flat tops at ±level.
    for (float& x : v) x = std::clamp(x, -level, level);
    return v;
}

class Declipping : public testing::TestWithParam<float> {};

TEST_P(Declipping, HalfAmountTakesTenDecibelsOffTheError) {
    const std::vector<float> original = ThreeSines(30000);
    const std::vector<float> clipped = Clipped(original, GetParam());
    // Tool builds the effect at 44.1 kHz mono with the listed parameter values.
    auto effect = Tool(CLSID_Peakmend, kRate, 1, {0.5f});
    const std::vector<float> out = RunThrough(effect, clipped, 1, 4000);
    ASSERT_EQ(out.size(), original.size());
    // Both figures measure the error against the unclipped original, so the improvement is their
    // difference.
    const double before = SnrDb(original, clipped), after = SnrDb(original, out);
    EXPECT_GE(after - before, 10.0) << before << " dB before, " << after << " dB after";
}

INSTANTIATE_TEST_SUITE_P(Peakmend, Declipping, testing::Values(0.6f, 0.8f, 0.95f),
                         [](const auto& info) { return "ClippedAt" + std::to_string(int(info.param * 100)); });

TEST(Peakmend, AmountZeroAndUnclippedAudioPassUnchanged) {
    const std::vector<float> clipped = Clipped(ThreeSines(20000), 0.6f);
    auto off = Tool(CLSID_Peakmend, kRate, 1, {0.0f});
    EXPECT_EQ(RunThrough(off, clipped, 1, 3000), clipped);
    const std::vector<float> audio = restoration::Music(kRate, 20000);
    auto effect = Tool(CLSID_Peakmend, kRate, 1, {1.0f});
    // At full amount, music that never reaches a clip level must still come out sample for sample.
    EXPECT_EQ(RunThrough(effect, audio, 1, 3000), audio);
}

}  // namespace
