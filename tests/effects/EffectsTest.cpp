/*
 * Checks the contract every built-in effect shares, then the specific behaviour of several of
 * them. A parameterized suite runs over kEffects, creating each effect by CLSID. It checks the
 * name, the save and load round trip, tolerance of shorter, longer, empty and malformed state, and
 * that block size does not change the output. It also checks that Init again plus Reset matches a
 * fresh object, the validation of formats and blocks, and parameter clamping. The later tests
 * compare Volume, Fades, StereoWidener, ChannelMix, Equalizer and Echo output against values
 * computed in the test. MoveOffDefaults, Values and Noise supply non-default settings, a snapshot
 * of all parameters and repeatable input.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <mutex>
#include <random>
#include <vector>

#include "common/engine/Effects.h"
#include "common/engine/Engine.h"
#include "sonorith/effects/EffectBase.h"
#include "sonorith/effects/Equalizer.h"
#include "sonorith/effects/Fades.h"
#include "tests/effects/EffectRun.h"

namespace {

using sonorith::effects::FadeGain;
using sonorith::effects::FadeShape;

// label becomes the suffix of each instantiated test's name, and name is the exact UTF-8 text
// GetName must return.
struct EffectCase {
    const char* label;
    CLSID clsid;
    const char* name;
};

// Twenty-four effects, and each one runs every EveryEffect test.
const EffectCase kEffects[] = {
    {"Volume", CLSID_Volume, "Lautstärke"},
    {"Fades", CLSID_Fades, "Faden"},
    {"ChannelMix", CLSID_ChannelMix, "Kanalmischer"},
    {"StereoWidener", CLSID_StereoWidener, "Stereoverbreiter"},
    {"Equalizer", CLSID_Equalizer, "Equalizer"},
    {"Echo", CLSID_Echo, "Echo"},
    {"Reverb", CLSID_Reverb, "Nachhall"},
    {"Flanger", CLSID_Flanger, "Flanger"},
    {"Chorus", CLSID_Chorus, "Chorus"},
    {"Distortion", CLSID_Distortion, "Verzerrung"},
    {"Limiter", CLSID_Limiter, "Limiter"},
    {"DynamicsProcessor", CLSID_DynamicsProcessor, "Dynamischer Prozessor"},
    {"ToneGenerator", CLSID_ToneGenerator, "Signalgenerator"},
    {"VolumeCurve", CLSID_VolumeCurve, "Freihand-Lautstärkekurve"},
    {"PhonoFilter", CLSID_PhonoFilter, "Phonofilter"},
    {"Transpose", CLSID_Transpose, "Transponieren"},
    {"TimeStretch", CLSID_TimeStretch, "Zeitdehnung"},
    {"Harmonizer", CLSID_Harmonizer, "Harmonisierer"},
    {"MultibandCompressor", CLSID_MultibandCompressor, "Multiband Compressor"},
    {"HighFrequencySynthesis", CLSID_HighFrequencySynthesis, "Hochfrequenzanteile synthetisieren"},
    {"ConvolutionReverb", CLSID_ConvolutionReverb, "Faltungshall"},
    {"Snapstil", CLSID_Snapstil, "Snapstil"},
    {"Peakmend", CLSID_Peakmend, "Peakmend"},
    {"Quietra", CLSID_Quietra, "Quietra"},
};

using effect_run::Create;
using effect_run::RunThrough;

// Every helper and test below reaches the parameters through this query.
CComQIPtr<IEffectParameters> Params(IAudioTransform* effect) { return CComQIPtr<IEffectParameters>(effect); }

// Sets every parameter somewhere off its default (a quarter into its range).
void MoveOffDefaults(IAudioTransform* effect) {
    auto params = Params(effect);
    LONG count = 0;
    ASSERT_EQ(params->GetParameterCount(&count), S_OK);
    for (LONG i = 0; i < count; ++i) {
        const sonorith::effects::ParamInfo* info = nullptr;
        ASSERT_EQ(params->GetParameterInfo(i, &info), S_OK);
        // For a range of -96 to 24 this sets -66. A failing ASSERT here returns only from this
        // helper, and the calling test goes on with whatever was set.
        ASSERT_EQ(params->SetParameter(i, info->minimum + 0.25f * (info->maximum - info->minimum)), S_OK);
    }
}

// The return codes are ignored. Entry i holds parameter i, so two vectors compare equal only if
// every parameter matches in order.
std::vector<float> Values(IAudioTransform* effect) {
    auto params = Params(effect);
    LONG count = 0;
    params->GetParameterCount(&count);
    std::vector<float> v(static_cast<std::size_t>(count));
    for (LONG i = 0; i < count; ++i) params->GetParameter(i, &v[static_cast<std::size_t>(i)]);
    return v;
}

using effect_run::LoadBytes;
using effect_run::Saved;

// The fixed seed makes equal calls return equal samples, which lets separately created effects be
// fed identical input and compared exactly.
std::vector<float> Noise(std::size_t count, unsigned seed = 7) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> v(count);
    for (float& x : v) x = d(rng);
    return v;
}

// ---- every effect ----------------------------------------------------------------------

class EveryEffect : public testing::TestWithParam<EffectCase> {};

// The name must be available before Init has been called.
TEST_P(EveryEffect, NamesItselfWithoutInit) {
    auto effect = Create(GetParam().clsid);
    CComBSTR name;
    ASSERT_EQ(effect->GetName(&name), S_OK);
    EXPECT_EQ(BstrToUtf8(name), GetParam().name);
}

TEST_P(EveryEffect, SavedStateLoadsIntoAFreshObjectAndSavesTheSameBytes) {
    auto effect = Create(GetParam().clsid);
    MoveOffDefaults(effect);
    const std::vector<BYTE> bytes = Saved(effect);
    auto fresh = Create(GetParam().clsid);
    ASSERT_EQ(LoadBytes(fresh, bytes), S_OK);
    // The re-saved bytes must match exactly, so loading keeps every value as it was saved.
    EXPECT_EQ(Saved(fresh), bytes);
    EXPECT_EQ(Values(fresh), Values(effect));
    ULONGLONG size = 0;
    // GetSizeMax must report the exact size of the saved state.
    ASSERT_EQ(effect->GetSizeMax(&size), S_OK);
    EXPECT_EQ(size, bytes.size());
}

TEST_P(EveryEffect, EmptyStateGivesTheDefaults) {
    auto defaults = Create(GetParam().clsid);
    auto effect = Create(GetParam().clsid);
    MoveOffDefaults(effect);
    // Loading a default object's state must undo the moved values.
    ASSERT_EQ(LoadBytes(effect, Saved(defaults)), S_OK);
    EXPECT_EQ(Values(effect), Values(defaults));
    auto fresh = Create(GetParam().clsid);
    // A zero-length state is accepted and also yields the defaults.
    ASSERT_EQ(LoadBytes(fresh, {}), S_OK);
    EXPECT_EQ(Values(fresh), Values(defaults));
}

TEST_P(EveryEffect, StateOfAnOlderVersionKeepsDefaultsForMissingValuesAndUnknownOnesAreIgnored) {
    auto defaults = Create(GetParam().clsid);
    auto effect = Create(GetParam().clsid);
    MoveOffDefaults(effect);
    const std::vector<float> moved = Values(effect);
    std::vector<BYTE> bytes = Saved(effect);
    // One value fewer: the last one keeps its default.
    std::vector<BYTE> shorter(bytes.begin(), bytes.end() - 8);
    // The last 8 bytes are dropped and four zero bytes appended, four bytes shorter in all. The
    // next two lines write the low and high byte of the count, less one, into bytes 6 and 7.
    shorter.insert(shorter.end(), {0, 0, 0, 0});
    shorter[6] = static_cast<BYTE>(moved.size() - 1);
    shorter[7] = static_cast<BYTE>((moved.size() - 1) >> 8);
    auto older = Create(GetParam().clsid);
    ASSERT_EQ(LoadBytes(older, shorter), S_OK);
    std::vector<float> expected = moved;
    // Only the final parameter reverts to its default; all the others keep their moved values.
    expected.back() = Values(defaults).back();
    EXPECT_EQ(Values(older), expected);
    // One value more than this version knows.
    std::vector<BYTE> longer(bytes.begin(), bytes.end() - 4);
    // The last 4 bytes are dropped and eight appended, four bytes longer in all, and bytes 6 and 7
    // take the count plus one.
    longer.insert(longer.end(), {0, 0, 0x80, 0x3F, 0, 0, 0, 0});
    longer[6] = static_cast<BYTE>(moved.size() + 1);
    longer[7] = static_cast<BYTE>((moved.size() + 1) >> 8);
    auto newer = Create(GetParam().clsid);
    ASSERT_EQ(LoadBytes(newer, longer), S_OK);
    // The extra value must land on no parameter.
    EXPECT_EQ(Values(newer), moved);
}

TEST_P(EveryEffect, MalformedStateFailsAndChangesNothing) {
    auto source = Create(GetParam().clsid);
    const std::vector<BYTE> good = Saved(source);
    std::vector<std::vector<BYTE>> bad;
    // Truncations to 1, 7 and 9 bytes, and to one byte short of the full state.
    for (std::size_t cut : {std::size_t{1}, std::size_t{7}, std::size_t{9}, good.size() - 1})
        bad.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
    // Eleven bytes that do not come from Save.
    bad.push_back({'g', 'a', 'r', 'b', 'a', 'g', 'e', '!', 1, 2, 3});
    std::vector<BYTE> nan = good;
    // Overwrites bytes 8 to 11 of a valid state.
    nan[8] = 0, nan[9] = 0, nan[10] = 0xC0, nan[11] = 0x7F;
    bad.push_back(nan);
    std::vector<BYTE> version0 = good;
    // Zeroes bytes 4 and 5 of a valid state.
    version0[4] = version0[5] = 0;
    bad.push_back(version0);
    std::vector<BYTE> hugeExtra = good;
    // Sets the last byte of a valid state to 0x7F.
    hugeExtra[hugeExtra.size() - 1] = 0x7F;
    bad.push_back(hugeExtra);

    // Each case runs on a freshly moved effect. The load must fail and leave every parameter as it
    // was, so a rejected load applies nothing.
    for (const auto& bytes : bad) {
        auto effect = Create(GetParam().clsid);
        MoveOffDefaults(effect);
        const std::vector<float> before = Values(effect);
        EXPECT_TRUE(FAILED(LoadBytes(effect, bytes))) << bytes.size() << " bytes";
        EXPECT_EQ(Values(effect), before);
    }
}

TEST_P(EveryEffect, OneLongBlockEqualsAnyBlockSplit) {
    for (SHORT channels : {1, 2, 5}) {
        // Each test input holds 40000 frames of noise per channel.
        const auto audio = Noise(40000u * static_cast<std::size_t>(channels));
        auto whole = Create(GetParam().clsid);
        MoveOffDefaults(whole);
        ASSERT_EQ(whole->Init(44100, channels), S_OK);
        // The range covers the whole run, and Reset follows Init and SetRange; their return codes
        // are not checked here.
        whole->SetRange(0, 40000);
        whole->Reset();
        // A single Process call takes the whole input, giving the reference output.
        const auto expected = RunThrough(whole, audio, channels, 40000);
        // Block sizes of 1, 511 and 16384 frames. Neither 511 nor 16384 divides 40000, so each run
        // ends with a short block.
        for (std::size_t block : {std::size_t{1}, std::size_t{511}, std::size_t{16384}}) {
            auto split = Create(GetParam().clsid);
            // The split instance takes its settings from the saved state of whole, so both start
            // with identical parameters.
            ASSERT_EQ(LoadBytes(split, Saved(whole)), S_OK);
            ASSERT_EQ(split->Init(44100, channels), S_OK);
            split->SetRange(0, 40000);
            split->Reset();
            // The comparison is exact, so any block-dependent rounding or state shows up.
            EXPECT_EQ(RunThrough(split, audio, channels, block), expected) << channels << " channels, blocks of " << block;
        }
    }
}

TEST_P(EveryEffect, InitAgainWithOtherFormatsAndResetGiveTheSameRunAsAFreshObject) {
    const auto audio = Noise(3000 * 2);
    auto fresh = Create(GetParam().clsid);
    ASSERT_EQ(fresh->Init(48000, 2), S_OK);
    fresh->SetRange(0, 3000);
    // The reference run uses a fresh stereo object at 48 kHz, with no Reset call.
    const auto expected = RunThrough(fresh, audio, 2, 1024);

    auto effect = Create(GetParam().clsid);
    // Runs at 8 kHz mono, then 96 kHz with eight channels, then back to 48 kHz stereo, each with
    // its own Drain, leaving state from other formats behind.
    ASSERT_EQ(effect->Init(8000, 1), S_OK);
    effect->SetRange(0, 3000);
    RunThrough(effect, Noise(6000), 1, 700);
    ASSERT_EQ(effect->Init(96000, 8), S_OK);
    RunThrough(effect, Noise(800), 8, 100);
    ASSERT_EQ(effect->Init(48000, 2), S_OK);
    RunThrough(effect, Noise(600), 2, 300);
    ASSERT_EQ(effect->Reset(), S_OK);
    // After Reset the run must equal the fresh object's run sample for sample.
    EXPECT_EQ(RunThrough(effect, audio, 2, 1024), expected);
}

TEST_P(EveryEffect, RefusesFormatsOutsideOneToEightChannels) {
    auto effect = Create(GetParam().clsid);
    // Zero and nine channels, and a rate of zero, must be refused.
    EXPECT_EQ(effect->Init(44100, 0), E_INVALIDARG);
    EXPECT_EQ(effect->Init(44100, 9), E_INVALIDARG);
    EXPECT_EQ(effect->Init(0, 2), E_INVALIDARG);
}

TEST_P(EveryEffect, EmptyBlocksPassAndBlocksOfPartFramesAreRefusedUnchanged) {
    auto effect = Create(GetParam().clsid);
    MoveOffDefaults(effect);
    ASSERT_EQ(effect->Init(44100, 3), S_OK);
    effect->SetRange(0, 1000);
    // A zero-length float block must succeed and give either no output array or an empty one.
    SAFEARRAY* empty = SafeArrayCreateVector(VT_R4, 0, 0);
    SAFEARRAY* out = nullptr;
    EXPECT_EQ(effect->Process(empty, &out), S_OK);
    EXPECT_TRUE(!out || SafeArrayElementCount(out) == 0);
    SafeArrayDestroy(out);
    SafeArrayDestroy(empty);

    // Seven samples at three channels make two frames plus one stray sample, not a whole number of
    // frames.
    const auto audio = Noise(7);
    SAFEARRAY* odd = sonorith::effects::NewFloatBlock(audio.data(), audio.size());
    out = nullptr;
    EXPECT_EQ(effect->Process(odd, &out), E_INVALIDARG);
    // The refusal must leave the output pointer null and the input samples untouched.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(std::vector<float>(static_cast<float*>(odd->pvData), static_cast<float*>(odd->pvData) + 7), audio);
    SafeArrayDestroy(odd);

    // An array of 4-byte integers is refused by element type even though three values fill exactly
    // one frame.
    SAFEARRAY* ints = SafeArrayCreateVector(VT_I4, 0, 3);
    EXPECT_EQ(effect->Process(ints, &out), E_INVALIDARG);
    SafeArrayDestroy(ints);
}

TEST_P(EveryEffect, ParametersAreClampedAndRounded) {
    auto effect = Create(GetParam().clsid);
    auto params = Params(effect);
    LONG count = 0;
    ASSERT_EQ(params->GetParameterCount(&count), S_OK);
    ASSERT_GT(count, 0);
    for (LONG i = 0; i < count; ++i) {
        const sonorith::effects::ParamInfo* info = nullptr;
        ASSERT_EQ(params->GetParameterInfo(i, &info), S_OK);
        float v = 0;
        params->GetParameter(i, &v);
        // A fresh object reports each parameter's initial value.
        EXPECT_EQ(v, info->initial) << info->name;
        // Values 1000 past either end must be clamped to that end.
        params->SetParameter(i, info->maximum + 1000);
        params->GetParameter(i, &v);
        EXPECT_EQ(v, info->maximum) << info->name;
        params->SetParameter(i, info->minimum - 1000);
        params->GetParameter(i, &v);
        EXPECT_EQ(v, info->minimum) << info->name;
    }
    // Index count and index -1 are one step outside the valid range on each side.
    EXPECT_EQ(params->SetParameter(count, 0), E_INVALIDARG);
    EXPECT_EQ(params->SetParameter(-1, 0), E_INVALIDARG);
}

INSTANTIATE_TEST_SUITE_P(Effects, EveryEffect, testing::ValuesIn(kEffects),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- each effect's own behaviour -------------------------------------------------------

TEST(Volume, MultipliesByTheGainInDecibels) {
    const auto audio = Noise(2 * 1000);
    // The gains span -96 to +24 dB and include 0 dB.
    for (float db : {-96.0f, -20.0f, -6.0f, 0.0f, 3.5f, 24.0f}) {
        auto effect = Create(CLSID_Volume);
        ASSERT_EQ(Params(effect)->SetParameter(0, db), S_OK);
        ASSERT_EQ(effect->Init(44100, 2), S_OK);
        const auto out = RunThrough(effect, audio, 2, 256);
        ASSERT_EQ(out.size(), audio.size());
        // For -6 dB the factor is about 0.501.
        const float gain = std::pow(10.0f, db / 20.0f);
        // Every sample must match within four ULPs, so a gain set before Init applies from the
        // first sample with no ramp.
        for (std::size_t i = 0; i < out.size(); ++i) ASSERT_FLOAT_EQ(out[i], audio[i] * gain) << db << " dB at " << i;
    }
}

TEST(Volume, AChangeRampsOverTheNextBlock) {
    auto effect = Create(CLSID_Volume);
    ASSERT_EQ(effect->Init(44100, 1), S_OK);
    // Set after Init. The four-sample run brings the effect to -96 dB before the change.
    Params(effect)->SetParameter(0, -96.0f);
    RunThrough(effect, std::vector<float>(4, 1.0f), 1, 4);
    Params(effect)->SetParameter(0, 0.0f);
    const auto out = RunThrough(effect, std::vector<float>(100, 1.0f), 1, 100);
    // After the change to 0 dB, the next 100-sample block must rise strictly at every sample and
    // end within 1e-6 of unity.
    for (std::size_t i = 1; i < out.size(); ++i) EXPECT_GT(out[i], out[i - 1]);
    EXPECT_NEAR(out.back(), 1.0f, 1e-6);
    // The first sample must still be below 0.02, so the new gain is reached by the ramp, not
    // applied at once.
    EXPECT_LT(out.front(), 0.02f);
}

TEST(Fades, GainAtQuarterPointsFollowsEachShape) {
    // With 4001 frames, q × 4000 is whole at each quarter point: frames 0, 1000, 2000, 3000 and
    // 4000.
    constexpr LONGLONG kSection = 4001;  // quarter points fall on frames
    for (float shape : {0.0f, 1.0f, 2.0f}) {
        // The float parameter values 0, 1 and 2 are cast directly to FadeShape.
        const auto s = static_cast<FadeShape>(shape);
        const struct {
            float mode;
            std::function<double(double)> gain;
        } modes[] = {
            {0.0f, [&](double q) { return FadeGain(s, q); }},
            {1.0f, [&](double q) { return FadeGain(s, 1 - q); }},
            {2.0f, [&](double q) { return q <= 0.5 ? FadeGain(s, std::min(1.0, q * 4000 / 1999)) : FadeGain(s, std::min(1.0, (1 - q) * 4000 / 1999)); }},
        };
        for (const auto& m : modes) {
            auto effect = Create(CLSID_Fades);
            Params(effect)->SetParameter(0, m.mode);
            Params(effect)->SetParameter(1, shape);
            ASSERT_EQ(effect->Init(22050, 1), S_OK);
            // The section starts at frame 1000 and spans kSection frames.
            ASSERT_EQ(effect->SetRange(1000, 1000 + kSection), S_OK);
            ASSERT_EQ(effect->Reset(), S_OK);
            // The input is all ones, so each output sample is the gain itself. Blocks of 333 keep
            // block boundaries off the quarter points.
            const auto out = RunThrough(effect, std::vector<float>(kSection, 1.0f), 1, 333);
            ASSERT_EQ(out.size(), std::size_t(kSection));
            for (double q : {0.0, 0.25, 0.5, 0.75, 1.0}) {
                const auto frame = static_cast<std::size_t>(std::lround(q * (kSection - 1)));
                EXPECT_NEAR(out[frame], m.gain(q), 1e-6) << "mode " << m.mode << " shape " << shape << " at " << q;
            }
        }
    }
}

TEST(Fades, WithoutASectionPassesAudioUnchanged) {
    auto effect = Create(CLSID_Fades);
    ASSERT_EQ(effect->Init(44100, 2), S_OK);
    const auto audio = Noise(200);
    // SetRange is never called, and the 100 stereo frames must come out bit-identical.
    EXPECT_EQ(RunThrough(effect, audio, 2, 50), audio);
}

TEST(StereoWidener, FullWidthIsIdentityAndZeroWidthIsTheMidSignal) {
    const auto audio = Noise(2 * 5000);
    auto same = Create(CLSID_StereoWidener);
    ASSERT_EQ(same->Init(44100, 2), S_OK);
    // With the width at its initial value, stereo passes through bit-identically.
    EXPECT_EQ(RunThrough(same, audio, 2, 4096), audio);

    auto mono = Create(CLSID_StereoWidener);
    Params(mono)->SetParameter(0, 0.0f);
    ASSERT_EQ(mono->Init(44100, 2), S_OK);
    const auto out = RunThrough(mono, audio, 2, 4096);
    for (std::size_t f = 0; f < 5000; ++f) {
        const float mid = 0.5f * (audio[2 * f] + audio[2 * f + 1]);
        // Exact equality: both channels must equal 0.5f·(L+R) computed in float.
        ASSERT_EQ(out[2 * f], mid);
        ASSERT_EQ(out[2 * f + 1], mid);
    }
}

TEST(StereoWidener, MonoAndMoreThanTwoChannelsPassThrough) {
    for (SHORT channels : {1, 3, 6}) {
        auto effect = Create(CLSID_StereoWidener);
        // Even at width 180, one, three and six channels must come out unchanged.
        Params(effect)->SetParameter(0, 180.0f);
        ASSERT_EQ(effect->Init(44100, channels), S_OK);
        const auto audio = Noise(600u * static_cast<std::size_t>(channels));
        EXPECT_EQ(RunThrough(effect, audio, channels, 128), audio) << channels;
    }
}

TEST(ChannelMix, MixesByTheMatrix) {
    auto effect = Create(CLSID_ChannelMix);
    auto params = Params(effect);
    // swap L/R, output 2 also takes half of input 2
    params->SetParameter(0 * 8 + 0, 0.0f);
    params->SetParameter(0 * 8 + 1, 100.0f);
    params->SetParameter(1 * 8 + 0, 100.0f);
    params->SetParameter(1 * 8 + 1, 50.0f);
    ASSERT_EQ(effect->Init(44100, 2), S_OK);
    const auto audio = Noise(2 * 300);
    const auto out = RunThrough(effect, audio, 2, 64);
    for (std::size_t f = 0; f < 300; ++f) {
        EXPECT_FLOAT_EQ(out[2 * f], audio[2 * f + 1]);
        // 50 on entry 1 × 8 + 1 adds input 2 at half weight to output 2.
        EXPECT_FLOAT_EQ(out[2 * f + 1], audio[2 * f] + 0.5f * audio[2 * f + 1]);
    }
}

TEST(ChannelMix, IdentityByDefault) {
    auto effect = Create(CLSID_ChannelMix);
    ASSERT_EQ(effect->Init(44100, 8), S_OK);
    const auto audio = Noise(8 * 100);
    // All eight channels pass through exactly with the initial matrix.
    EXPECT_EQ(RunThrough(effect, audio, 8, 64), audio);
}

// |H(e^jω)| of the cascade in dB.
double CascadeDb(const std::array<sonorith::effects::BiquadCoefficients, 10>& filters, double rate, double f) {
    // Evaluates each biquad (b0 + b1·z⁻¹ + b2·z⁻²)/(1 + a1·z⁻¹ + a2·z⁻²) at z⁻¹ = e^(−jω), with ω
    // = 2πf/rate, and multiplies the ten together. The coefficients are taken as normalised so
    // that a0 = 1.
    const std::complex<double> z1 = std::polar(1.0, -2 * M_PI * f / rate);
    const std::complex<double> z2 = z1 * z1;
    std::complex<double> h = 1;
    for (const auto& k : filters) h *= (k.b0 + k.b1 * z1 + k.b2 * z2) / (1.0 + k.a1 * z1 + k.a2 * z2);
    return 20 * std::log10(std::abs(h));
}

// The level in dB of a settled sine through the equalizer, against the sine's.
double MeasuredGainDb(IAudioTransform* effect, double rate, double f) {
    const std::size_t n = static_cast<std::size_t>(rate * 2);
    std::vector<float> sine(n);
    for (std::size_t i = 0; i < n; ++i) sine[i] = static_cast<float>(0.25 * std::sin(2 * M_PI * f * double(i) / rate));
    // Reset clears filter state from the previous frequency, because the same instance is measured
    // again for each band.
    effect->Reset();
    const auto out = RunThrough(effect, sine, 1, 16384);
    double in = 0, o = 0;
    for (std::size_t i = n / 2; i < n; ++i) {  // a second after the start: settled
        in += double(sine[i]) * sine[i];
        o += double(out[i]) * out[i];
    }
    // The ratio of energies over the second second, converted to dB.
    return 10 * std::log10(o / in);
}

TEST(Equalizer, SineGainAtEachBandCentreMatchesTheCascade) {
    // One single-band boost, ±12 dB alternating across all bands, and a mixed set.
    const std::array<float, 10> settings[] = {
        {6, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {12, -12, 12, -12, 12, -12, 12, -12, 12, -12},
        {-3, -6, 2.5f, 4, 0, 0, 9, -8, 3, 1},
    };
    for (double rate : {44100.0, 48000.0}) {
        for (const auto& gains : settings) {
            auto effect = Create(CLSID_Equalizer);
            for (int b = 0; b < 10; ++b) Params(effect)->SetParameter(b, gains[b]);
            ASSERT_EQ(effect->Init(static_cast<LONG>(rate), 1), S_OK);
            // The reference comes from the same filter design function, so this checks that the
            // running effect realises that cascade within 0.05 dB at each centre, at both rates.
            const auto filters = sonorith::effects::EqualizerFilters(rate, gains);
            for (int b = 0; b < 10; ++b) {
                const double f = sonorith::effects::EqualizerCentre(b);
                EXPECT_NEAR(MeasuredGainDb(effect, rate, f), CascadeDb(filters, rate, f), 0.05)
                    << "band " << b << " at " << rate;
            }
        }
    }
}

TEST(Equalizer, OneBandAtPlusSixGivesSixDecibelsAtItsCentre) {
    for (int band : {0, 5, 9}) {
        auto effect = Create(CLSID_Equalizer);
        Params(effect)->SetParameter(band, 6.0f);
        ASSERT_EQ(effect->Init(44100, 1), S_OK);
        // A band alone at +6 dB must give 6 dB ± 0.1 at its own centre, which checks the design
        // itself, not only its realisation.
        EXPECT_NEAR(MeasuredGainDb(effect, 44100, sonorith::effects::EqualizerCentre(band)), 6.0, 0.1) << band;
    }
}

TEST(Echo, AnImpulseComesBackAtEachDelayWithFeedbackToThePower) {
    for (float feedback : {40.0f, 75.0f}) {
        auto effect = Create(CLSID_Echo);
        auto params = Params(effect);
        // Parameter 0 is the delay in ms, 1 the feedback in percent and 3 the wet level in
        // percent.
        params->SetParameter(0, 100.0f);  // ms
        params->SetParameter(1, feedback);
        params->SetParameter(3, 100.0f);  // wet
        ASSERT_EQ(effect->Init(8000, 2), S_OK);
        std::vector<float> impulse(2 * 100, 0.0f);
        impulse[0] = 1.0f;  // left only
        const auto out = RunThrough(effect, impulse, 2, 64);
        // 100 ms at 8000 Hz is 800 frames.
        const std::size_t delay = 800;
        // The output runs past five delays, well beyond the 100 input frames, so Drain must have
        // returned the tail.
        ASSERT_GT(out.size(), 2 * delay * 5);
        EXPECT_EQ(out[0], 1.0f);
        const double fb = feedback / 100.0;
        for (std::size_t f = 1; f < out.size() / 2; ++f) {
            // Echo n sits at frame n × 800 with amplitude fb to the n: at 40 % that is 0.4 at
            // frame 800 and 0.16 at frame 1600, with silence everywhere else.
            const double expected = f % delay == 0 ? std::pow(fb, double(f / delay)) : 0.0;
            ASSERT_NEAR(out[2 * f], expected, 1e-6) << "frame " << f;
            // The right channel must stay silent throughout, so the left impulse does not cross
            // into it.
            ASSERT_EQ(out[2 * f + 1], 0.0f) << "frame " << f;
        }
        // The tail holds every echo down to −90 dB and stops within a period after the last.
        const double floor = std::pow(10.0, -90.0 / 20);
        std::size_t lastAudible = 0;
        while (std::pow(fb, double(lastAudible + 1)) >= floor) ++lastAudible;
        EXPECT_GT(out.size() / 2, lastAudible * delay);
        EXPECT_LE(out.size() / 2, (lastAudible + 2) * delay);
    }
}

}  // namespace
