/*
 * Checks the volume curve effect. Breakpoints reach it either as a serialized state, built by
 * CurveState and streamed in by Load, or through the editor interface IVolumeCurvePoints. Gains
 * feeds a constant 1.0 stereo input through a section, so every output sample is the gain applied
 * at that frame. The tests cover the gain at and between breakpoints, passthrough when there is no
 * curve or no section, refusal of bad points with the old curve kept, and a byte-exact save after
 * load.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/engine/VolumeCurve.h"
#include "tests/effects/EffectRun.h"

namespace {

using namespace effect_run;

// Appends v little-endian: 0x01020304 is pushed as 04 03 02 01.
void PutU32(std::vector<BYTE>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
}

// A state with the overall gain at 0 dB and these breakpoints (position, dB).
std::vector<BYTE> CurveState(const std::vector<std::pair<float, float>>& points) {
    // Layout: an 8-byte header, the overall gain as float bits, the byte length of the point
    // block, then the point count and (position, dB) float pairs.
    std::vector<BYTE> b = {'S', 'v', 'F', 'x', 1, 0, 1, 0};
    PutU32(b, 0);  // 0.0f
    // The block is 4 bytes of count plus 8 per point, so two points make 20. With no points the
    // length is 0 and no count follows.
    PutU32(b, static_cast<std::uint32_t>(points.empty() ? 0 : 4 + 8 * points.size()));
    if (!points.empty()) PutU32(b, static_cast<std::uint32_t>(points.size()));
    for (auto [position, db] : points) {
        PutU32(b, std::bit_cast<std::uint32_t>(position));
        PutU32(b, std::bit_cast<std::uint32_t>(db));
    }
    return b;
}

HRESULT Load(IAudioTransform* effect, const std::vector<BYTE>& bytes) {
    CComPtr<IStream> stream;
    CreateMemoryStream(&stream, bytes.data(), bytes.size());
    return effect->Load(stream);
}

// The gain the effect applies at each frame of a section of `frames`.
std::vector<float> Gains(IAudioTransform* effect, LONGLONG frames) {
    // The section starts at an arbitrary 777, so the curve must follow positions within the
    // section rather than absolute frames. Reset comes after SetRange and before the run.
    EXPECT_EQ(effect->Init(44100, 2), S_OK);
    EXPECT_EQ(effect->SetRange(777, 777 + frames), S_OK);
    EXPECT_EQ(effect->Reset(), S_OK);
    // With every input sample at 1.0 the output is the gain itself. Chunks of 300 frames do not
    // divide the section, so gains must carry across chunk ends.
    const auto out = RunThrough(effect, std::vector<float>(2 * static_cast<std::size_t>(frames), 1.0f), 2, 300);
    std::vector<float> gains;
    for (std::size_t f = 0; f < out.size() / 2; ++f) {
        EXPECT_EQ(out[2 * f], out[2 * f + 1]);
        gains.push_back(out[2 * f]);
    }
    return gains;
}

// For example, a gain of 0.5 gives about -6.02 dB; a gain of 0 gives -infinity, which fails any
// near-comparison.
double Db(float gain) { return 20 * std::log10(gain); }

TEST(VolumeCurve, GainAtEachBreakpointAndLinearInDecibelsBetween) {
    const std::vector<std::vector<std::pair<float, float>>> curves = {
        {{0.0f, -20.0f}, {1.0f, 6.0f}},
        {{0.2f, 0.0f}, {0.5f, -40.0f}, {0.6f, 12.0f}, {0.9f, -3.5f}},
        {{0.3f, -96.0f}, {0.3f, 0.0f}, {0.7f, 24.0f}},  // a step at 0.3
    };
    constexpr LONGLONG kSection = 1001;  // position p is frame p × 1000
    for (const auto& points : curves) {
        auto effect = Create(CLSID_VolumeCurve);
        ASSERT_EQ(Load(effect, CurveState(points)), S_OK);
        const auto gains = Gains(effect, kSection);
        ASSERT_EQ(gains.size(), std::size_t(kSection));
        for (std::size_t i = 0; i < points.size(); ++i) {
            // For example, position 0.2 maps to frame 200.
            const auto frame = static_cast<std::size_t>(std::lround(points[i].first * 1000));
            // At a step the later point holds from its frame on.
            if (i + 1 < points.size() && points[i + 1].first == points[i].first) continue;
            EXPECT_NEAR(Db(gains[frame]), points[i].second, 1e-4) << "point " << i;
            if (i + 1 < points.size()) {
                const auto next = static_cast<std::size_t>(std::lround(points[i + 1].first * 1000));
                const std::size_t mid = (frame + next) / 2;
                const double t = double(mid - frame) / double(next - frame);
                // Worked case: points at 0.2 (0 dB) and 0.5 (-40 dB) sit at frames 200 and 500.
                // Their midpoint is frame 350 with t = 0.5, so the gain there must be -20 dB.
                EXPECT_NEAR(Db(gains[mid]), points[i].second + t * (points[i + 1].second - points[i].second), 1e-4);
            }
        }
        // Level before the first and after the last point.
        EXPECT_NEAR(Db(gains.front()), points.front().second, 1e-4);
        // Frame 0 and frame 1000. In the step curve frame 0 lies before the first point, so -96 dB
        // must hold there.
        EXPECT_NEAR(Db(gains.back()), points.back().second, 1e-4);
    }
}

// The unloaded effect must give exactly 1.0; a loaded curve run without SetRange must leave every
// sample bit-identical.
TEST(VolumeCurve, WithoutPointsOrSectionTheAudioPassesUnchanged) {
    auto flat = Create(CLSID_VolumeCurve);
    for (float g : Gains(flat, 500)) ASSERT_EQ(g, 1.0f);
    auto noSection = Create(CLSID_VolumeCurve);
    ASSERT_EQ(Load(noSection, CurveState({{0.0f, -20.0f}})), S_OK);
    ASSERT_EQ(noSection->Init(44100, 1), S_OK);
    const auto audio = Sine(0.5, 100, 44100, 300);
    EXPECT_EQ(RunThrough(noSection, audio, 1, 64), audio);
}

TEST(VolumeCurve, BadPointsAreRefusedAndKeepTheCurve) {
    auto source = Create(CLSID_VolumeCurve);
    std::vector<BYTE> wrongSize = CurveState({{0.1f, 0.0f}, {0.5f, -6.0f}});
    // Byte 12 is the low byte of the point block's length, just after the header and gain. It
    // drops from 20 to 12, too short for a count and two points.
    wrongSize[12] = 12;  // extra bytes shorter than the count needs
    const std::vector<std::vector<BYTE>> bad = {
        CurveState({{0.5f, 0.0f}, {0.2f, -6.0f}}),  // descending
        CurveState({{1.5f, 0.0f}}),
        CurveState({{0.5f, 30.0f}}),
        CurveState({{std::nanf(""), 0.0f}}),
        wrongSize,
    };
    for (const auto& bytes : bad) {
        auto effect = Create(CLSID_VolumeCurve);
        // A -6 dB curve goes in first, so each failed load must leave every gain at -6 dB.
        ASSERT_EQ(Load(effect, CurveState({{0.0f, -6.0f}})), S_OK);
        EXPECT_TRUE(FAILED(Load(effect, bytes)));
        for (float g : Gains(effect, 100)) ASSERT_NEAR(Db(g), -6.0, 1e-4);
    }
}

// The curve editor's face: what it sets is what the audio gets and what it reads back;
// what a loaded state would be refused for is refused here too.
TEST(VolumeCurve, PointsSetByTheEditorShapeTheAudioAndBadOnesAreRefused) {
    auto effect = Create(CLSID_VolumeCurve);
    CComQIPtr<IVolumeCurvePoints> curve(effect);
    ASSERT_TRUE(curve);
    const std::vector<CurvePoint> good = {{0.0f, -12.0f}, {0.5f, 6.0f}, {1.0f, -3.0f}};
    ASSERT_EQ(curve->SetPoints(LONG(good.size()), good.data()), S_OK);
    const std::vector<std::vector<CurvePoint>> bad = {
        {{0.5f, 0.0f}, {0.2f, -6.0f}},
        {{-0.1f, 0.0f}},
        {{0.5f, kCurveMaxDb + 1}},
        {{0.5f, std::nanf("")}},
        std::vector<CurvePoint>(kCurveMaxPoints + 1, CurvePoint{0.5f, 0.0f}),
    };
    // The last bad set holds one point more than kCurveMaxPoints, each point itself valid.
    for (const auto& points : bad) EXPECT_EQ(curve->SetPoints(LONG(points.size()), points.data()), E_INVALIDARG);
    LONG count = 0;
    // The buffer holds 8 points, more than the 3 set; count reports how many were written.
    std::vector<CurvePoint> read(8);
    ASSERT_EQ(curve->GetPoints(LONG(read.size()), read.data(), &count), S_OK);
    ASSERT_EQ(count, LONG(good.size()));
    const auto gains = Gains(effect, 1001);
    for (LONG i = 0; i < count; ++i) {
        EXPECT_EQ(read[i].position, good[i].position);
        EXPECT_EQ(read[i].gainDb, good[i].gainDb);
        // The good points fall on frames 0, 500 and 1000 of the 1001-frame section.
        EXPECT_NEAR(Db(gains[std::size_t(std::lround(good[i].position * 1000))]), good[i].gainDb, 1e-4);
    }
    // The editor's page comes first, the overall gain's page after it.
    CAUUID pages;
    ASSERT_EQ(effect->GetPages(&pages), S_OK);
    ASSERT_EQ(pages.cElems, 2u);
    EXPECT_EQ(pages.pElems[0], CLSID_VolumeCurvePage);
    EXPECT_EQ(pages.pElems[1], CLSID_EffectParameterPage);
    // The caller frees the array GetPages fills, as CAUUID requires.
    CoTaskMemFree(pages.pElems);
}

TEST(VolumeCurve, PointsSurviveSaveAndLoad) {
    auto effect = Create(CLSID_VolumeCurve);
    const auto state = CurveState({{0.25f, -12.0f}, {0.75f, 3.0f}});
    ASSERT_EQ(Load(effect, state), S_OK);
    CComPtr<IStream> stream;
    ASSERT_EQ(CreateMemoryStream(&stream), S_OK);
    ASSERT_EQ(effect->Save(stream), S_OK);
    std::vector<BYTE> saved;
    GetMemoryStreamData(stream, &saved);
    // The save must reproduce the loaded bytes exactly, header and gain included.
    EXPECT_EQ(saved, state);
}

}  // namespace
