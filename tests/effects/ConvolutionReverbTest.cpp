/*
 * Checks a convolution reverb effect through the shared effect_run helpers. Each run creates the
 * effect, sets dry and wet, gives it a response, calls Init and then streams interleaved audio in
 * blocks. The output carries the tail, so it is the input frames plus the response frames minus
 * one. Results are compared with a direct double-precision convolution, a round trip through the
 * saved state, the built-in hall used when no response is given, and responses read from a WAV
 * file, including the ways each of these can be refused.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <limits>
#include <random>
#include <vector>

#include "sonorith/effects/ConvolutionReverb.h"
#include "tests/common/ToneWav.h"
#include "tests/effects/EffectRun.h"

namespace {

using effect_run::Create;
using effect_run::LoadBytes;
using effect_run::Saved;
using effect_run::RunThrough;
using effect_run::Set;
using sonorith::effects::SetConvolutionResponse;

// Parameter indices of the dry and wet levels.
constexpr LONG kDry = 0, kWet = 1;

// A fixed seed makes the signals, and so the expected outputs, the same on every run.
std::vector<float> Noise(std::size_t n, unsigned seed, float scale) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-scale, scale);
    std::vector<float> v(n);
    for (float& x : v) x = d(rng);
    return v;
}

// Channel c of the input convolved with channel c of the response.
std::vector<double> Direct(const std::vector<float>& in, const std::vector<float>& response, std::size_t ch) {
    // Both buffers are interleaved, so frame i of channel c sits at i * ch + c. With 5000 input
    // frames and 1000 response frames, each channel gets 5999 output frames.
    const std::size_t frames = in.size() / ch, length = response.size() / ch;
    std::vector<double> out((frames + length - 1) * ch, 0.0);
    for (std::size_t c = 0; c < ch; ++c)
        for (std::size_t i = 0; i < frames; ++i)
            for (std::size_t j = 0; j < length; ++j) out[(i + j) * ch + c] += double(in[i * ch + c]) * response[j * ch + c];
    return out;
}

// Dry 0 and wet 100 leave only the convolution in the output.
CComPtr<IAudioTransform> WetOnly(const std::vector<float>& response, LONG rate, int channels) {
    auto effect = Create(CLSID_ConvolutionReverb);
    Set(effect, kDry, 0.0f);
    Set(effect, kWet, 100.0f);
    EXPECT_EQ(SetConvolutionResponse(effect, response, rate, channels), S_OK);
    return effect;
}

// The blocks are the whole input at once, single frames, an odd 511 and one larger than the input.
// Responses of 1, 1000, 1024 and 3001 frames cover the shortest response and sizes on both sides
// of a power of two.
TEST(ConvolutionReverb, EqualsDirectConvolutionWithTheTailLengthExactInAnyBlocks) {
    struct Case {
        std::size_t length;
        int channels;
    } cases[] = {{1, 1}, {1000, 1}, {1024, 2}, {3001, 2}};
    for (const Case& c : cases) {
        const auto ch = static_cast<std::size_t>(c.channels);
        const auto response = Noise(c.length * ch, 5, 0.2f);
        const auto in = Noise(5000 * ch, 9, 0.5f);
        const auto expected = Direct(in, response, ch);
        std::vector<float> whole;
        for (std::size_t block : {std::size_t{5000}, std::size_t{1}, std::size_t{511}, std::size_t{16384}}) {
            auto effect = WetOnly(response, 44100, c.channels);
            ASSERT_EQ(effect->Init(44100, static_cast<SHORT>(c.channels)), S_OK);
            const auto out = RunThrough(effect, in, c.channels, block);
            ASSERT_EQ(out.size(), expected.size()) << c.length << " frames, blocks of " << block;
            for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], expected[i], 1e-5) << c.length << " at " << i;
            // The first block size sets the reference, and the later ones must match it bit for
            // bit, not only within tolerance.
            if (whole.empty()) whole = out;
            EXPECT_EQ(out, whole) << "blocks of " << block;
        }
    }
}

// A unit impulse makes the wet path equal the input. At the default 100 % dry and 50 % wet, each
// output frame is 1.5 times the input only if wet and dry are not shifted against each other.
TEST(ConvolutionReverb, DryAndWetMixAlignedFrameForFrame) {
    std::vector<float> response(300, 0.0f);
    response[0] = 1.0f;
    auto effect = Create(CLSID_ConvolutionReverb);  // dry 100 %, wet 50 %
    ASSERT_EQ(SetConvolutionResponse(effect, response, 48000, 1), S_OK);
    ASSERT_EQ(effect->Init(48000, 1), S_OK);
    const auto in = Noise(2000, 4, 0.5f);
    const auto out = RunThrough(effect, in, 1, 700);
    // The 300-frame response adds a 299-frame tail.
    ASSERT_EQ(out.size(), in.size() + response.size() - 1);
    for (std::size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[i], 1.5f * in[i], 1e-5) << i;
}

// 2205 frames at 22050 Hz is 0.1 s, which becomes 4410 frames at 44100 Hz, so 100 input frames
// give 4509.
TEST(ConvolutionReverb, ResponseIsConvertedToTheStreamRate) {
    std::vector<float> response(2205, 0.0f);
    response[0] = 1.0f;
    auto effect = WetOnly(response, 22050, 1);
    ASSERT_EQ(effect->Init(44100, 1), S_OK);
    const auto out = RunThrough(effect, std::vector<float>(100, 0.0f), 1, 100);
    EXPECT_EQ(out.size(), 100u + 4410u - 1u);
}

TEST(ConvolutionReverb, TheResponseTravelsInTheSavedState) {
    const auto response = Noise(700 * 2, 1, 0.3f);
    auto source = WetOnly(response, 44100, 2);
    const auto bytes = Saved(source);
    auto loaded = Create(CLSID_ConvolutionReverb);
    ASSERT_EQ(LoadBytes(loaded, bytes), S_OK);
    // Saving what was loaded must give the same bytes back.
    EXPECT_EQ(Saved(loaded), bytes);
    const auto in = Noise(3000 * 2, 2, 0.5f);
    source->Init(44100, 2);
    loaded->Init(44100, 2);
    EXPECT_EQ(RunThrough(loaded, in, 2, 1000), RunThrough(source, in, 2, 1000));
}

TEST(ConvolutionReverb, RefusesResponsesTooLongOrNotAudio) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<float> frames;
        LONG rate;
        int channels;
    } cases[] = {
        {"over 20 s", std::vector<float>(8000 * 20 + 1, 0.1f), 8000, 1},
        {"not a number", {0.5f, nan, 0.1f}, 44100, 1},
        {"infinite", {0.5f, std::numeric_limits<float>::infinity()}, 44100, 1},
        {"part frame", {0.5f, 0.1f, 0.2f}, 44100, 2},
        {"no rate", {0.5f}, 0, 1},
        {"too many channels", std::vector<float>(90, 0.1f), 44100, 9},
    };
    for (const Case& c : cases) {
        auto effect = Create(CLSID_ConvolutionReverb);
        EXPECT_EQ(SetConvolutionResponse(effect, c.frames, c.rate, c.channels), E_INVALIDARG) << c.what;
    }
    // The same through a state: the extra bytes of a good state, altered.
    auto good = WetOnly({0.5f, 0.25f}, 8000, 1);
    const auto bytes = Saved(good);
    // The last 18 bytes of this state are a 10-byte header and two 4-byte samples. The rate starts
    // the header, the frame count sits at offsets 6 to 9 and the samples follow. extra is the
    // offset where that tail begins.
    const std::size_t extra = bytes.size() - (10 + 2 * 4);  // rate, channels, frames, two samples
    std::vector<BYTE> notAudio = bytes;
    const auto bits = std::bit_cast<std::uint32_t>(nan);
    // Writes the NaN little-endian over the second sample.
    for (int i = 0; i < 4; ++i) notAudio[extra + 10 + 4 + i] = static_cast<BYTE>(bits >> (8 * i));
    std::vector<BYTE> longer = bytes;  // says 2^31 frames
    // Setting the high byte of the frame count makes it at least 2^31.
    longer[extra + 6 + 3] = 0x80;
    std::vector<BYTE> slowRate = bytes;  // rate 0
    // 8000 fits in the rate's low two bytes, so zeroing them gives rate 0.
    slowRate[extra] = 0, slowRate[extra + 1] = 0;
    for (const auto& bad : {notAudio, longer, slowRate}) {
        auto effect = Create(CLSID_ConvolutionReverb);
        // Wet is set to 10 before the failed load, and the check after it shows that a refused
        // state leaves the parameters as they were.
        Set(effect, kWet, 10.0f);
        EXPECT_TRUE(FAILED(LoadBytes(effect, bad)));
        float wet = 0;
        CComQIPtr<IEffectParameters>(effect)->GetParameter(kWet, &wet);
        EXPECT_EQ(wet, 10.0f);
    }
}

// Without a response of the user's the effect still rings: an impulse comes back as the
// built-in hall (20 ms + 1.6 s at 44.1 kHz, at the stream's rate), about as loud as the
// impulse, different left and right; a state saved from it still carries no response.
TEST(ConvolutionReverb, WithoutAResponseItRingsWithABuiltInHall) {
    for (const LONG rate : {44100L, 48000L}) {
        auto effect = Create(CLSID_ConvolutionReverb);
        Set(effect, kDry, 0.0f);
        Set(effect, kWet, 100.0f);
        ASSERT_EQ(effect->Init(rate, 2), S_OK);
        std::vector<float> in(2 * 100, 0.0f);
        in[0] = in[1] = 1.0f;
        const auto out = RunThrough(effect, in, 2, 64);
        // 882 + 70560 frames is the hall at 44.1 kHz, scaled to the stream rate. At 48000 Hz that
        // is 73442 × 48000 / 44100 ≈ 79937 frames, and resampling may round it by up to two
        // frames.
        const std::size_t hall = std::size_t(std::lround((882 + 70560) * double(rate) / 44100.0));
        EXPECT_NEAR(double(out.size() / 2), double(100 + hall - 1), 2.0) << rate;
        double energy[2] = {0.0, 0.0};
        std::size_t differ = 0;
        for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
            energy[0] += double(out[i]) * out[i];
            energy[1] += double(out[i + 1]) * out[i + 1];
            differ += out[i] != out[i + 1];
        }
        // Each channel's energy should be near the impulse's energy of 1.
        for (double e : energy) EXPECT_NEAR(e, 1.0, 0.25) << rate;
        // differ counts frames and out.size() counts samples, so more than half the frames must
        // differ between left and right.
        EXPECT_GT(differ, out.size() / 4) << rate;
        // The first 10 ms (rate / 100 frames, two samples each) fall inside the 20 ms pre-delay
        // and must be silent.
        for (std::size_t i = 0; i < 2 * std::size_t(rate / 100); ++i) ASSERT_NEAR(out[i], 0.0f, 1e-6) << "pre-delay, " << rate;
    }
    // A fresh effect's state loads and saves back unchanged, so the built-in hall is never written
    // into it.
    const auto bytes = Saved(Create(CLSID_ConvolutionReverb));
    auto plain = Create(CLSID_ConvolutionReverb);
    EXPECT_EQ(LoadBytes(plain, bytes), S_OK);
    EXPECT_EQ(Saved(plain), bytes);
}

// The name of what the effect rings with, as the page shows it: none for the built-in hall.
std::string ResponseName(IUnknown* effect, HRESULT expected = S_OK) {
    CComBSTR name;
    EXPECT_EQ(CComQIPtr<IImpulseResponse>(effect)->GetResponseName(&name), expected);
    return name.ToUtf8();
}

TEST(ConvolutionReverb, ReadsTheResponseFromAFileTheUserChose) {
    const std::string folder = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    const std::string wav = folder + "/convolution-response.wav", text = folder + "/convolution-response.txt";
    // The check at the end expects 500 frames of a 16-bit sawtooth that repeats every 100 frames.
    testcommon::WriteTone(wav, 500);
    std::ofstream(text) << "not a sound file";
    EXPECT_EQ(ResponseName(Create(CLSID_ConvolutionReverb), S_FALSE), "");
    auto effect = WetOnly({1.0f}, 44100, 1);
    EXPECT_EQ(ResponseName(effect), "");  // given, not read from a file
    ASSERT_EQ(CComQIPtr<IImpulseResponse>(effect)->LoadResponse(CComBSTR(wav)), S_OK);
    // Failed loads after a good one keep the earlier response and its name, which the next check
    // confirms.
    EXPECT_TRUE(FAILED(sonorith::effects::LoadConvolutionResponse(effect, text.c_str())));
    EXPECT_TRUE(FAILED(CComQIPtr<IImpulseResponse>(effect)->LoadResponse(CComBSTR(folder + "/missing.wav"))));
    // Only the file name is kept, not the folder.
    EXPECT_EQ(ResponseName(effect), "convolution-response.wav");
    // The name travels with the response.
    const auto bytes = Saved(effect);
    auto loaded = Create(CLSID_ConvolutionReverb);
    ASSERT_EQ(LoadBytes(loaded, bytes), S_OK);
    EXPECT_EQ(ResponseName(loaded), "convolution-response.wav");
    EXPECT_EQ(Saved(loaded), bytes);
    // Dropping 1 or 3 bytes from the end cuts into the stored name, and the load must fail.
    for (std::size_t cut : {1u, 3u}) {  // a name cut short
        std::vector<BYTE> broken(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(cut));
        EXPECT_TRUE(FAILED(LoadBytes(Create(CLSID_ConvolutionReverb), broken))) << cut;
    }
    ASSERT_EQ(effect->Init(44100, 1), S_OK);
    std::vector<float> impulse(10, 0.0f);
    impulse[0] = 1.0f;
    const auto out = RunThrough(effect, impulse, 1, 10);
    // A 10-frame impulse through the 500-frame response gives 509 frames.
    ASSERT_EQ(out.size(), 10u + 500u - 1u);
    for (int i = 0; i < 500; ++i) ASSERT_NEAR(out[static_cast<std::size_t>(i)], ((i % 100) * 300 - 15000) / 32768.0, 1e-5) << i;
    std::remove(wav.c_str());
    std::remove(text.c_str());
}

}  // namespace
