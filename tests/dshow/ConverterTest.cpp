// The library's sample converters at their edges, and PCM → float → PCM round trips.
// Their scale is the engine's (2^(bits − 1)), so integer audio keeps its values.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "filters/Converters.h"

namespace {

// Each case is one PCM sample of the given width as little-endian bytes, together with the float
// it must convert to.
struct ToFloatCase {
    int bits;
    std::vector<BYTE> pcm;
    float expected;
};

TEST(Converters, PcmToFloatEdges) {
    // 8-bit PCM is unsigned around 128, while wider widths are signed, each scaled by 2^(bits −
    // 1). The 24-bit maximum expects 0x7FFFFF00 / 2^31, which places the three bytes high in 32
    // bits and equals 8388607 / 8388608.
    const ToFloatCase cases[] = {
        {8, {0}, -1.0f},
        {8, {128}, 0.0f},             // silence stays silence
        {8, {255}, 127.0f / 128},
        {16, {0x00, 0x80}, -1.0f},
        {16, {0xFF, 0x7F}, 32767.0f / 32768},
        {16, {0x00, 0x00}, 0.0f},
        {24, {0xFF, 0xFF, 0x7F}, static_cast<float>(0x7FFFFF00 / 2147483648.0)},
        {24, {0x00, 0x00, 0x80}, -1.0f},
        {32, {0x00, 0x00, 0x00, 0x80}, -1.0f},
        {12, {0xFF, 0x7F}, 32767.0f / 32768},  // widths between pick the 16-bit routine
        {20, {0x00, 0x00, 0x80}, -1.0f},
    };
    for (const auto& c : cases) {
        // 99 lies outside every expected value, so a converter that writes nothing fails the
        // check.
        float out = 99;
        PcmToFloat(c.bits, c.pcm.data(), &out, 1);
        EXPECT_FLOAT_EQ(out, c.expected) << c.bits << " bits";
    }
}

struct ToPcmCase {
    int bits;
    float value;
    std::vector<BYTE> expected;
};

TEST(Converters, FloatToPcmRoundsHalfToEvenAndClips) {
    // At 8 bits, 1.0 scales to 128 + 128 = 256, one past 255, and is clipped just as 2.0 is.
    const ToPcmCase cases[] = {
        {8, 1.0f, {255}},
        {8, 0.0f, {128}},
        {8, -1.0f, {0}},
        {8, 2.0f, {255}},
        {8, -2.0f, {0}},
        {16, 1.5f, {0xFF, 0x7F}},
        {16, 1.0f, {0xFF, 0x7F}},    // one step above the largest value: clipped
        {16, -1.0f, {0x00, 0x80}},   // −32768
        {16, -1.5f, {0x00, 0x80}},
        {16, 0.6f / 32768, {0x01, 0x00}},  // over half a step reaches the next step
        {16, 0.4f / 32768, {0x00, 0x00}},
        {16, 0.5f / 32768, {0x00, 0x00}},  // a tie goes to the even step
        {16, 1.5f / 32768, {0x02, 0x00}},
        {24, 1.0f, {0xFF, 0xFF, 0x7F}},
        {24, -1.0f, {0x00, 0x00, 0x80}},
        {24, 1.0f / 8388608, {0x01, 0x00, 0x00}},  // the smallest step stays a step
        {24, -1.0e-6f, {0xF8, 0xFF, 0xFF}},  // −8.39 → −8
        {32, 1.0f, {0xFF, 0xFF, 0xFF, 0x7F}},
        {32, -1.0f, {0x00, 0x00, 0x00, 0x80}},
        {32, -1.0e-9f, {0xFE, 0xFF, 0xFF, 0xFF}},  // −2.147… → −2
        {32, 1.0e-9f, {0x02, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        // The buffer is prefilled with 0xAA, so a byte left unwritten shows up in the comparison.
        std::vector<BYTE> out(c.expected.size(), 0xAA);
        FloatToPcm(c.bits, &c.value, out.data(), 1);
        EXPECT_EQ(out, c.expected) << c.bits << " bits, value " << c.value;
    }
}

TEST(Converters, EveryEightSixteenAndTwentyFourBitValueSurvivesTheRoundTrip) {
    for (int bits : {8, 16, 24}) {
        const int bytes = bits / 8;
        const int values = 1 << bits;
        // The buffer holds every code of the width, each written as the little-endian bytes of v,
        // so for 24 bits that is 2^24 values.
        std::vector<BYTE> pcm(static_cast<std::size_t>(values * bytes));
        for (int v = 0; v < values; ++v)
            for (int b = 0; b < bytes; ++b) pcm[static_cast<std::size_t>(v * bytes + b)] = static_cast<BYTE>(v >> (8 * b));
        std::vector<float> floats(static_cast<std::size_t>(values));
        std::vector<BYTE> back(pcm.size());
        PcmToFloat(bits, pcm.data(), floats.data(), floats.size());
        FloatToPcm(bits, floats.data(), back.data(), floats.size());
        // Every code comes back unchanged, because the scale is a power of two and a float's
        // 24-bit significand holds any 24-bit value exactly.
        EXPECT_EQ(back, pcm) << bits << " bits";
    }
}

TEST(Converters, NotANumberBecomesSilence) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    BYTE b8 = 0;
    FloatToPcm(8, &nan, &b8, 1);
    // NaN gives each width's silence: 128 for unsigned 8-bit, and all zero bytes for 32-bit. The
    // 32-bit buffer is prefilled with 1 so that a missing write would show.
    EXPECT_EQ(b8, 128);
    BYTE b32[4] = {1, 1, 1, 1};
    FloatToPcm(32, &nan, b32, 1);
    EXPECT_EQ(b32[0] | b32[1] | b32[2] | b32[3], 0);
}

}  // namespace
