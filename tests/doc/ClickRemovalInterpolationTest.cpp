// Interpolating a selection through the engine's click removal.
#include <cmath>

#include "DocTestSupport.h"

namespace {

using namespace doctest;

// A stereo sine with 0.05 s of the left channel zeroed at one second: "Interpolieren" over
// it with the left channel selected rebuilds it as one undo step and leaves the right one.
TEST_F(DocTest, InterpolatingAGapWithTheClickRemovalIsOneUndoStepThatRebuildsIt) {
    docHost.interpolator = CreateClickRemovalInterpolator;
    constexpr std::int64_t kFrames = 88200, kFrom = 44100, kTo = kFrom + 2205;
    std::vector<float> sine(2 * kFrames);
    for (std::int64_t i = 0; i < kFrames; ++i)
        sine[std::size_t(2 * i)] = sine[std::size_t(2 * i + 1)] = float(0.5 * std::sin(2 * M_PI * 440 * double(i) / 44100));
    std::vector<float> damaged = sine;
    for (std::int64_t i = kFrom; i < kTo; ++i) damaged[std::size_t(2 * i)] = 0.0f;
    CAudioDoc* doc = DocWith(damaged, 44100, 2);
    ASSERT_NE(doc, nullptr);

    ASSERT_TRUE(doc->InterpolateSelection(CSection(kFrom, kTo), 1));
    std::vector<std::string> undos;
    doc->GetUndoDescriptions(undos);
    EXPECT_EQ(undos, std::vector<std::string>{"Interpolieren"});
    const std::vector<float> after = dochar::ReadAll(doc->GetWave());
    ASSERT_EQ(after.size(), damaged.size());
    double error = 0, signal = 0;
    for (std::int64_t i = kFrom; i < kTo; ++i) {
        error += std::pow(double(after[std::size_t(2 * i)]) - sine[std::size_t(2 * i)], 2);
        signal += std::pow(double(sine[std::size_t(2 * i)]), 2);
    }
    EXPECT_LE(10 * std::log10(error / signal), -40.0);
    for (std::int64_t i = 0; i < kFrames; ++i) {
        ASSERT_NEAR(after[std::size_t(2 * i + 1)], damaged[std::size_t(2 * i + 1)], 1e-4) << i;
        if (i < kFrom || i >= kTo) {
            ASSERT_NEAR(after[std::size_t(2 * i)], damaged[std::size_t(2 * i)], 1e-4) << i;
        }
    }
    ASSERT_TRUE(doc->UndoSteps(1));
    EXPECT_EQ(dochar::ReadAll(doc->GetWave()).size(), damaged.size());
    doc->OnCloseDocument();
}

}  // namespace
