/*
 * Tests the noise-reduction effect behind CLSID_Quietra by feeding it seeded white or pink noise,
 * with or without a 1 kHz tone, and measuring what it takes away. Noise builds the input,
 * AveragedProfile turns a noise-only stretch into the 1025-bin profile that GiveProfile hands over
 * through INoiseProfile, and HeldProfile reads back what the effect keeps. BandDb compares power
 * in the 3–20 kHz band before and after, and ToneAmplitude checks that the tone survives. Further
 * tests cover amount zero, estimation without a profile, saving and restoring a profile, refusal
 * of bad profiles and states, and recovery after a NaN sample.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/engine/Effects.h"
#include "platform/dsp/Fft.h"
#include "tests/effects/EffectRun.h"
#include "tests/effects/RestorationSignals.h"

namespace quietra_test {

using effect_run::RunThrough;
using restoration::Tool;

// Sample rate for every test here; kLeadIn is one second of noise before the tone, kLength three
// seconds in all.
constexpr LONG kRate = 48000;
constexpr std::size_t kLeadIn = kRate, kLength = 3 * kRate;
// kBins = 1025 is the number of bins a 2048-point real transform yields, DC through Nyquist, and
// the only profile length the tests below expect to be accepted.
constexpr std::size_t kN = 2048, kBins = kN / 2 + 1;

// Noise at an RMS level: white, or pink through Kellet's filter.
std::vector<float> Noise(std::size_t n, double db, bool pink, unsigned seed = 9) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0, 1);
    std::vector<double> v(n);
    // b0 … b6 are the filter's states and carry over from sample to sample; b6 holds the previous
    // white sample's share.
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    for (double& x : v) {
        const double w = g(rng);
        if (!pink) {
            x = w;
            continue;
        }
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        x = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
        b6 = w * 0.115926;
    }
    // Scales to the requested RMS: for db = -50 the target is 10^(-2.5) ≈ 0.00316, divided by the
    // RMS of the unscaled noise.
    double sum = 0;
    for (double x : v) sum += x * x;
    const double scale = std::pow(10.0, db / 20) / std::sqrt(sum / double(n));
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(v[i] * scale);
    return out;
}

// The averaged noise profile of frames [from, to): Hamming-windowed 2048-point frames every
// 1024, the forward transform scaled by 1/sqrt(2048), magnitudes averaged.
std::vector<float> AveragedProfile(const std::vector<float>& v, std::size_t from, std::size_t to) {
    dsp::RealFft fft{int(kN)};
    std::vector<double> sum(kBins, 0.0);
    // kN + 2 floats because the transform writes kBins interleaved real and imaginary pairs, 2 ×
    // 1025 = 2050 values, into the frame in place.
    std::vector<float> frame(kN + 2);
    std::size_t frames = 0;
    // Only whole frames inside [from, to) count: for 0 to 48000 the last frame starts at 45056, so
    // 45 frames are averaged.
    for (std::size_t at = from; at + kN <= to; at += kN / 2, ++frames) {
        for (std::size_t i = 0; i < kN; ++i)
            frame[i] = v[at + i] * static_cast<float>(0.54 - 0.46 * std::cos(2 * M_PI * double(i) / double(kN)));
        fft.Forward(frame.data());
        for (std::size_t k = 0; k < kBins; ++k) sum[k] += std::hypot(frame[2 * k], frame[2 * k + 1]);
    }
    std::vector<float> profile(kBins);
    for (std::size_t k = 0; k < kBins; ++k) profile[k] = static_cast<float>(sum[k] / double(frames));
    return profile;
}

HRESULT GiveProfile(IAudioTransform* effect, const std::vector<float>& profile) {
    // The block is destroyed right after the call, so the effect has to copy a profile it keeps,
    // as HeldProfile later checks.
    SAFEARRAY* a = sonorith::effects::NewFloatBlock(profile.data(), profile.size());
    const HRESULT hr = CComQIPtr<INoiseProfile>(effect)->SetNoiseProfile(a);
    SafeArrayDestroy(a);
    return hr;
}

std::vector<float> HeldProfile(IAudioTransform* effect) {
    SAFEARRAY* a = nullptr;
    CComQIPtr<INoiseProfile>(effect)->GetNoiseProfile(&a);
    // A missing profile comes back as an empty vector, which the tests read as no profile held.
    if (!a) return {};
    const auto* p = static_cast<const float*>(a->pvData);
    // The array's data is read as floats, and its element count sets the length.
    std::vector<float> v(p, p + SafeArrayElementCount(a));
    SafeArrayDestroy(a);
    return v;
}

// Power in dB of [from, to) of v between two frequencies (averaged Hann periodogram).
double BandDb(const std::vector<float>& v, std::size_t from, std::size_t to, double low, double high) {
    constexpr std::size_t n = 4096;
    dsp::RealFft fft{int(n)};
    std::vector<float> frame(n + 2);
    double sum = 0;
    for (std::size_t at = from; at + n <= to; at += n / 2) {
        for (std::size_t i = 0; i < n; ++i)
            frame[i] = v[at + i] * static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n)));
        fft.Forward(frame.data());
        // Bins run from floor(low·n/rate) to floor(high·n/rate) inclusive: 3000 to 20000 Hz at 48
        // kHz gives bins 256 to 1706. Power is summed over all frames and bins, so only the
        // difference between two calls over the same stretch is meaningful.
        for (std::size_t k = std::size_t(low * n / kRate); k <= std::size_t(high * n / kRate); ++k)
            sum += double(frame[2 * k]) * frame[2 * k] + double(frame[2 * k + 1]) * frame[2 * k + 1];
    }
    return 10 * std::log10(sum);
}

// The amplitude of the 1 kHz tone over [from, to) (a whole number of periods).
double ToneAmplitude(const std::vector<float>& v, std::size_t from, std::size_t to) {
    std::complex<double> sum = 0;
    // A single-bin DFT at 1 kHz on the absolute sample index, so input and output share a phase
    // reference; 2·|sum|/N is the peak amplitude.
    for (std::size_t i = from; i < to; ++i) sum += double(v[i]) * std::polar(1.0, -2 * M_PI * 1000 * double(i) / kRate);
    return 2 * std::abs(sum) / double(to - from);
}

struct NoiseCase {
    const char* label;
    bool pink;
    float amount;
    double reduction;  // dB at least
};

class NoiseReduction : public testing::TestWithParam<NoiseCase> {};

// A 1 kHz tone at −20 dB from the end of a noise-only lead-in on, noise at −50 dB throughout.
TEST_P(NoiseReduction, LowersTheFloorAndKeepsTheTone) {
    const NoiseCase& c = GetParam();
    const std::vector<float> noise = Noise(kLength, -50, c.pink);
    std::vector<float> in = noise;
    // Amplitude 0.1 is the −20 dB above; the tone starts only after the lead-in so the profile
    // sees noise alone.
    for (std::size_t i = kLeadIn; i < kLength; ++i)
        in[i] += static_cast<float>(0.1 * std::sin(2 * M_PI * 1000 * double(i) / kRate));
    auto effect = Tool(CLSID_Quietra, kRate, 1, {c.amount});
    ASSERT_EQ(GiveProfile(effect, AveragedProfile(in, 0, kLeadIn)), S_OK);
    const std::vector<float> out = RunThrough(effect, in, 1, 4800);
    ASSERT_EQ(out.size(), in.size());

    // 72000 to 144000 is 72000 samples, 1500 periods of 1 kHz at 48 kHz, which keeps ToneAmplitude
    // free of leakage.
    const std::size_t from = kLeadIn + kRate / 2, to = kLength;  // settled, a whole number of periods
    // The 3–20 kHz band holds no tone, so the drop there is the noise reduction alone.
    const double floor = BandDb(in, from, to, 3000, 20000) - BandDb(out, from, to, 3000, 20000);
    EXPECT_GE(floor, c.reduction);
    const double tone = 20 * std::log10(ToneAmplitude(out, from, to) / ToneAmplitude(in, from, to));
    // The tone may change by less than 0.5 dB either way.
    EXPECT_LT(std::abs(tone), 0.5);
}

const NoiseCase kNoise[] = {
    {"WhiteHalf", false, 0.5f, 12},
    {"WhiteFull", false, 1.0f, 20},
    {"PinkHalf", true, 0.5f, 12},
    {"PinkFull", true, 1.0f, 20},
};

INSTANTIATE_TEST_SUITE_P(Quietra, NoiseReduction, testing::ValuesIn(kNoise),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(Quietra, AmountZeroGivesTheInputBackWithinAMillionth) {
    const std::vector<float> in = Noise(20000 * 2, -10, false);
    auto effect = Tool(CLSID_Quietra, kRate, 2, {0.0f});
    // Noise at the same level and with the same default seed as the input, so the profile matches
    // it.
    ASSERT_EQ(GiveProfile(effect, AveragedProfile(Noise(40000, -10, false), 0, 40000)), S_OK);
    const std::vector<float> out = RunThrough(effect, in, 2, 777);
    ASSERT_EQ(out.size(), in.size());
    // i indexes interleaved samples, so a failure names the sample, not the frame.
    for (std::size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i], 1e-6) << i;
}

TEST(Quietra, WithoutAProfileItEstimatesTheNoiseItself) {
    const std::vector<float> noise = Noise(kLength, -50, false);
    std::vector<float> in = noise;
    for (std::size_t i = 0; i < kLength; ++i) in[i] += static_cast<float>(0.1 * std::sin(2 * M_PI * 1000 * double(i) / kRate));
    auto effect = Tool(CLSID_Quietra, kRate, 1, {1.0f});
    const std::vector<float> out = RunThrough(effect, in, 1, 4800);
    // The first second is left out of the measure; without a profile 10 dB is required, where a
    // given profile at full amount must reach 20.
    EXPECT_GE(BandDb(in, kRate, kLength, 3000, 20000) - BandDb(out, kRate, kLength, 3000, 20000), 10.0);
}

TEST(Quietra, AProfileGivenOnceIsUsedSavedAndRestored) {
    const std::vector<float> in = Noise(30000, -40, true);
    const std::vector<float> profile = AveragedProfile(in, 0, 30000);
    auto effect = Tool(CLSID_Quietra, kRate, 1, {0.8f});
    // The run without a profile is kept so that giving one can be shown to change the result.
    const std::vector<float> without = RunThrough(effect, in, 1, 1000);
    ASSERT_EQ(GiveProfile(effect, profile), S_OK);
    EXPECT_EQ(HeldProfile(effect), profile);
    effect->Reset();
    const std::vector<float> with = RunThrough(effect, in, 1, 1000);
    EXPECT_NE(with, without);

    auto restored = effect_run::Create(CLSID_Quietra);
    // The saved state is loaded before Init, and the restored effect must then give bit for bit
    // the same output as the one it was saved from.
    ASSERT_EQ(effect_run::LoadBytes(restored, effect_run::Saved(effect)), S_OK);
    EXPECT_EQ(HeldProfile(restored), profile);
    ASSERT_EQ(restored->Init(kRate, 1), S_OK);
    EXPECT_EQ(RunThrough(restored, in, 1, 1000), with);
}

TEST(Quietra, BadProfilesAreRefusedAndTheOldOneKept) {
    const std::vector<float> good(kBins, 0.01f);
    // Wrong lengths: one short, one long and empty; the loop adds copies of the good profile with
    // bin 500 made negative, NaN, infinite or 1e9.
    std::vector<std::vector<float>> bad = {std::vector<float>(kBins - 1, 0.01f), std::vector<float>(kBins + 1, 0.01f), {}};
    for (float v : {-0.001f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e9f}) {
        bad.push_back(good);
        bad.back()[500] = v;
    }
    auto effect = effect_run::Create(CLSID_Quietra);
    ASSERT_EQ(GiveProfile(effect, good), S_OK);
    // Saved once with the good profile, as the base for the damaged states below.
    const std::vector<BYTE> goodState = effect_run::Saved(effect);
    for (const auto& profile : bad) {
        EXPECT_EQ(GiveProfile(effect, profile), E_INVALIDARG) << profile.size();
        EXPECT_EQ(HeldProfile(effect), good);
    }
    SAFEARRAY* ints = SafeArrayCreateVector(VT_I4, 0, ULONG(kBins));
    EXPECT_EQ(CComQIPtr<INoiseProfile>(effect)->SetNoiseProfile(ints), E_INVALIDARG);
    SafeArrayDestroy(ints);
    EXPECT_EQ(CComQIPtr<INoiseProfile>(effect)->SetNoiseProfile(nullptr), E_INVALIDARG);

    // A saved state whose profile holds a bad value fails to load and changes nothing.
    for (float v : {-1.0f, std::numeric_limits<float>::infinity(), 1e9f}) {
        std::vector<BYTE> state = goodState;
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
        // Writes the value little-endian into the four bytes starting 40 bytes before the end of
        // the state, a spot the test expects to lie inside the saved profile.
        for (int i = 0; i < 4; ++i) state[state.size() - 4 * 10 + i] = static_cast<BYTE>(bits >> (8 * i));
        auto other = effect_run::Create(CLSID_Quietra);
        EXPECT_TRUE(FAILED(effect_run::LoadBytes(other, state))) << v;
        // A fresh effect whose load failed must still hold no profile.
        EXPECT_TRUE(HeldProfile(other).empty());
    }
}

}  // namespace quietra_test

namespace quietra_test {

// A broken sample spoils the frames around it, not the rest of the stream.
TEST(Quietra, ANonFiniteSampleDoesNotSpoilWhatFollows) {
    for (bool withProfile : {true, false}) {
        std::vector<float> in = Noise(kRate, -40, false);
        in[1000] = std::numeric_limits<float>::quiet_NaN();
        auto effect = Tool(CLSID_Quietra, kRate, 1, {1.0f});
        if (withProfile) {
            ASSERT_EQ(GiveProfile(effect, AveragedProfile(Noise(kRate, -40, false, 2), 0, kRate)), S_OK);
        }
        const std::vector<float> out = RunThrough(effect, in, 1, 4800);
        ASSERT_EQ(out.size(), in.size());
        // NaN at sample 1000; from 1000 + 2 × 2048 = 5096 on, every output sample must be finite,
        // both with a given profile and with an estimated one.
        for (std::size_t i = 1000 + 2 * kN; i < out.size(); ++i) ASSERT_TRUE(std::isfinite(out[i])) << i << (withProfile ? " with" : " without");
    }
}

}  // namespace quietra_test
