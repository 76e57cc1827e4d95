// The mix graph checked sample for sample against plain reference computations.
#include <numbers>

#include "MixerTestSupport.h"
#include "tests/effects/EffectRun.h"

namespace {

using mixtest::AddClip;
using mixtest::AddTrack;
using mixtest::Create;
using mixtest::Mixdown;

constexpr double kPi = std::numbers::pi;

// Absolute tolerance 1e-6. A size mismatch or the first bad sample ends the test.
void ExpectNear(const std::vector<float>& got, const std::vector<float>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], want[i], 1e-6) << what << ", sample " << i;
}

// The mix must be zero before frame 10, then ramp[t + 10] up to ramp[99] at frame 89, then zero to
// frame 99.
TEST(MixRender, ClipReadsItsSourceFromOffsetAtStart) {
    auto mixer = Create<IMixer>(CLSID_Mixer);
    auto track = AddTrack(mixer);
    std::vector<float> ramp(100);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = 0.01f * static_cast<float>(i);
    const LONGLONG key = AddClip(track, 0, ramp, 1);
    ASSERT_EQ(track->SetClipTimes(key, 10, 100), S_OK);
    ASSERT_EQ(track->SetClipLength(key, 20), S_OK);  // frames from 100 on read as silence
    std::vector<float> want(100, 0.0f);
    // For t = 10 the source index is 20, giving 0.20. For t = 90 the index reaches 100, past the
    // ramp, so the sample is 0.
    for (int t = 10; t < 100; ++t) want[t] = 20 + t - 10 < 100 ? ramp[20 + t - 10] : 0.0f;
    ExpectNear(Mixdown(mixer, 44100, 1), want, "offset 20, start 10");
}

// The shapes' gain of the clip fading in; the one fading out gets gin(1 − t).
double Gin(int shape, double t) {
    switch (shape) {
    case CROSSFADE_SINE: return (1 - std::cos(kPi * t)) / 2;
    case CROSSFADE_LINEAR: return t;
    case CROSSFADE_EXPONENTIAL: return t * t;
    case CROSSFADE_LOGARITHMIC: return std::log10(1 + 9 * t);
    default: return std::sin(kPi * t / 2);
    }
}

// A 0.5 clip inserted at frame 50 over a 100-frame clip of 1.0 overlaps it over frames 50 to 99.
// The later clip's source carries the shape, and the mix is 150 frames long.
TEST(MixRender, OverlappingClipsCrossfadeWithTheLaterClipsShape) {
    struct Case {
        SHORT shape;
        double gainsAtHalf[2];  // gout, gin at t = ½
    } cases[] = {
        {CROSSFADE_CONSTANT_POWER, {std::cos(kPi / 4), std::sin(kPi / 4)}},
        {CROSSFADE_SINE, {0.5, 0.5}},
        {CROSSFADE_LINEAR, {0.5, 0.5}},
        {CROSSFADE_EXPONENTIAL, {0.25, 0.25}},
        {CROSSFADE_LOGARITHMIC, {std::log10(5.5), std::log10(5.5)}},
        {99, {std::cos(kPi / 4), std::sin(kPi / 4)}},  // unknown: constant power
    };
    for (const Case& c : cases) {
        auto mixer = Create<IMixer>(CLSID_Mixer);
        auto track = AddTrack(mixer);
        AddClip(track, 0, std::vector<float>(100, 1.0f), 1);
        LONGLONG later = 0;
        auto source = mixtest::SourceOf(std::vector<float>(100, 0.5f), 1);
        mixtest::SetFixed(source, kCrossfadeKey, c.shape);
        ASSERT_EQ(track->InsertClip(50, source, &later), S_OK);
        const auto mix = Mixdown(mixer, 44100, 1);
        ASSERT_EQ(mix.size(), 150u);
        const std::string what = "shape " + std::to_string(c.shape);
        EXPECT_NEAR(mix[50], 1.0, 1e-6) << what << " at t = 0";
        // For the exponential shape this is 0.25 · 1.0 + 0.25 · 0.5 = 0.375.
        EXPECT_NEAR(mix[75], c.gainsAtHalf[0] * 1.0 + c.gainsAtHalf[1] * 0.5, 1e-6) << what << " at t = 1/2";
        EXPECT_NEAR(mix[100], 0.5, 1e-6) << what << " at t = 1";
        std::vector<float> want(150);
        for (int i = 0; i < 150; ++i) {
            const double t = (i - 50) / 50.0;
            // t = (i − 50) / 50, so frame 75 is t = ½ and frame 100 is t = 1.
            want[i] = i < 50 ? 1.0f : i >= 100 ? 0.5f : static_cast<float>(Gin(c.shape, 1 - t) + Gin(c.shape, t) * 0.5);
        }
        ExpectNear(mix, want, what);
    }
}

// Gain holds 1 before frame 20 and 6 after frame 160, is linear between points, and is clamped to
// 4. At t = 40, g = 0.5 and the sample is 0.25. At t = 140, g = 4.8 becomes 4 and the sample is
// 2.0.
TEST(MixRender, VolumeCurveInterpolatesAndHoldsItsEnds) {
    auto mixer = Create<IMixer>(CLSID_Mixer);
    auto track = AddTrack(mixer);
    AddClip(track, 0, std::vector<float>(200, 0.5f), 1);
    mixtest::SetCurve(track, kVolumeCurveKey, {{20, 1.0f}, {60, 0.0f}, {160, 6.0f}});
    std::vector<float> want(200);
    for (int t = 0; t < 200; ++t) {
        double g = t <= 20 ? 1.0 : t <= 60 ? 1.0 - (t - 20) / 40.0 : t <= 160 ? 6.0 * (t - 60) / 100.0 : 6.0;
        want[t] = static_cast<float>(0.5 * std::min(g, 4.0));
    }
    ExpectNear(Mixdown(mixer, 44100, 1), want, "three points, clamped to 4");

    // A new curve (one point of unity) and one that does not parse change nothing.
    for (const auto& bytes : {mixtest::CurveBytes({{0, 1.0f}}), std::vector<unsigned char>{1, 9, 0}}) {
        CComQIPtr<IKeyedValues> values(track);
        ASSERT_EQ(values->SetValue(kVolumeCurveKey, bytes.data(), static_cast<ULONG>(bytes.size())), S_OK);
        ExpectNear(Mixdown(mixer, 44100, 1), std::vector<float>(200, 0.5f), "unity");
    }
}

// Centred mono into stereo gets √0.5 on each side. Centred stereo into stereo keeps 1 on each.
TEST(MixRender, PanLawsPerLayout) {
    const double s = std::sqrt(0.5);
    struct Case {
        SHORT trackChannels, renderChannels;
        float x;
        std::vector<double> gains;  // per render channel, for input 1.0 on every track channel
    } cases[] = {
        {1, 2, -1, {1, 0}}, {1, 2, 0, {s, s}}, {1, 2, 1, {0, 1}},
        {2, 2, -1, {1, 0}}, {2, 2, 0, {1, 1}}, {2, 2, 1, {0, 1}},
        // 5.1 (FL FR FC LFE BL BR): −90° lies between BL (−110°) and FL (−30°) at a quarter.
        {1, 6, -1, {std::sin(kPi / 8), 0, 0, 0, std::cos(kPi / 8), 0}},
        {1, 6, 0, {0, 0, 1, 0, 0, 0}},
        {1, 6, 1, {0, std::sin(kPi / 8), 0, 0, 0, std::cos(kPi / 8)}},
        // 7.1 (FL FR FC LFE BL BR SL SR): ±90° are the side speakers.
        {1, 8, -1, {0, 0, 0, 0, 0, 0, 1, 0}},
        {1, 8, 0, {0, 0, 1, 0, 0, 0, 0, 0}},
        {1, 8, 1, {0, 0, 0, 0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        auto mixer = Create<IMixer>(CLSID_Mixer);
        auto track = AddTrack(mixer);
        AddClip(track, 0, std::vector<float>(10 * c.trackChannels, 1.0f), c.trackChannels);
        mixtest::SetPan(track, c.x, 0.0f);
        const auto mix = Mixdown(mixer, 44100, c.renderChannels);
        std::vector<float> want;
        for (int f = 0; f < 10; ++f)
            for (double g : c.gains) want.push_back(static_cast<float>(g));
        ExpectNear(mix, want,
                   std::to_string(c.trackChannels) + " into " + std::to_string(c.renderChannels) + " at x " +
                       std::to_string(c.x));
    }
}

// The tracks carry 1, 2 and 4, so all three sum to 7. −6.0206 dB is a factor of 0.5, turning 4
// into 2 for a sum of 5.
TEST(MixRender, MuteSoloAndFaders) {
    struct Case {
        const char* what;
        LONG flags[3];
        float gainDb[3];
        float expected;
    } cases[] = {
        {"all", {0, 0, 0}, {0, 0, 0}, 7.0f},
        {"the second muted", {0, TRACK_MUTE, 0}, {0, 0, 0}, 5.0f},
        {"the first soloed", {TRACK_SOLO, 0, 0}, {0, 0, 0}, 1.0f},
        {"two soloed", {TRACK_SOLO, 0, TRACK_SOLO}, {0, 0, 0}, 5.0f},
        {"the third at -6.0206 dB", {0, 0, 0}, {0, 0, -6.0206f}, 5.0f},
    };
    for (const Case& c : cases) {
        auto mixer = Create<IMixer>(CLSID_Mixer);
        for (int t = 0; t < 3; ++t) {
            auto track = AddTrack(mixer);
            AddClip(track, 0, std::vector<float>(8, static_cast<float>(1 << t)), 1);
            mixtest::SetFixed(track, kTrackMixKey, TrackMixValue{1, c.flags[t], c.gainDb[t], 0});
        }
        const auto mix = Mixdown(mixer, 44100, 1);
        EXPECT_NEAR(mix[3], c.expected, 1e-3) << c.what;
    }
    // Master gain, and a track value of another version counting as the defaults.
    auto mixer = Create<IMixer>(CLSID_Mixer);
    auto track = AddTrack(mixer);
    AddClip(track, 0, std::vector<float>(8, 1.0f), 1);
    // A TrackMixValue with first field 2 is read as the defaults, so neither mute nor −60 dB
    // applies. 20 dB on the master multiplies 1.0 by 10.
    mixtest::SetFixed(track, kTrackMixKey, TrackMixValue{2, TRACK_MUTE, -60.0f, 0});
    mixtest::SetFixed(mixer, kMasterMixKey, MasterMixValue{1, 20.0f});
    EXPECT_NEAR(Mixdown(mixer, 44100, 1)[3], 10.0f, 1e-4);
}

// 0.25 doubled twice on the track is 1.0, and the master's factor 3 gives 3.0. The instances
// SetEffects made stay alive with the track and mixer, so only the mixdown's own instances may
// change the count.
TEST(MixRender, EffectsRunInListOrderAndTheMixdownUsesCopies) {
    mixtest::RegisterDoubler();
    auto mixer = Create<IMixer>(CLSID_Mixer);
    auto track = AddTrack(mixer);
    AddClip(track, 0, std::vector<float>(8, 0.25f), 1);
    mixtest::SetEffects(track, 2);   // × 4
    mixtest::SetEffects(mixer, 1, 3.0f);  // × 3 on the master
    const int alive = mixtest::doublersAlive;
    EXPECT_NEAR(Mixdown(mixer, 44100, 1)[0], 3.0f, 1e-6);
    EXPECT_EQ(mixtest::doublersAlive, alive) << "the mixdown's copies are gone with it";
}

// The WAV import filters are listed first so the file source can open the WAV. The clip goes in
// only after IsReleased reports true.
TEST(MixRender, ClipOfAnotherRateKeepsLengthAndPitch) {
    mixtest::ListImportFilters();
    const std::string path = mixtest::TempPath("tone44.wav");
    const std::size_t frames = 80000;
    ASSERT_TRUE(testcommon::WriteWav(path, effect_run::Sine(0.5, 1000, 44100, frames), 44100, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    auto source = Create<IWaveSource>(CLSID_FileWaveSource);
    ASSERT_EQ(source->SetFormat(48000, 1, 32), S_OK);
    ASSERT_EQ(CComQIPtr<IFileSource>(source)->OpenFile(CComBSTR(path.c_str())), S_OK);
    VARIANT_BOOL released = VARIANT_FALSE;
    ASSERT_TRUE(mixtest::WaitFor([&] { return source->IsReleased(&released) == S_OK && released; }));
    auto mixer = Create<IMixer>(CLSID_Mixer);
    auto track = AddTrack(mixer);
    ASSERT_EQ(track->InsertClip(0, source, nullptr), S_OK);
    LONGLONG length = 0;
    ASSERT_EQ(mixer->GetLength(&length), S_OK);
    // 80000 · 48000 / 44100 ≈ 87074.83, rounded to 87075 frames.
    EXPECT_EQ(length, std::llround(frames * 48000.0 / 44100.0));
    const auto mix = Mixdown(mixer, 48000, 1);
    EXPECT_NEAR(effect_run::PeakFrequency(mix, 48000, 10000), 1000.0, 1.0);
}

}  // namespace
