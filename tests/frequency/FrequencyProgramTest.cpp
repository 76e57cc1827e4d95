// The spectral analyses in the editor program, as a new user reaches them: a WAV of two
// tones (440 Hz and 3 kHz) opened, Analyse → Spektrum with the dialog's OK, and on a
// selection Analyse → Spektrogramm and → Wavelet-Analyse. The windows are read back from
// screenshots (kept under the build folder, spectral-acceptance/): the spectrum's curve
// peaks at both tones, the spectrogram and the wavelet show bright bands at their rows.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/engine/Devices.h"
#include "platform/win/Registry.h"
#include "processing/ColorMap.h"
#include "tests/common/EditorProgram.h"
#include "tests/common/ProgramWindows.h"
#include "tests/common/RootScreenshot.h"
#include "tests/common/WaveViewOnScreen.h"
#include "tests/common/Shell.h"
#include "tests/common/WavFiles.h"

namespace spectralprogramtest {
namespace {

constexpr int kRate = 44100;
constexpr const char* kTitle = "Sonavelle Ferrow Edition - zwei-toene.wav";


// Only before pictures for people to look at: nothing the test checks waits for a time.
void Wait(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool WindowAppears(const std::string& name) {
    return testcommon::PollUntil([&] { return !testcommon::CommandOutput("xdotool search --name '^" + name + "$' 2>/dev/null").empty(); });
}

// A dialog takes the keys once it is on screen (they go to the window under the pointer).
bool DialogShows(const std::string& name) { return !testcommon::WaitForVisibleWindow(name).empty(); }

using Screen = testcommon::ScreenPicture;

Screen Screenshot(const std::string& name) {
    return testcommon::ShootRootWindow(testcommon::BuildPath("frequency-acceptance"), name);
}

// Pictures until the audio window's wave view shows on one (it takes the mouse then).
Screen WaveViewShot(const std::string& name) {
    Screen shot;
    EXPECT_TRUE(testcommon::PollUntil([&] { return testcommon::FindWaveDisplay(shot = Screenshot(name)).has_value(); }))
        << "no wave view on the screen";
    return shot;
}

// An analysis runs in the program's own time; its window is there once `found` holds on
// a picture of the screen.
constexpr int kAnalysisSeconds = 2 * testcommon::kProgramDeadlineSeconds;

void Xdo(const std::string& args) { EXPECT_EQ(testcommon::RunCommand("xdotool " + args), 0) << args; }

// The first rectangle outlined in the windows' frame colour (120, 150, 180) at least
// `minWidth` × `minHeight`: its left, top, right and bottom lines.
struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
};
std::optional<Box> FindFrame(const Screen& s, int minWidth, int minHeight, int fromY = 0) {
    auto frame = [&](int x, int y) { return s.Is(x, y, 120, 150, 180); };
    for (int y = fromY; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            if (!frame(x, y) || frame(x - 1, y) || frame(x, y - 1)) continue;
            int right = x, bottom = y;
            while (frame(right + 1, y)) ++right;
            while (frame(x, bottom + 1)) ++bottom;
            if (right - x >= minWidth && bottom - y >= minHeight && frame(right, bottom)) return Box{x, y, right, bottom};
        }
    return std::nullopt;
}

bool WriteTwoTones(const std::string& path) {
    std::vector<float> x(std::size_t(3 * kRate));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = float(0.4 * std::sin(2 * M_PI * 440.0 * double(i) / kRate) + 0.4 * std::sin(2 * M_PI * 3000.0 * double(i) / kRate));
    return testcommon::WriteWav(path, x, kRate, 1);
}

class SpectralProgramTest : public testcommon::EditorProgramTest {
protected:
    SpectralProgramTest() : EditorProgramTest("spectral", {"xdotool"}) {}
    void SetUp() override {
        EditorProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Below 100 Hz the wavelet's kernels grow long; the user would type this in.
        testcommon::SetProfileInt("Wavelet Transform", "MinimumFrequency", 100);
        testcommon::SetProfileInt("Wavelet Transform", "Height", 200);
    }
};

// Heights of the curve's columns in the strip (0 … 1), read from the black lines.
std::vector<double> CurveHeights(const Screen& s, const Box& strip) {
    std::vector<double> heights;
    for (int x = strip.left + 1; x < strip.right; ++x) {
        int y = strip.top + 1;
        while (y < strip.bottom && !s.Is(x, y, 0, 0, 0)) ++y;
        heights.push_back(double(strip.bottom - y) / double(strip.bottom - strip.top - 1));
    }
    return heights;
}

// The palette index nearest each pixel of a screen column (palette 0).
std::vector<int> PaletteIndices(const Screen& s, int x, int top, int bottom) {
    RGBQUAD palette[256];
    CColorMap::FillPalette(0, palette);
    std::vector<int> out;
    for (int y = top; y < bottom; ++y) {
        const unsigned char* p = s.At(x, y);
        int best = 0, bestDistance = 1 << 30;
        for (int i = 0; i < 256; ++i) {
            const int d = (p[0] - palette[i].rgbRed) * (p[0] - palette[i].rgbRed) +
                          (p[1] - palette[i].rgbGreen) * (p[1] - palette[i].rgbGreen) +
                          (p[2] - palette[i].rgbBlue) * (p[2] - palette[i].rgbBlue);
            if (d < bestDistance) bestDistance = d, best = i;
        }
        out.push_back(best);
    }
    return out;
}

TEST_F(SpectralProgramTest, SpectrumAndSpectrogramOfTwoTones) {
    const std::string path = folder + "/zwei-toene.wav";
    ASSERT_TRUE(WriteTwoTones(path));
    testcommon::EditorProcess editor({path});
    ASSERT_TRUE(WindowAppears(kTitle)) << "the editor did not open the file";
    WaveViewShot("1-geoeffnet");

    // Analyse → Spektrum…, OK.
    ASSERT_NO_FATAL_FAILURE(testcommon::PressInMenu("alt+y", "u", {}, [] { Screenshot("2-menue-analyse"); }));
    ASSERT_TRUE(DialogShows("Spektralanalyse")) << "no spectrum dialog";
    Screenshot("3-spektrum-dialog");
    Xdo("key Return");
    std::optional<Box> strip;
    Screen spectrum;
    testcommon::PollUntil([&] { return (strip = FindFrame(spectrum = Screenshot("4-spektrum"), 300, 100)).has_value(); },
                          kAnalysisSeconds);
    ASSERT_TRUE(strip) << "no spectrum window on the screen";
    // Logarithmic from 20 Hz to 22050 Hz: where each tone's column lies.
    const std::vector<double> heights = CurveHeights(spectrum, *strip);
    const double width = double(heights.size());
    auto columnOf = [&](double f) { return int(std::log10(f / 20.0) / std::log10(22050.0 / 20.0) * width); };
    auto peakNear = [&](double f) {
        double best = 0;
        for (int x = columnOf(f) - 3; x <= columnOf(f) + 3; ++x) best = std::max(best, heights[std::size_t(x)]);
        return best;
    };
    // −8 dB on a scale of −100 … 0 dB: 92 % of the strip.
    EXPECT_GT(peakNear(440.0), 0.88);
    EXPECT_GT(peakNear(3000.0), 0.88);
    for (double f : {100.0, 1000.0, 1500.0, 8000.0}) EXPECT_LT(peakNear(f), 0.5) << f << " Hz";

    // The read-out follows the mouse with the button held (the status bar of the window).
    const int y = (strip->top + strip->bottom) / 2;
    Xdo("mousemove " + std::to_string(strip->left + 1 + columnOf(440.0)) + " " + std::to_string(y) + " mousedown 1");
    Wait(300);
    Screenshot("4a-ablesung-440");
    Xdo("mousemove " + std::to_string(strip->left + 1 + columnOf(3000.0)) + " " + std::to_string(y));
    Wait(300);
    Xdo("mouseup 1");
    Screenshot("4b-ablesung-3000");

    // Back to the audio window (its tab left of the spectrum's), a selection of its
    // middle, Analyse → Spektrogramm…, OK.
    Xdo("mousemove " + std::to_string(strip->left + 25) + " " + std::to_string(strip->top - 36) + " click 1");
    const Screen wave = WaveViewShot("5-audio");
    Xdo("mousemove " + std::to_string(wave.width / 3) + " " + std::to_string(y) + " mousedown 1");
    for (int x = wave.width / 3; x < wave.width * 2 / 3; x += 20) Xdo("mousemove " + std::to_string(x) + " " + std::to_string(y));
    Xdo("mouseup 1");
    Screenshot("6-markiert");
    ASSERT_NO_FATAL_FAILURE(testcommon::PressInMenu("alt+y", "s"));
    ASSERT_TRUE(DialogShows("Spektrogramm")) << "no spectrogram dialog";
    Screenshot("7-spektrogramm-dialog");
    Xdo("key Return");
    std::optional<Box> picture;
    Screen spectrogram;
    testcommon::PollUntil(
        [&] {
            spectrogram = Screenshot("8-spektrogramm");
            // The pictures' frame: wider than the spectrum's strips, with the legend below.
            picture = FindFrame(spectrogram, 300, 150);
            if (picture && !spectrogram.Is(picture->left + 1, picture->top + 1, 120, 150, 180) &&
                spectrogram.Is(picture->left + 5, picture->top + 5, 255, 255, 255))
                picture.reset();  // still the spectrum's white strip
            return picture.has_value();
        },
        kAnalysisSeconds);
    ASSERT_TRUE(picture) << "no colour-map window on the screen";
    // Rows from 20 Hz (bottom) to 22050 Hz (top): a band at each tone, dark between.
    const int top = picture->top + 1, bottom = picture->bottom;
    const int x = (picture->left + picture->right) / 2;
    const std::vector<int> column = PaletteIndices(spectrogram, x, top, bottom);
    auto rowOf = [&](double f) { return int((1.0 - (f - 20.0) / (22050.0 - 20.0)) * double(bottom - top)); };
    auto brightestNear = [&](double f) {
        int best = 0;
        for (int r = std::max(rowOf(f) - 3, 0); r <= std::min(rowOf(f) + 3, int(column.size()) - 1); ++r)
            best = std::max(best, column[std::size_t(r)]);
        return best;
    };
    EXPECT_GT(brightestNear(440.0), 150);
    EXPECT_GT(brightestNear(3000.0), 150);
    EXPECT_LT(brightestNear(1700.0), 60);
    EXPECT_LT(brightestNear(12000.0), 60);

    // Analyse → Wavelet-Analyse… on the same selection: rows from 100 Hz to 22050 Hz,
    // spaced logarithmically.
    Xdo("mousemove " + std::to_string(strip->left + 25) + " " + std::to_string(strip->top - 36) + " click 1");
    WaveViewShot("8a-audio");
    ASSERT_NO_FATAL_FAILURE(testcommon::PressInMenu("alt+y", "w"));
    ASSERT_TRUE(DialogShows("Wavelet-Transformation")) << "no wavelet dialog";
    Screenshot("9-wavelet-dialog");
    Xdo("key Return");
    std::optional<Box> rows;
    Screen wavelet;
    testcommon::PollUntil([&] { return (rows = FindFrame(wavelet = Screenshot("10-wavelet"), 300, 150)).has_value(); },
                          kAnalysisSeconds);
    ASSERT_TRUE(rows) << "no wavelet window on the screen";
    const std::vector<int> waveletColumn =
        PaletteIndices(wavelet, (rows->left + rows->right) / 2, rows->top + 1, rows->bottom);
    auto logRowOf = [&](double f) {
        return int((1.0 - std::log(f / 100.0) / std::log(22050.0 / 100.0)) * double(rows->bottom - rows->top - 1));
    };
    auto waveletNear = [&](double f) {
        int best = 0;
        for (int r = std::max(logRowOf(f) - 4, 0); r <= std::min(logRowOf(f) + 4, int(waveletColumn.size()) - 1); ++r)
            best = std::max(best, waveletColumn[std::size_t(r)]);
        return best;
    };
    // The Hamming window's side lobes (about −45 dB here) tint the rows between the tones.
    EXPECT_GT(waveletNear(440.0), 210);
    EXPECT_GT(waveletNear(3000.0), 210);
    EXPECT_LT(waveletNear(1100.0), 160);
    EXPECT_LT(waveletNear(10000.0), 160);
}

}  // namespace
}  // namespace spectralprogramtest
