// Built-in presets: names, what selecting one sets, and bad indexes.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "common/engine/Effects.h"
#include "sonorith/effects/EffectBase.h"
#include "tests/effects/EffectRun.h"

namespace {

// One row per parameterised run: an effect, how many presets it offers, the first preset's name,
// and one preset whose effect on one parameter is checked.
struct PresetCase {
    const char* label;
    CLSID clsid;
    LONG count;
    const char* first;  // the first preset's name
    // After a value moved away from its default, selecting `preset` gives `param` = `value`.
    LONG preset, param;
    float value;
    LONG moved;  // a value the preset does not name, so it returns to its default; -1: none
};

// gtest uses a PrintTo overload to describe a test parameter, so a failing run shows the label
// instead of the struct's raw bytes.
void PrintTo(const PresetCase& c, std::ostream* os) { *os << c.label; }

// Both ChannelMix rows share the CLSID, count and first name and differ only in the preset, value
// and moved parameter checked.
const PresetCase kPresets[] = {
    {"Echo", CLSID_Echo, 4, "Kurzes Echo", 0, 0, 120.0f, 2},
    {"Reverb", CLSID_Reverb, 4, "Kleiner Raum", 1, 0, 2.5f, 3},
    {"Equalizer", CLSID_Equalizer, 5, "Bassanhebung", 1, 9, 6.0f, 0},
    {"Dynamics", CLSID_DynamicsProcessor, 4, "Sanfte Kompression", 3, 8, -50.0f, 10},
    {"Limiter", CLSID_Limiter, 3, "Sanft (-1 dB)", 0, 0, -1.0f, -1},
    {"MonoSum", CLSID_ChannelMix, 2, "Mono-Summe", 0, 1, 50.0f, 2 * 8 + 2},
    {"SwapLeftRight", CLSID_ChannelMix, 2, "Mono-Summe", 1, 1, 100.0f, 3 * 8 + 3},
};

// Reads every parameter into a vector, index by index, so two snapshots can be compared whole; a
// failed read is reported but its slot keeps 0.
std::vector<float> Values(IEffectParameters* params) {
    LONG n = 0;
    EXPECT_EQ(params->GetParameterCount(&n), S_OK);
    std::vector<float> v(static_cast<std::size_t>(n));
    for (LONG i = 0; i < n; ++i) EXPECT_EQ(params->GetParameter(i, &v[static_cast<std::size_t>(i)]), S_OK);
    return v;
}

class EffectPresets : public testing::TestWithParam<PresetCase> {};

TEST_P(EffectPresets, NamesFitAndAreDistinct) {
    const PresetCase& c = GetParam();
    CComQIPtr<IStaticFilterPreset> presets(effect_run::Create(c.clsid));
    ASSERT_TRUE(presets);
    LONG count = 0;
    ASSERT_EQ(presets->GetPresetCount(&count), S_OK);
    EXPECT_EQ(count, c.count);
    std::vector<std::u16string> names;
    for (LONG i = 0; i < count; ++i) {
        // The buffer has one slot beyond kPresetNameChars, and all slots start as '#'; if the last
        // still holds '#' after the call, the name and its terminator fit in kPresetNameChars
        // characters.
        OLECHAR buffer[kPresetNameChars + 1];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        ASSERT_EQ(presets->GetPresetName(i, buffer), S_OK);
        EXPECT_EQ(buffer[kPresetNameChars], u'#') << "wrote past the buffer";
        const std::u16string name(buffer);
        EXPECT_FALSE(name.empty());
        // Strictly shorter than kPresetNameChars leaves room for the terminator within the first
        // kPresetNameChars slots.
        EXPECT_LT(name.size(), static_cast<std::size_t>(kPresetNameChars));
        // Each new name is compared with all earlier ones, so any duplicate pair fails.
        for (const auto& other : names) EXPECT_NE(name, other);
        names.push_back(name);
    }
    ASSERT_FALSE(names.empty());
    // c.first is UTF-8 in the source and is converted before comparison with the UTF-16 name.
    EXPECT_EQ(names[0], win::Utf8ToUtf16Replacing(c.first));
}

TEST_P(EffectPresets, SelectingSetsTheNamedValuesAndDefaultsTheRest) {
    const PresetCase& c = GetParam();
    CComPtr<IAudioTransform> effect = effect_run::Create(c.clsid);
    CComQIPtr<IStaticFilterPreset> presets(effect);
    CComQIPtr<IEffectParameters> params(effect);
    const IEffectParameters::ParamInfo* moved = nullptr;
    // The moved parameter goes to its maximum, or to its minimum when the default already is the
    // maximum, so it surely differs from its default before the preset is chosen; for Echo,
    // parameter 2 is moved and preset 0 must bring it back.
    if (c.moved >= 0) {
        ASSERT_EQ(params->GetParameterInfo(c.moved, &moved), S_OK);
        effect_run::Set(effect, c.moved, moved->initial == moved->maximum ? moved->minimum : moved->maximum);
    }

    ASSERT_EQ(presets->SelectPreset(c.preset), S_OK);
    float value = 0;
    ASSERT_EQ(params->GetParameter(c.param, &value), S_OK);
    EXPECT_FLOAT_EQ(value, c.value);
    // moved stays null when c.moved is -1, as for Limiter, so only the named value is checked.
    if (moved) {
        ASSERT_EQ(params->GetParameter(c.moved, &value), S_OK);
        EXPECT_FLOAT_EQ(value, moved->initial);
    }
}

TEST_P(EffectPresets, AnIndexOutOfRangeFailsAndChangesNothing) {
    const PresetCase& c = GetParam();
    CComPtr<IAudioTransform> effect = effect_run::Create(c.clsid);
    CComQIPtr<IStaticFilterPreset> presets(effect);
    CComQIPtr<IEffectParameters> params(effect);
    // A valid preset is selected first so the snapshot holds preset values, and any change made by
    // a failing call would show.
    ASSERT_EQ(presets->SelectPreset(c.preset), S_OK);
    const std::vector<float> before = Values(params);
    // -1 lies below the range, c.count is one past the last valid index, and 1000 is far beyond
    // it.
    for (LONG bad : {LONG(-1), c.count, LONG(1000)}) {
        EXPECT_TRUE(FAILED(presets->SelectPreset(bad)));
        // The buffer starts with known text that a failing GetPresetName must leave as it is.
        OLECHAR buffer[kPresetNameChars] = u"unverändert";
        EXPECT_TRUE(FAILED(presets->GetPresetName(bad, buffer)));
        EXPECT_EQ(std::u16string(buffer), u"unverändert");
    }
    EXPECT_EQ(Values(params), before);
}

INSTANTIATE_TEST_SUITE_P(Effects, EffectPresets, testing::ValuesIn(kPresets),
                         [](const auto& info) { return std::string(info.param.label); });

// These effects still answer for IStaticFilterPreset but report zero presets, so index 0 is
// already out of range.
TEST(EffectPresets, EffectsWithoutPresetsAnswerNone) {
    for (const CLSID& clsid : {CLSID_Volume, CLSID_Fades, CLSID_StereoWidener}) {
        CComQIPtr<IStaticFilterPreset> presets(effect_run::Create(clsid));
        ASSERT_TRUE(presets);
        // Starting at -1 shows that GetPresetCount really wrote the count.
        LONG count = -1;
        EXPECT_EQ(presets->GetPresetCount(&count), S_OK);
        EXPECT_EQ(count, 0);
        OLECHAR buffer[kPresetNameChars];
        EXPECT_TRUE(FAILED(presets->GetPresetName(0, buffer)));
        EXPECT_TRUE(FAILED(presets->SelectPreset(0)));
    }
}

}  // namespace
