/*
 * Tests the flanger and chorus, which share parameter indices. WetOnly sets zero depth, wet only,
 * a given delay and feedback, then calls Init, so an impulse shows the bare delay line. The
 * impulse must arrive after the delay and repeat, scaled by the feedback, until it falls below -90
 * dB. A half-frame delay must spread it with cubic interpolation weights. Maximal settings with
 * ±95 % feedback must stay bounded, and depth must change the output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "tests/effects/EffectRun.h"

namespace modulated_delay_test {

using namespace effect_run;

// Parameter indices; kRate is parameter 0, not a sample rate, which goes to Init separately.
enum { kRate, kDepth, kDelay, kFeedback, kDry, kWet, kVoices };

struct DelayCase {
    const char* label;
    CLSID clsid;
    int voices;  // 0: the effect has none
    // Percent; the tests divide it by 100 to get the gain per return.
    float feedback;
};

const DelayCase kCases[] = {
    {"flanger", CLSID_Flanger, 0, 0.0f},
    {"flanger with feedback", CLSID_Flanger, 0, 50.0f},
    {"flanger with negative feedback", CLSID_Flanger, 0, -80.0f},
    {"chorus", CLSID_Chorus, 1, 0.0f},
    {"chorus, three voices", CLSID_Chorus, 3, 60.0f},
};

CComPtr<IAudioTransform> WetOnly(const DelayCase& c, float delayMs, LONG rate) {
    auto effect = Create(c.clsid);
    Set(effect, kDepth, 0.0f);
    Set(effect, kDelay, delayMs);
    Set(effect, kFeedback, c.feedback);
    Set(effect, kDry, 0.0f);
    Set(effect, kWet, 100.0f);
    // Only the chorus has a voice count.
    if (c.voices) Set(effect, kVoices, float(c.voices));
    EXPECT_EQ(effect->Init(rate, 2), S_OK);
    return effect;
}

TEST(ModulatedDelay, WithoutDepthAnImpulseLandsAtTheDelayAndReturnsWithTheFeedbackThroughTheTail) {
    for (const auto& c : kCases) {
        auto effect = WetOnly(c, 5.0f, 8000);  // 40 frames
        std::vector<float> impulse(2 * 100, 0.0f);
        impulse[0] = impulse[1] = 1.0f;
        const auto out = RunThrough(effect, impulse, 2, 33);
        const double fb = c.feedback / 100.0;
        // Returns go on while the line holds -90 dB; the tail ends within a delay line after.
        std::size_t returns = 1;
        while (std::pow(std::fabs(fb), double(returns)) >= 3.1622776e-5) ++returns;
        // Output must hold all 100 input frames and every return, the returns 40 frames apart. At
        // feedback 0.5 the count reaches 15, since 0.5^15 ≈ 3.05e-5 is the first power below the
        // threshold. So the output needs at least 600 frames and at most 100 + 600 + 2048.
        EXPECT_GE(out.size() / 2, std::max<std::size_t>(100, returns * 40)) << c.label;
        EXPECT_LE(out.size() / 2, 100 + returns * 40 + 2048) << c.label;
        for (std::size_t f = 0; f < out.size() / 2; ++f) {
            // Every 40th frame from frame 40 carries return k = f/40 at fb^(k-1): frame 40 is 1,
            // frame 80 is fb, and negative feedback alternates the sign. With fb 0, pow(0, 0)
            // gives 1 at frame 40 and 0 after.
            const double expected = f && f % 40 == 0 ? std::pow(fb, double(f / 40 - 1)) : 0.0;
            for (int ch = 0; ch < 2; ++ch) ASSERT_NEAR(out[2 * f + ch], expected, 1e-6) << c.label << " frame " << f;
        }
    }
}

TEST(ModulatedDelay, AHalfFrameDelayInterpolatesCubically) {
    for (const auto& c : kCases) {
        // Feedback returns would overlap the interpolated taps, so only feedback-free cases are
        // checked.
        if (c.feedback != 0.0f) continue;
        auto effect = WetOnly(c, 5.25f, 2000);  // 10.5 frames
        std::vector<float> impulse(2 * 40, 0.0f);
        impulse[0] = impulse[1] = 1.0f;
        const auto out = RunThrough(effect, impulse, 2, 40);
        for (std::size_t f = 0; f < 40; ++f) {
            // For an offset of 10.5 frames, the cubic weights are -1/16, 9/16, 9/16 and -1/16 on
            // frames 9 to 12.
            const double expected = f == 9 || f == 12 ? -1.0 / 16 : f == 10 || f == 11 ? 9.0 / 16 : 0.0;
            ASSERT_NEAR(out[2 * f], expected, 1e-5) << c.label << " frame " << f;
        }
    }
}

TEST(ModulatedDelay, OutputStaysBoundedAtTheExtremes) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> noise(2 * 44100);
    for (float& x : noise) x = d(rng);
    for (const auto& c : kCases) {
        auto effect = Create(c.clsid);
        auto params = CComQIPtr<IEffectParameters>(effect);
        // Rate, depth, delay, wet and dry are pushed to the maxima the effect reports for itself.
        for (LONG i : {kRate, kDepth, kDelay, kWet, kDry}) {
            const sonorith::effects::ParamInfo* info = nullptr;
            ASSERT_EQ(params->GetParameterInfo(i, &info), S_OK);
            Set(effect, i, info->maximum);
        }
        Set(effect, kFeedback, c.feedback < 0 ? -95.0f : 95.0f);
        ASSERT_EQ(effect->Init(44100, 2), S_OK);
        const auto out = RunThrough(effect, noise, 2, 1024);
        float fb = 0;
        // The feedback is read back because the effect may hold a value other than the ±95 it was
        // given.
        params->GetParameter(kFeedback, &fb);
        // The noise stays within ±1, and a geometric feedback series sums to at most 1/(1-|fb|).
        // At 95 % the bound is 1 + 20 = 21.
        const double bound = 1.0 + 1.0 / (1.0 - std::fabs(fb / 100.0));
        for (float y : out) ASSERT_TRUE(std::isfinite(y) && std::fabs(y) <= bound) << c.label << ": " << y;
    }
}

TEST(ModulatedDelay, DepthMovesTheDelay) {
    for (const auto& c : kCases) {
        auto still = WetOnly(c, 5.0f, 8000);
        auto moving = WetOnly(c, 5.0f, 8000);
        // Depth is set after WetOnly has already called Init, so the change must reach an
        // initialised effect.
        Set(moving, kDepth, 3.0f);
        const auto sine = Sine(0.5, 440, 8000, 2 * 8000);
        EXPECT_NE(RunThrough(still, sine, 2, 512), RunThrough(moving, sine, 2, 512)) << c.label;
    }
}

}  // namespace modulated_delay_test
