// Float ↔ integer sample conversion of the storage writer and the encoders at the
// values where rounding and clipping decide: full scale, beyond it, halves of a step,
// NaN and infinities, for every integer width, with and without dither.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "sonorith/core/SampleBlocks.h"
#include "sonorith/core/StoreWriter.h"

using namespace sonorith;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::int32_t Max(int bits) { return (std::int32_t(1) << (bits - 1)) - 1; }
std::int32_t Min(int bits) { return -(std::int32_t(1) << (bits - 1)); }
float Step(int bits) { return 1.0f / float(std::int32_t(1) << (bits - 1)); }

// Little-endian integer of `width` bytes; 8-bit ones signed or offset by 128.
std::int32_t Unpack(const unsigned char* p, int width, bool unsigned8) {
    if (width == 1) return unsigned8 ? std::int32_t(p[0]) - 128 : std::int32_t(std::int8_t(p[0]));
    std::uint32_t u = 0;
    for (int i = 0; i < width; ++i) u |= std::uint32_t(p[i]) << (8 * i);
    const int shift = 32 - 8 * width;
    return std::int32_t(u << shift) >> shift;
}

struct EdgeCase {
    const char* what;
    float input;
    bool inSteps;  // `input` counts steps of the width, else it is the sample itself
    std::int32_t expected;  // kMaxMark / kMinMark stand for the width's bounds
    std::int32_t expectedWhenInfinityClips;
};
constexpr std::int32_t kMaxMark = 1 << 30, kMinMark = -(1 << 30);

TEST(SampleBlocks, EdgeValuesRoundHalfToEvenAndClipAtEveryWidth) {
    const EdgeCase cases[] = {
        {"zero", 0, true, 0, 0},
        {"half a step rounds to even 0", 0.5f, true, 0, 0},
        {"one and a half steps to 2", 1.5f, true, 2, 2},
        {"two and a half steps to 2", 2.5f, true, 2, 2},
        {"minus half a step to 0", -0.5f, true, 0, 0},
        {"minus one and a half to -2", -1.5f, true, -2, -2},
        {"just under half a step", 0.49f, true, 0, 0},
        {"just over half a step", 0.51f, true, 1, 1},
        {"full scale +1.0 clips to the largest", 1.0f, false, kMaxMark, kMaxMark},
        {"full scale -1.0 is the smallest", -1.0f, false, kMinMark, kMinMark},
        {"beyond full scale clips", 1.75f, false, kMaxMark, kMaxMark},
        {"beyond negative full scale clips", -3.0f, false, kMinMark, kMinMark},
        {"huge values clip", 3e38f, false, kMaxMark, kMaxMark},
        {"NaN is silence", -kNaN, false, 0, 0},
        {"+infinity", kInf, false, 0, kMaxMark},
        {"-infinity", -kInf, false, 0, kMinMark},
    };
    for (int bits : {8, 16, 24}) {
        const int width = bits / 8;
        for (bool unsigned8 : {false, true}) {
            for (Infinity infinity : {Infinity::Zero, Infinity::Clip}) {
                std::vector<float> in;
                for (const EdgeCase& c : cases) in.push_back(c.inSteps ? c.input * Step(bits) : c.input);
                // The half-step cases near the top of the range, where float steps are coarsest.
                in.push_back(float(Max(bits) - 1) * Step(bits) + 0.5f * Step(bits));
                in.push_back(float(Max(bits)) * Step(bits) + 0.5f * Step(bits));
                std::vector<unsigned char> bytes(in.size() * std::size_t(width)), alone(bytes.size());
                std::vector<float> decoded(in.size());
                std::vector<std::int32_t> ints(in.size());
                FloatsToPcm(in.data(), in.size(), bits, infinity, unsigned8, bytes.data(), decoded.data());
                // Without the read-back values asked for (the storage writer's 16-bit blocks).
                FloatsToPcm(in.data(), in.size(), bits, infinity, unsigned8, alone.data(), nullptr);
                EXPECT_EQ(alone, bytes) << bits << " bits";
                FloatsToIntegers(in.data(), in.size(), bits, infinity, ints.data());
                for (std::size_t i = 0; i < in.size(); ++i) {
                    std::int32_t want;
                    const char* what;
                    if (i < std::size(cases)) {
                        const EdgeCase& c = cases[i];
                        want = infinity == Infinity::Clip ? c.expectedWhenInfinityClips : c.expected;
                        want = want == kMaxMark ? Max(bits) : want == kMinMark ? Min(bits) : want;
                        what = c.what;
                    } else {
                        want = i == std::size(cases) ? Max(bits) - 1 : Max(bits);  // odd max−½ rounds down to even
                        what = "half a step below / above the largest value";
                    }
                    SCOPED_TRACE(::testing::Message() << bits << " bits, " << what << (unsigned8 ? ", unsigned" : "")
                                                      << (infinity == Infinity::Clip ? ", infinity clips" : ""));
                    EXPECT_EQ(Unpack(&bytes[i * std::size_t(width)], width, unsigned8 && bits == 8), want);
                    EXPECT_EQ(ints[i], want);
                    EXPECT_EQ(decoded[i], float(want) * Step(bits));
                }
            }
        }
    }
}

// The block loops against the plain per-sample definition (round half to even, then
// clip) on random values of every magnitude and on every exact step of 16 bits, at
// block lengths that leave remainders for the vector loops.
TEST(SampleBlocks, BlocksEqualThePerSampleDefinition) {
    std::mt19937 rng(7);
    std::vector<float> in;
    for (int i = -32768; i <= 32767; ++i) in.push_back(float(i) / 32768.0f);
    std::uniform_real_distribution<float> wide(-1.2f, 1.2f);
    for (int i = 0; i < 50000; ++i) in.push_back(wide(rng));
    for (int bits : {8, 16, 24}) {
        const double scale = double(std::int32_t(1) << (bits - 1));
        for (std::size_t length : {in.size(), std::size_t(1), std::size_t(7), std::size_t(2049)}) {
            std::vector<std::int32_t> out(length);
            FloatsToIntegers(in.data(), length, bits, Infinity::Zero, out.data());
            for (std::size_t i = 0; i < length; ++i) {
                const double q = std::clamp(std::nearbyint(double(in[i]) * scale), -scale, scale - 1);
                ASSERT_EQ(out[i], std::int32_t(q)) << bits << " bits, input " << in[i];
            }
        }
    }
}

// The minimum and maximum per channel against a plain loop, for channel counts that do
// and do not divide the vector width and lengths around it: each frame's extreme is
// planted in turn, so a lane counted for the wrong channel, a frame left out at the end
// or a reduction step too many shows. Folds into what mn and mx hold. Float frames also
// hold a NaN, which no extreme takes (or which counts as 0, where it is stored as 0).
template <class Sample, class Fold>
void CheckMinMaxPerChannel(Fold fold, Sample quietest, Sample low, Sample high, bool withNaN, bool nanAsZero = false) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> quiet(-1000, 1000);
    for (int channels : {1, 2, 3, 4, 6, 8, 16}) {
        for (std::size_t count : {std::size_t(1), std::size_t(7), std::size_t(8), std::size_t(9), std::size_t(16),
                                  std::size_t(17), std::size_t(33), std::size_t(127)}) {
            const std::size_t samples = count * std::size_t(channels);
            std::vector<Sample> frames(samples);
            for (std::size_t at = 0; at < samples; at += 1 + samples / 19) {
                for (auto& v : frames) v = Sample(quiet(rng) * quietest);
                frames[at] = high;
                frames[samples - 1 - at] = low;
                if (withNaN && samples > 2) frames[(at + samples / 2) % samples] = std::numeric_limits<Sample>::quiet_NaN();
                std::vector<Sample> mn(std::size_t(channels), Sample(500 * quietest)),
                    mx(std::size_t(channels), Sample(-500 * quietest));
                std::vector<Sample> wantMn = mn, wantMx = mx;
                for (std::size_t i = 0; i < samples; ++i) {
                    const std::size_t c = i % std::size_t(channels);
                    const Sample v = nanAsZero && frames[i] != frames[i] ? Sample(0) : frames[i];
                    wantMn[c] = v < wantMn[c] ? v : wantMn[c];
                    wantMx[c] = v > wantMx[c] ? v : wantMx[c];
                }
                fold(frames.data(), count, channels, mn.data(), mx.data());
                ASSERT_EQ(mn, wantMn) << channels << " channels, " << count << " frames, peak at " << at;
                ASSERT_EQ(mx, wantMx) << channels << " channels, " << count << " frames, peak at " << at;
            }
        }
    }
}

TEST(SampleBlocks, MinMaxOf16BitFramesPerChannel) {
    CheckMinMaxPerChannel<std::int16_t>(MinMaxPcm16, 1, -32768, 32767, false);
}

TEST(SampleBlocks, MinMaxOfFloatFramesPerChannel) {
    CheckMinMaxPerChannel<float>(MinMaxFloats, 1.0f / 32768, -1.5f, 1.25f, true);
    // Made finite and folded in one pass, as a float storage takes its frames: the
    // extremes of the samples FiniteFloats gives, and those samples.
    CheckMinMaxPerChannel<float>(
        [](const float* frames, std::size_t count, int channels, float* mn, float* mx) {
            const std::size_t samples = count * std::size_t(channels);
            std::vector<float> out(samples, 7.0f), want(samples);
            FiniteFloatsMinMax(frames, count, channels, out.data(), mn, mx);
            FiniteFloats(frames, samples, want.data());
            ASSERT_EQ(std::memcmp(out.data(), want.data(), samples * sizeof(float)), 0) << count << " frames";
        },
        1.0f / 32768, -1.5f, 1.25f, true, true);
}

// Stored integers read back as floats and stored again give the same bytes, for every
// 8- and 16-bit value and a spread of 24-bit ones, with and without the read-back values,
// at lengths and starts that leave remainders for the vector loops.
TEST(SampleBlocks, StoredIntegersReadBackAndStoreAgainUnchanged) {
    for (int bits : {8, 16, 24}) {
        const Encoding encoding = EncodingForBits(bits);
        const std::size_t width = BytesPerSample(encoding);
        std::vector<std::int32_t> values;
        for (std::int32_t v = Min(bits); v <= Max(bits); v += bits == 24 ? 257 : 1) values.push_back(v);
        values.push_back(Max(bits));
        std::vector<unsigned char> stored(values.size() * width);
        for (std::size_t i = 0; i < values.size(); ++i)
            for (std::size_t b = 0; b < width; ++b)
                stored[i * width + b] = static_cast<unsigned char>(std::uint32_t(values[i]) >> (8 * b));
        for (std::size_t first : {std::size_t(0), std::size_t(1)}) {
            for (std::size_t length : {values.size() - first, std::size_t(1), std::size_t(7), std::size_t(2049)}) {
                length = std::min(length, values.size() - first);
                SCOPED_TRACE(::testing::Message() << bits << " bits, " << length << " from " << first);
                const unsigned char* in = stored.data() + first * width;
                std::vector<float> floats(length), decoded(length);
                DecodeSamples(encoding, in, length, floats.data());
                for (std::size_t i = 0; i < length; ++i)
                    ASSERT_EQ(floats[i], float(values[first + i]) * Step(bits)) << "sample " << i;
                std::vector<unsigned char> again(length * width), alone(length * width);
                FloatsToPcm(floats.data(), length, bits, Infinity::Zero, false, again.data(), decoded.data());
                FloatsToPcm(floats.data(), length, bits, Infinity::Zero, false, alone.data(), nullptr);
                EXPECT_EQ(0, std::memcmp(again.data(), in, again.size()));
                EXPECT_EQ(0, std::memcmp(alone.data(), in, alone.size()));
                EXPECT_EQ(decoded, floats);
            }
        }
    }
}

TEST(SampleBlocks, FloatSamplesKeepEveryFiniteValueAndSilenceTheRest) {
    const float in[] = {0.0f, -0.0f, 1.0f, -1.0f, 7.5f, 1e-40f, kInf, -kInf, kNaN};
    const float want[] = {0.0f, -0.0f, 1.0f, -1.0f, 7.5f, 1e-40f, 0.0f, 0.0f, 0.0f};
    float out[std::size(in)];
    FiniteFloats(in, std::size(in), out);
    EXPECT_EQ(0, std::memcmp(out, want, sizeof out));
}

// The storage quantiser with each dither mode: what it stores reads back as the
// values it reports, stays in range, and clips full scale and beyond to the bounds.
TEST(SampleBlocks, StorageQuantiserClipsAndReportsWhatItStoresInEveryDitherMode) {
    for (int bits : {8, 16, 24, 32}) {
        const Encoding encoding = EncodingForBits(bits);
        for (int dither : {0, 1, 2}) {
            SCOPED_TRACE(::testing::Message() << bits << " bits, dither " << dither);
            Quantiser q;
            q.Reset(encoding, dither, 2);
            // Frames of (left, right): far beyond, full scale, silence, a steady grid value.
            std::vector<float> in;
            for (int f = 0; f < 64; ++f) {
                const float grid = bits == 32 ? 0.25f : float(Max(bits) / 3) * Step(bits);
                const float frame[][2] = {{2.0f, -2.0f}, {kInf, -kInf}, {0.0f, 0.0f}, {grid, -grid}};
                in.insert(in.end(), frame[f % 4], frame[f % 4] + 2);
            }
            const std::size_t width = BytesPerSample(encoding);
            std::vector<unsigned char> bytes(in.size() * width);
            std::vector<float> decoded(in.size());
            q.Encode(in.data(), std::int64_t(in.size() / 2), bytes.data(), decoded.data());
            std::vector<float> readBack(in.size());
            DecodeSamples(encoding, bytes.data(), in.size(), readBack.data());
            EXPECT_EQ(readBack, decoded);
            for (std::size_t i = 0; i < in.size(); ++i) {
                SCOPED_TRACE(::testing::Message() << "sample " << i << ", input " << in[i]);
                if (bits == 32) {
                    EXPECT_EQ(decoded[i], std::isfinite(in[i]) ? in[i] : 0.0f);
                    continue;
                }
                const float lo = float(Min(bits)) * Step(bits), hi = float(Max(bits)) * Step(bits);
                EXPECT_GE(decoded[i], lo);
                EXPECT_LE(decoded[i], hi);
                if (!std::isfinite(in[i])) {
                    // Silence, moved by the carried error (at most 2 steps) and the dither (1).
                    EXPECT_LE(std::fabs(decoded[i]), float(dither == 0 ? 0 : dither == 1 ? 2 : 3) * Step(bits));
                } else if (std::fabs(in[i]) >= 2.0f) {
                    EXPECT_EQ(decoded[i], in[i] > 0 ? hi : lo);
                } else if (dither < 2) {
                    // Values on the grid pass unchanged when no noise is added.
                    EXPECT_EQ(decoded[i], in[i]);
                } else {
                    EXPECT_LE(std::fabs(decoded[i] - in[i]), 2.5f * Step(bits));
                }
            }
        }
    }
}

}  // namespace
