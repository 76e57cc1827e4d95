// The editor program on a display, used as a new user would use it: open a WAV, drag
// a selection with the mouse, cut, click elsewhere and paste, undo twice, redo once,
// save under a new name, open that file again and check its samples. The mouse and
// the keys are real X events (xdotool); a screenshot of each step is kept under the
// build folder (view-acceptance/).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sndfile.h>

#include "common/engine/Devices.h"
#include "platform/win/Registry.h"
#include "platform/win/System.h"
#include "tests/common/EditorProgram.h"
#include "tests/common/RootScreenshot.h"

namespace {

using testcommon::BuildPath;

std::string Capture(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

int Shell(const std::string& command) { return std::system((command + " </dev/null").c_str()); }

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The X window whose name is exactly `name`, waiting up to `seconds`.
std::string WaitForWindow(const std::string& name, int seconds = 30) {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
         std::chrono::steady_clock::now() < end; Pause(100)) {
        std::string ids = Capture("xdotool search --name '^" + name + "$' 2>/dev/null");
        if (!ids.empty()) return ids.substr(0, ids.find('\n'));
    }
    return {};
}

using Picture = testcommon::ScreenPicture;

// Saves the screen as build-view/view-acceptance/<name>.png and reads it back.
Picture Shot(const std::string& name) { return testcommon::ShootRootWindow(BuildPath("view-acceptance"), name); }

// Where the waveform display is on the screen, found by the view's light blue strips:
// the left strip (x 0 … 20 of the view) runs the whole height, the bottom strip (4
// pixels) runs under the display from x 55 to the right edge.
struct DisplayPlace {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
};

std::optional<DisplayPlace> FindDisplay(const Picture& p) {
    constexpr int r = 232, g = 238, b = 255;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            if (!p.Is(x, y, r, g, b) || p.Is(x - 1, y, r, g, b) || p.Is(x, y - 1, r, g, b)) continue;
            int bottom = y;
            while (p.Is(x, bottom, r, g, b)) ++bottom;
            if (bottom - y < 150 || !p.Is(x + 19, y + 10, r, g, b)) continue;
            const int strip = bottom - 2;
            int right = x + 60;
            if (!p.Is(right, strip, r, g, b)) continue;
            while (p.Is(right, strip, r, g, b)) ++right;
            return DisplayPlace{x + 55, y + 35, right, bottom - 4};
        }
    return std::nullopt;
}

void Xdo(const std::string& args) { EXPECT_EQ(Shell("xdotool " + args), 0) << args; }

// Clicks into the file dialog's name field and replaces its text by `name`. The
// dialogs' layout is 330 × 216 dialog units; the name field's middle is at (162, 164).
void TypeFileName(const std::string& window, const std::string& name) {
    const std::string geometry = Capture("xdotool getwindowgeometry --shell " + window);
    auto value = [&](const std::string& key) {
        const std::size_t at = geometry.find(key + "=");
        return at == std::string::npos ? 0 : std::atoi(geometry.c_str() + at + key.size() + 1);
    };
    const int x = value("X") + value("WIDTH") * 162 / 330, y = value("Y") + value("HEIGHT") * 164 / 216;
    Xdo("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    Pause(300);
    Xdo("key --clearmodifiers ctrl+a");
    Xdo("type --delay 20 '" + name + "'");
    Pause(300);
}

// A ramp: frame i holds i − kFrames / 2 as a 16-bit sample, so every frame is unique
// and a cut shows as the one place where the step is not 1.
constexpr int kFrames = 24000;
constexpr int kRate = 8000;

bool WriteRamp(const std::string& path) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    std::vector<short> samples(kFrames);
    for (int i = 0; i < kFrames; ++i) samples[std::size_t(i)] = short(i - kFrames / 2);
    const bool ok = sf_write_short(f, samples.data(), kFrames) == kFrames;
    sf_close(f);
    return ok;
}

std::vector<int> ReadSamples(const std::string& path, int* rate) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return {};
    std::vector<short> samples(std::size_t(info.frames * info.channels));
    sf_read_short(f, samples.data(), sf_count_t(samples.size()));
    sf_close(f);
    *rate = info.samplerate;
    return std::vector<int>(samples.begin(), samples.end());
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
        if (Shell("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";
        unsetenv("XDG_RUNTIME_DIR");
        RegResetForTesting();
        ASSERT_NO_FATAL_FAILURE(testcommon::SetUpMachineHive());
        testcommon::SetProfileInt("General", "EnableStartupDialog", 0);
        // The editor never runs without a playback driver, made through the registry.
        CComPtr<IUnknown> driver;
        ASSERT_NE(driver.CoCreateInstance(CLSID_NullOutputDriver), REGDB_E_CLASSNOTREG);
        folder = std::string(getenv("TMPDIR")) + "/acceptance";
        std::filesystem::create_directories(folder);
    }
    std::string folder;
};

// The steps of the user, from the opened file to its second opening.
void UseTheEditor(const std::string& original, const std::string& saved) {
    const std::string window = WaitForWindow("Sonavelle Ferrow Edition - rampe.wav");
    if (window.empty()) Shot("0-nicht-geoeffnet");
    ASSERT_FALSE(window.empty()) << "the editor did not open the file; windows: "
                                 << Capture("xwininfo -root -tree | grep '\"' | head -20");
    Pause(1500);
    const Picture opened = Shot("1-geoeffnet");
    const std::optional<DisplayPlace> display = FindDisplay(opened);
    ASSERT_TRUE(display) << "no wave view on the screen";
    ASSERT_GT(display->Width(), 200);

    // The wave's frames across the display's width (one pixel of inset at the left).
    const int area = display->Width() - 1;
    auto xOf = [&](double fraction) { return display->left + 1 + int(fraction * area); };
    const int y = (display->top + display->bottom) / 2;
    auto at = [&](int x) { return std::to_string(x) + " " + std::to_string(y); };

    // Select from 25 % to 40 % by dragging.
    const int x0 = xOf(0.25), x1 = xOf(0.40);
    Xdo("mousemove " + at(x0));
    Xdo("mousedown 1");
    for (int x = x0; x < x1; x += 10) Xdo("mousemove " + at(x));
    Xdo("mousemove " + at(x1));
    Xdo("mouseup 1");
    Pause(500);
    Shot("2-markiert");

    Xdo("key --clearmodifiers ctrl+x");
    Pause(800);
    Shot("3-ausgeschnitten");

    // Click at 70 % to put the cursor there, and paste.
    Xdo("mousemove " + at(xOf(0.70)));
    Xdo("click 1");
    Pause(500);
    Xdo("key --clearmodifiers ctrl+v");
    Pause(800);
    Shot("4-eingefuegt");

    Xdo("key --clearmodifiers ctrl+z");
    Pause(800);
    Shot("5-rueckgaengig-1");
    Xdo("key --clearmodifiers ctrl+z");
    Pause(800);
    Shot("6-rueckgaengig-2");
    Xdo("key --clearmodifiers ctrl+y");
    Pause(800);
    Shot("7-wiederhergestellt");

    // Datei > Speichern unter…, the new name typed into the name field.
    Xdo("key --clearmodifiers alt+d");
    Pause(500);
    Shot("8-menue-datei");
    Xdo("key u");
    const std::string dialog = WaitForWindow("Speichern unter", 10);
    Pause(800);
    Shot("9-speichern-unter");
    ASSERT_FALSE(dialog.empty()) << "no save dialog";
    // It opens in the folder of the file; the new name goes into its name field.
    TypeFileName(dialog, std::filesystem::path(saved).filename().string());
    Shot("10-name-getippt");
    Xdo("key Return");
    const bool savedTitle = !WaitForWindow("Sonavelle Ferrow Edition - rampe-geschnitten.wav", 20).empty();
    Pause(500);
    Shot("11-gespeichert");
    ASSERT_TRUE(savedTitle) << "not saved";

    // Datei > Schließen, then Datei > Öffnen… with the saved file.
    Xdo("key --clearmodifiers alt+d");
    Pause(300);
    Xdo("key c");
    ASSERT_FALSE(WaitForWindow("Sonavelle Ferrow Edition", 10).empty()) << "the window did not close";
    Pause(500);
    Xdo("key --clearmodifiers ctrl+o");
    const std::string open = WaitForWindow("Öffnen", 10);
    Pause(800);
    Shot("12-oeffnen");
    ASSERT_FALSE(open.empty()) << "no open dialog";
    TypeFileName(open, std::filesystem::path(saved).filename().string());
    Xdo("key Return");
    const bool reopened = !WaitForWindow("Sonavelle Ferrow Edition - rampe-geschnitten.wav", 20).empty();
    Pause(1500);
    Shot("13-wieder-geoeffnet");
    ASSERT_TRUE(reopened) << "not opened again";
}

TEST_F(ProgramTest, CutPasteUndoRedoSaveAndReopen) {
    const std::string original = folder + "/rampe.wav";
    const std::string saved = folder + "/rampe-geschnitten.wav";
    ASSERT_TRUE(WriteRamp(original));

    {
        testcommon::EditorProcess editor({original});
        UseTheEditor(original, saved);
    }
    if (HasFatalFailure()) return;

    // The original less the range the mouse selected: one break in the ramp, where the
    // mouse went down, as long as the mouse went (a few pixels either way).
    int rate = 0;
    const std::vector<int> samples = ReadSamples(saved, &rate);
    EXPECT_EQ(rate, kRate);
    ASSERT_GT(samples.size(), 1000u);
    ASSERT_LT(samples.size(), std::size_t(kFrames));
    const int removed = kFrames - int(samples.size());
    int breaks = 0, at = -1;
    for (std::size_t i = 1; i < samples.size(); ++i)
        if (samples[i] - samples[i - 1] != 1) {
            ++breaks;
            at = int(i);
        }
    ASSERT_EQ(breaks, 1);
    EXPECT_EQ(samples.front(), -kFrames / 2);
    EXPECT_EQ(samples.back(), kFrames / 2 - 1);
    EXPECT_EQ(samples[std::size_t(at)] - samples[std::size_t(at - 1)], removed + 1);
    EXPECT_NEAR(at, 0.25 * kFrames, 0.01 * kFrames);
    EXPECT_NEAR(removed, 0.15 * kFrames, 0.01 * kFrames);
}

}  // namespace
