// Fader positions and numbers of the generic page: every position gives a value in range
// that leads back to it, log scales are even in the logarithm, and numbers read and
// write with the German decimal comma.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "effectpages/ParameterScale.h"

namespace {

using namespace effectpages;
using sonorith::effects::ParamInfo;
using sonorith::effects::ParamKind;
using sonorith::effects::ParamScale;

// Each case fixes how many fader positions it expects and the value at the middle one. With no
// step, Decibel is even in dB: −96 to 24 gives −36 in the middle. Log is even in the logarithm:
// 0.01 to 10 gives their geometric mean, √0.1 ≈ 0.316.
TEST(ParameterScale, EveryFaderPositionLeadsBackToItself) {
    const struct {
        ParamInfo info;
        // A step of 1 over 0 to 200 gives 200 positions, and −24 to 24 gives 48. Cases with no
        // step, and the 0.001 step that would need 20000 positions, expect kMaxFaderSteps.
        LONG steps;
        float middle;  // the value at the middle position
    } cases[] = {
        {{"Breite", "%", 0, 200, 100, ParamScale::Linear, 1}, 200, 100},
        {{"Verstärkung", "dB", -96, 24, 0, ParamScale::Decibel}, kMaxFaderSteps, -36},
        {{"Geschwindigkeit", "Hz", 0.01f, 10, 0.8f, ParamScale::Log}, kMaxFaderSteps, std::sqrt(0.1f)},
        {{"Halbtöne", "", -24, 24, 0, ParamScale::Linear, 1, ParamKind::Integer}, 48, 0},
        {{"Tiefe", "ms", 0, 20, 3, ParamScale::Linear, 0.001f}, kMaxFaderSteps, 10},  // more steps than a fader takes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.info.name);
        ASSERT_EQ(FaderSteps(c.info), c.steps);
        EXPECT_EQ(ValueAtPosition(c.info, 0), c.info.minimum);
        EXPECT_EQ(ValueAtPosition(c.info, c.steps), c.info.maximum);
        EXPECT_NEAR(ValueAtPosition(c.info, c.steps / 2), c.middle, 1e-4);
        // Starting below every value lets position 0 pass the strict rise check.
        float last = -INFINITY;
        for (LONG p = 0; p <= c.steps; ++p) {
            const float v = ValueAtPosition(c.info, p);
            // A strict rise means no two positions share a value, so the next line can map each
            // value back to exactly one position.
            ASSERT_GT(v, last) << p;
            ASSERT_EQ(FaderPosition(c.info, v), p) << v;
            last = v;
        }
        // Values outside the range sit at its ends.
        EXPECT_EQ(FaderPosition(c.info, c.info.maximum * 10), c.steps);
        EXPECT_EQ(FaderPosition(c.info, -1e6f), 0);
    }
}

// Decimals follow the step, so 0.1 shows one digit and 0.01 two. −0.04 rounds to "0,0" with no
// minus sign. With no step, the Log case keeps fewer decimals as the value grows (1,80 · 44,1 ·
// 440), and Decibel keeps one.
TEST(ParameterScale, NumbersReadAndWriteWithADecimalComma) {
    const ParamInfo ms{"Verzögerung", "ms", 1, 2000, 350, ParamScale::Linear, 1};
    const ParamInfo tenths{"Pegel", "dB", -12, 12, 0, ParamScale::Decibel, 0.1f};
    const ParamInfo hundredths{"Tiefe", "ms", 0, 20, 3, ParamScale::Linear, 0.01f};
    const ParamInfo free{"Nachhallzeit", "Hz", 0.1f, 20000, 1, ParamScale::Log};
    const ParamInfo whole{"Stimmen", "", 1, 6, 3, ParamScale::Linear, 1, ParamKind::Integer};
    const ParamInfo decibels{"Verstärkung", "dB", -96, 24, 0, ParamScale::Decibel};
    const struct {
        const ParamInfo& info;
        float value;
        const char* text;
    } shown[] = {
        {ms, 350, "350"},     {tenths, -6.5f, "-6,5"}, {tenths, -0.04f, "0,0"}, {hundredths, 1.5f, "1,50"},
        {free, 1.8f, "1,80"}, {free, 44.1f, "44,1"},   {free, 440, "440"},      {whole, 4, "4"},
        {decibels, -6.3f, "-6,3"}, {decibels, -96, "-96,0"},
    };
    for (const auto& s : shown) EXPECT_EQ(FormatValue(s.info, s.value), s.text) << s.value;

    // Reading takes a comma or a point, spaces around the number and a leading plus. It refuses
    // empty text, letters, a second separator, a trailing unit and "nan".
    const struct {
        const char* text;
        bool ok;
        float value;
    } typed[] = {
        {"-6,5", true, -6.5f}, {"12.25", true, 12.25f}, {" 3 ", true, 3}, {"+4", true, 4},
        {"", false, 0},        {"abc", false, 0},       {"1,2,3", false, 0}, {"5 dB", false, 0}, {"nan", false, 0},
    };
    for (const auto& t : typed) {
        // The value starts as −1 so that it only matches when parsing really wrote it.
        float v = -1;
        EXPECT_EQ(ParseValue(t.text, &v), t.ok) << t.text;
        if (t.ok) {
            EXPECT_EQ(v, t.value) << t.text;
        }
    }
}

}  // namespace
