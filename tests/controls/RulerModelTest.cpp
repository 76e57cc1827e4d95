// Scales of the time and level rulers: tick steps and labels in every time format at
// many zooms (also past 2^31 frames), level scales linear, in dB and logarithmic, and
// the level ruler's strips lining up with the display's.
#include <gtest/gtest.h>

#include <cmath>

#include "common/TimeFormat.h"
#include "platform/controls/LevelRulerModel.h"
#include "platform/controls/TimeRulerModel.h"
#include "platform/controls/WaveDisplayModel.h"

using wavedisplay::FrameRange;

namespace ruler_model_test {

__extension__ typedef __int128 i128;

constexpr std::int64_t kRate = 44100;
constexpr std::int32_t kClock = timeruler::kHoursMinutesSeconds;

timeruler::Format FormatOf(std::int32_t mode) {
    timeruler::Format f;
    f.mode = mode;
    f.sampleRate = kRate;
    f.beatsPerBar = 4;
    f.samplesPerBeat = kRate * 60 / 120;  // 120 beats per minute
    return f;
}

std::vector<const timeruler::Tick*> Labelled(const timeruler::Scale& s) {
    std::vector<const timeruler::Tick*> out;
    for (const auto& t : s.ticks)
        if (!t.label.empty()) out.push_back(&t);
    return out;
}

struct FirstLabels {
    const char* name;
    std::int32_t mode;
    FrameRange view;
    int width;
    std::int64_t majorFrames;  // the step between labelled ticks, in whole frames
    std::vector<std::string> labels;
};

TEST(TimeRulerScale, StepsAndLabelsPerFormat) {
    const FirstLabels cases[] = {
        // 10 s over 1000 px: a 12-character label needs about 1 s.
        {"time 10 s", kClock, {0, 10 * kRate}, 1000, kRate, {"00:00:00:000", "00:00:01:000", "00:00:02:000"}},
        {"smpte 10 s", timeruler::kSmpte25, {0, 10 * kRate}, 1000, kRate, {"00:00:00:00", "00:00:01:00"}},
        // Two beats of 22050 frames: bars and beats count from 1.
        {"bars 10 s", timeruler::kBarsBeats, {0, 10 * kRate}, 1000, kRate, {"1:1:000", "1:3:000", "2:1:000"}},
        {"index 10 s", timeruler::kFrameIndex, {0, 10 * kRate}, 1000, 50000, {"0", "50 000", "100 000"}},
        // Zoomed in to 1000 frames at 1 s: ticks every 2 ms (88.2 frames), labels exact.
        {"time 1000 frames", kClock, {kRate, kRate + 1000}, 2000, -1, {"00:00:01:000", "00:00:01:002", "00:00:01:004"}},
        {"index 1000 frames", timeruler::kFrameIndex, {kRate, kRate + 1000}, 2000, 50, {"44 100", "44 150", "44 200"}},
        {"smpte one minute", timeruler::kSmpte25, {0, 60 * kRate}, 2000, 5 * kRate, {"00:00:00:00", "00:00:05:00"}},
        // A whole 13-hour wave over 2000 px.
        {"time 13 h", kClock, {0, 13 * 3600 * kRate}, 2000, 3600 * kRate, {"00:00:00:000", "01:00:00:000", "02:00:00:000"}},
        {"bars 13 h", timeruler::kBarsBeats, {0, 13 * 3600 * kRate}, 2000, 2048 * 4 * 22050, {"1:1:000", "2049:1:000"}},
    };
    for (const FirstLabels& c : cases) {
        const timeruler::Scale s = timeruler::MakeScale(FormatOf(c.mode), c.view, c.width);
        const auto labelled = Labelled(s);
        ASSERT_GE(labelled.size(), c.labels.size()) << c.name;
        for (std::size_t i = 0; i < c.labels.size(); ++i) EXPECT_EQ(labelled[i]->label, c.labels[i]) << c.name;
        if (c.majorFrames > 0) {
            EXPECT_EQ(labelled[1]->frame - labelled[0]->frame, c.majorFrames) << c.name;
        }
    }
}

class TimeRulerSweep : public ::testing::TestWithParam<std::int32_t> {};

// Over many zooms and positions (some past 2^31 and 2^32 frames): ticks ordered,
// inside the view, on the right pixel; labels are the time string of their frame,
// never overlap, and sit on whole multiples of the major step.
TEST_P(TimeRulerSweep, TicksAreConsistent) {
    const timeruler::Format f = FormatOf(GetParam());
    constexpr int kWidth = 1500, kChar = 7;
    const std::int64_t starts[] = {0, 12345, (std::int64_t(1) << 31) - 777, (std::int64_t(1) << 32) + 3};
    for (std::int64_t start : starts) {
        for (std::int64_t span = 20; span < (std::int64_t(1) << 32); span = span * 3 + 7) {
            const FrameRange view{start, start + span};
            const timeruler::Scale s = timeruler::MakeScale(f, view, kWidth, kChar);
            const wavedisplay::TimeAxis axis(view, kWidth);
            const timeruler::Tick* prev = nullptr;
            const timeruler::Tick* prevLabel = nullptr;
            for (const timeruler::Tick& t : s.ticks) {
                ASSERT_GE(t.frame, view.start);
                ASSERT_LT(t.frame, view.end);
                ASSERT_EQ(t.pixel, axis.PixelOf(t.frame));
                if (prev) {
                    ASSERT_GT(t.frame, prev->frame) << "span " << span;
                }
                prev = &t;
                if (t.label.empty()) continue;
                ASSERT_EQ(t.label, timeformat::Format({f.mode, f.sampleRate, f.beatsPerBar, f.samplesPerBeat}, t.frame));
                if (prevLabel) {
                    ASSERT_GE(t.pixel - prevLabel->pixel, int(prevLabel->label.size()) * kChar)
                        << "start " << start << " span " << span;
                }
                // The tick is the first frame at or after some k · major.
                const i128 k = (static_cast<i128>(t.frame) * s.major.den) / s.major.num;
                ASSERT_LT(static_cast<i128>(t.frame - 1) * s.major.den, k * s.major.num);
                prevLabel = &t;
            }
            // Minor ticks are at least a few pixels apart, so the ruler never smears.
            ASSERT_LE(s.ticks.size(), std::size_t(kWidth / 5 + 2)) << "span " << span;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, TimeRulerSweep,
                         ::testing::Values(kClock, timeruler::kBarsBeats, timeruler::kSmpte25,
                                           timeruler::kFrameIndex));

TEST(TimeRulerScale, DeepZoomMarksFrames) {
    // 20 frames over 2000 px: no millisecond boundary is in view, but every frame is marked.
    const timeruler::Scale s = timeruler::MakeScale(FormatOf(kClock), {kRate + 1, kRate + 21}, 2000);
    ASSERT_EQ(s.ticks.size(), 20u);
    EXPECT_EQ(s.ticks[1].pixel - s.ticks[0].pixel, 100);
    EXPECT_TRUE(Labelled(s).empty());
    // An empty view or no width gives no ticks at all.
    EXPECT_TRUE(timeruler::MakeScale(FormatOf(0), {5, 5}, 2000).ticks.empty());
    EXPECT_TRUE(timeruler::MakeScale(FormatOf(0), {0, 100}, 0).ticks.empty());
}

// ---- level ruler ----------------------------------------------------------------------------

const levelruler::Tick* FindLabel(const levelruler::Strip& s, const std::string& label) {
    for (const auto& t : s.ticks)
        if (t.label == label) return &t;
    return nullptr;
}

void ExpectLabelsApart(const levelruler::Strip& s, int extent) {
    const levelruler::Tick* prev = nullptr;
    for (const auto& t : s.ticks) {
        if (t.label.empty()) continue;
        if (prev) {
            EXPECT_GE(t.pixel - prev->pixel, extent) << prev->label << " / " << t.label;
        }
        prev = &t;
    }
}

// The wave view's layout: display at y 35, height cy − 39; level ruler at y 0, height
// cy, margins 37 and 7 (or scroll-bar height + 6 while zoomed in).
TEST(LevelRulerScale, StripsLineUpWithTheDisplay) {
    for (int cy : {120, 300, 401, 777}) {
        for (int channels = 1; channels <= 8; ++channels) {
            for (bool zoomed : {false, true}) {
                wavedisplay::WaveDisplayModel display;
                display.SetChannels(channels);
                display.SetSize(800, cy - 39);
                display.SetLength(100000);
                if (zoomed) display.SetView({0, 1000});
                const wavedisplay::StripLayout strips = display.Layout().Strips(channels);
                levelruler::Settings s;
                s.topMargin = 37;
                s.bottomMargin = zoomed ? wavedisplay::DisplayLayout::kScrollBarHeight + 6 : 7;
                s.channels = channels;
                const auto scales = levelruler::MakeScales(s, 37, cy);
                ASSERT_EQ(scales.size(), std::size_t(channels));
                for (int c = 0; c < channels; ++c) {
                    EXPECT_EQ(scales[std::size_t(c)].start, strips.StripTop(c) + 35) << cy << " " << channels << " " << c;
                    EXPECT_EQ(scales[std::size_t(c)].length, strips.height) << cy << " " << channels;
                }
            }
        }
    }
}

TEST(LevelRulerScale, PercentScaleFollowsTheDisplaysRows) {
    for (int vz : {100, 200, 333}) {
        levelruler::Settings s;
        s.topMargin = 37;
        s.bottomMargin = 7;
        s.channels = 1;
        s.minimum = -10000 / vz;
        s.maximum = 10000 / vz;
        const auto scales = levelruler::MakeScales(s, 37, 400);
        const levelruler::Strip& st = scales[0];
        ExpectLabelsApart(st, 17);
        for (const auto& t : st.ticks) {
            // A tick's row is where the display draws that amplitude (±1 for the
            // rounding of 10000 / zoom).
            const int row = wavedisplay::AmplitudeRow(float(t.value / 100.0), st.length, vz);
            EXPECT_NEAR(t.pixel - st.start, row, 1) << t.value << " at " << vz;
        }
        const levelruler::Tick* zero = FindLabel(st, "0");
        ASSERT_NE(zero, nullptr);
        EXPECT_EQ(zero->pixel, st.start + wavedisplay::AmplitudeRow(0.0f, st.length, 100));
    }
    levelruler::Settings s;
    s.minimum = -50;  // vertical zoom 200 %
    s.maximum = 50;
    s.topMargin = 37;
    s.bottomMargin = 7;
    const auto st = levelruler::MakeScales(s, 37, 400)[0];
    ASSERT_NE(FindLabel(st, "50"), nullptr);
    EXPECT_EQ(FindLabel(st, "50")->pixel, 37);
    EXPECT_EQ(FindLabel(st, "100"), nullptr);
}

TEST(LevelRulerScale, DecibelLabelsOfTheWave) {
    levelruler::Settings s;
    s.topMargin = 37;
    s.bottomMargin = 7;
    s.channels = 2;
    s.decibel = true;
    const auto scales = levelruler::MakeScales(s, 37, 600);
    for (const auto& st : scales) {
        ExpectLabelsApart(st, 18);
        const levelruler::Tick* top = FindLabel(st, "0");
        const levelruler::Tick* minus6 = FindLabel(st, "-6");
        const levelruler::Tick* silence = FindLabel(st, "-\u221E");
        ASSERT_TRUE(top && minus6 && silence);
        EXPECT_EQ(top->pixel, st.start);
        EXPECT_NEAR(minus6->value, 50.1, 0.1);  // half amplitude
        EXPECT_EQ(silence->pixel, st.start + wavedisplay::AmplitudeRow(0.0f, st.length, 100));
    }
    EXPECT_EQ(levelruler::DecibelLabel(100), "0");
    EXPECT_EQ(levelruler::DecibelLabel(-25), "-12");
    EXPECT_EQ(levelruler::DecibelLabel(0), "-\u221E");
}

TEST(LevelRulerScale, LogarithmicFrequencies) {
    levelruler::Settings s;
    s.horizontal = true;
    s.logarithmic = true;
    s.minimum = 20;
    s.maximum = 20000;
    s.leftMargin = 7;
    s.rightMargin = 22;
    s.labelMode = 1;
    const int width = 629;
    const auto st = levelruler::MakeScales(s, width, 40)[0];
    EXPECT_EQ(st.start, 7);
    EXPECT_EQ(st.length, 600);
    ExpectLabelsApart(st, 30);
    // Decades are equally spaced; the ends are labelled (label mode 1).
    const levelruler::Tick* k1 = FindLabel(st, "1k");
    const levelruler::Tick* k10 = FindLabel(st, "10k");
    const levelruler::Tick* h100 = FindLabel(st, "100");
    ASSERT_TRUE(k1 && k10 && h100);
    EXPECT_NEAR(k10->pixel - k1->pixel, k1->pixel - h100->pixel, 1);
    EXPECT_NEAR(k1->pixel, 7 + 599.0 * std::log(50.0) / std::log(1000.0), 1);
    ASSERT_NE(FindLabel(st, "20"), nullptr);
    ASSERT_NE(FindLabel(st, "20k"), nullptr);
    // Minor ticks between (2 … 9 × each decade) carry no label.
    int minor = 0;
    for (const auto& t : st.ticks) minor += t.label.empty();
    EXPECT_GE(minor, 10);
}

TEST(LevelRulerScale, LinearDecibelRangeAndOddCases) {
    levelruler::Settings s;
    s.minimum = -120;
    s.maximum = 0;
    s.topMargin = 22;
    s.bottomMargin = 7;
    s.channels = 1;
    const auto st = levelruler::MakeScales(s, 40, 300)[0];
    ExpectLabelsApart(st, 17);
    ASSERT_NE(FindLabel(st, "0"), nullptr);
    ASSERT_NE(FindLabel(st, "-120"), nullptr);
    EXPECT_EQ(FindLabel(st, "0")->pixel, 22);
    EXPECT_EQ(FindLabel(st, "-120")->pixel, 300 - 7 - 1);
    // Minimum and maximum given the wrong way round, or equal: no crash, sane ticks.
    s.minimum = 0;
    s.maximum = -120;
    EXPECT_EQ(levelruler::MakeScales(s, 40, 300)[0].ticks.size(), st.ticks.size());
    s.minimum = s.maximum = 5;
    EXPECT_EQ(levelruler::MakeScales(s, 40, 300)[0].ticks.size(), 1u);
    // A logarithmic scale cannot start at 0: it falls back to linear.
    s.minimum = 0;
    s.maximum = 1000;
    s.logarithmic = true;
    EXPECT_NE(FindLabel(levelruler::MakeScales(s, 40, 300)[0], "500"), nullptr);
    // Margins larger than the window leave an empty strip.
    s.topMargin = 200;
    s.bottomMargin = 200;
    EXPECT_TRUE(levelruler::MakeScales(s, 40, 300)[0].ticks.empty());
    EXPECT_EQ(levelruler::ValueLabel(2500, true), "2.5k");
    EXPECT_EQ(levelruler::ValueLabel(-12.5, true), "-12.5");
    EXPECT_EQ(levelruler::ValueLabel(-0.0, true), "0");
}

}  // namespace ruler_model_test
