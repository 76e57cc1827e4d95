// The editor program on a display, used as a new user would use it: open a WAV, drag
// a selection with the mouse, cut, click elsewhere and paste, undo twice, redo once,
// save under a new name, open that file again and check its samples; save a file whose
// name is no UTF-8 under the name proposed; answer the note on an encoding the writers
// lack in each of its ways. The mouse and the keys are real X events (xdotool); a
// screenshot of each step is kept under the build folder (view-acceptance/).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <sndfile.h>

#include "common/engine/Devices.h"
#include "platform/win/Registry.h"
#include "platform/win/System.h"
#include "tests/common/EditorProgram.h"
#include "tests/common/ProgramWindows.h"
#include "tests/common/RootScreenshot.h"
#include "tests/common/WaveViewOnScreen.h"
#include "tests/common/Shell.h"
#include "tests/common/WavFiles.h"

namespace {

using testcommon::BuildPath;


// The X window whose name is exactly `name` (mapped or not: a window's name changes with
// its document), waiting for it.
std::string WaitForWindow(const std::string& name) {
    std::string id;
    testcommon::PollUntil([&] {
        const std::vector<std::string> ids = testcommon::SearchWindows("--name '^" + name + "$'");
        return !(id = ids.empty() ? std::string() : ids.front()).empty();
    });
    return id;
}

using Picture = testcommon::ScreenPicture;
using testcommon::DisplayPlace;

// Saves the screen as build-view/view-acceptance/<name>.png and reads it back.
Picture Shot(const std::string& name) { return testcommon::ShootRootWindow(BuildPath("view-acceptance"), name); }

// Pictures until one shows the wave view laid out and painted; the last is kept as `name`.
std::optional<DisplayPlace> WaitForDisplay(const std::string& name) {
    std::optional<DisplayPlace> display;
    testcommon::PollUntil([&] {
        display = testcommon::FindWaveDisplay(Shot(name));
        return display && display->Width() > 200;
    });
    return display;
}

// The picture of a step, taken once the display shows its effect (every step changes the
// wave, the selection or the cursor); after the deadline the picture as it is, since the
// saved file is what the test checks.
Picture ShotOfStep(const std::string& name, const Picture& before, const DisplayPlace& d) {
    Picture now;
    testcommon::PollUntil([&] {
        now = Shot(name);
        if (now.width != before.width || now.height != before.height) return true;
        for (int y = d.top; y < d.bottom; ++y)
            for (int x = d.left; x < d.right; ++x)
                if (!now.Is(x, y, before.At(x, y)[0], before.At(x, y)[1], before.At(x, y)[2])) return true;
        return false;
    });
    return now;
}

void Xdo(const std::string& args) { EXPECT_EQ(testcommon::RunCommand("xdotool " + args), 0) << args; }

// Clicks into the file dialog's name field and replaces its text by `name`. The
// dialogs' layout is 330 × 216 dialog units; the name field's middle is at (162, 164).
void TypeFileName(const std::string& window, const std::string& name) {
    const std::string geometry = testcommon::CommandOutput("xdotool getwindowgeometry --shell " + window);
    auto value = [&](const std::string& key) {
        const std::size_t at = geometry.find(key + "=");
        return at == std::string::npos ? 0 : std::atoi(geometry.c_str() + at + key.size() + 1);
    };
    const int x = value("X") + value("WIDTH") * 162 / 330, y = value("Y") + value("HEIGHT") * 164 / 216;
    Xdo("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    Xdo("key --clearmodifiers ctrl+a");
    Xdo("type --delay 20 '" + name + "'");
}

// A ramp: frame i holds i − kFrames / 2 as a 16-bit sample, so every frame is unique
// and a cut shows as the one place where the step is not 1.
constexpr int kFrames = 24000;
constexpr int kRate = 8000;

bool WriteRamp(const std::string& path) {
    std::vector<std::int16_t> samples(kFrames);
    for (int i = 0; i < kFrames; ++i) samples[std::size_t(i)] = std::int16_t(i - kFrames / 2);
    return testcommon::WriteWav(path, samples, kRate, 1);
}

std::vector<int> ReadSamples(const std::string& path, int* rate) {
    SF_INFO info{};
    const std::vector<std::int16_t> samples = testcommon::ReadWav16(path, &info);
    *rate = info.samplerate;
    return std::vector<int>(samples.begin(), samples.end());
}

class ProgramTest : public testcommon::EditorProgramTest {
protected:
    ProgramTest() : EditorProgramTest("acceptance", {"xdotool"}) {}
};

// The steps of the user, from the opened file to its second opening. The program takes
// the mouse and the keys in the order they were sent and edits before it takes the next;
// a step waits only where a window or a menu has to open first.
void UseTheEditor(const std::string& original, const std::string& saved) {
    const std::string window = WaitForWindow("Sonavelle Ferrow Edition - rampe.wav");
    if (window.empty()) Shot("0-nicht-geoeffnet");
    ASSERT_FALSE(window.empty()) << "the editor did not open the file; windows: "
                                 << testcommon::CommandOutput("xwininfo -root -tree | grep '\"' | head -20");
    const std::optional<DisplayPlace> display = WaitForDisplay("1-geoeffnet");
    ASSERT_TRUE(display) << "no wave view on the screen";
    ASSERT_GT(display->Width(), 200);
    Picture step = Shot("1-geoeffnet");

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
    step = ShotOfStep("2-markiert", step, *display);

    Xdo("key --clearmodifiers ctrl+x");
    step = ShotOfStep("3-ausgeschnitten", step, *display);

    // Click at 70 % to put the cursor there, and paste.
    Xdo("mousemove " + at(xOf(0.70)));
    Xdo("click 1");
    Xdo("key --clearmodifiers ctrl+v");
    step = ShotOfStep("4-eingefuegt", step, *display);

    Xdo("key --clearmodifiers ctrl+z");
    step = ShotOfStep("5-rueckgaengig-1", step, *display);
    Xdo("key --clearmodifiers ctrl+z");
    step = ShotOfStep("6-rueckgaengig-2", step, *display);
    Xdo("key --clearmodifiers ctrl+y");
    step = ShotOfStep("7-wiederhergestellt", step, *display);

    // Datei > Speichern unter…, the new name typed into the name field.
    ASSERT_NO_FATAL_FAILURE(testcommon::PressInMenu("alt+d", "u", {}, [] { Shot("8-menue-datei"); }));
    const std::string dialog = testcommon::WaitForVisibleWindow("Speichern unter");
    Shot("9-speichern-unter");
    ASSERT_FALSE(dialog.empty()) << "no save dialog";
    // It opens in the folder of the file; the new name goes into its name field.
    TypeFileName(dialog, std::filesystem::path(saved).filename().string());
    Shot("10-name-getippt");
    Xdo("key Return");
    const bool savedTitle = !WaitForWindow("Sonavelle Ferrow Edition - rampe-geschnitten.wav").empty();
    Shot("11-gespeichert");
    ASSERT_TRUE(savedTitle) << "not saved";

    // Datei > Schließen, then Datei > Öffnen… with the saved file.
    ASSERT_NO_FATAL_FAILURE(testcommon::PressInMenu("alt+d", "c"));
    ASSERT_FALSE(WaitForWindow("Sonavelle Ferrow Edition").empty()) << "the window did not close";
    Xdo("key --clearmodifiers ctrl+o");
    const std::string open = testcommon::WaitForVisibleWindow("Öffnen");
    Shot("12-oeffnen");
    ASSERT_FALSE(open.empty()) << "no open dialog";
    // Typed at once, as a user does: the name field has the focus.
    Xdo("type --delay 20 '" + std::filesystem::path(saved).filename().string() + "'");
    Xdo("key Return");
    const bool reopened = !WaitForWindow("Sonavelle Ferrow Edition - rampe-geschnitten.wav").empty();
    WaitForDisplay("13-wieder-geoeffnet");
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

// The window of the editor whose name begins with `prefix` (a name that is no UTF-8
// shows with U+FFFD, which the search pattern is not given), waiting for it.
std::string WaitForWindowStarting(const std::string& prefix) {
    std::string id;
    testcommon::PollUntil([&] {
        const std::vector<std::string> ids = testcommon::SearchWindows("--onlyvisible --name '^" + prefix + "'");
        return !(id = ids.empty() ? std::string() : ids.front()).empty();
    });
    return id;
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Opened from the command line, Datei › Speichern unter…, Speichern with the name the
// dialog proposes: the replace question comes and the file itself is written; no second
// file under the name as it shows ("lone\xef\xbf\xbd.wav") appears beside it.
TEST_F(ProgramTest, SaveAsUnderTheProposedNameOfANameThatIsNoUtf8ReplacesThatFile) {
    const std::string original = folder + "/lone\xff.wav";
    ASSERT_TRUE(WriteRamp(original));
    std::filesystem::last_write_time(original, std::filesystem::last_write_time(original) - std::chrono::hours(1));
    const auto before = std::filesystem::last_write_time(original);
    testcommon::EditorProcess editor({original});
    ASSERT_FALSE(WaitForWindowStarting("Sonavelle Ferrow Edition - lone").empty()) << "not opened";
    ASSERT_NO_FATAL_FAILURE(testcommon::PressInMenu("alt+d", "u"));
    ASSERT_FALSE(testcommon::WaitForVisibleWindow("Speichern unter").empty()) << "no save dialog";
    Shot("lone-1-speichern-unter");
    Xdo("key Return");
    // The replace question (Ja is its default button).
    const bool asked = !testcommon::WaitForVisibleWindow("Sonavelle Ferrow Edition").empty();
    Shot("lone-2-ersetzen");
    ASSERT_TRUE(asked) << "no replace question";
    Xdo("key Return");
    EXPECT_TRUE(testcommon::PollUntil([&] { return std::filesystem::last_write_time(original) != before; }))
        << "the file was not written";
    EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"lone\xff.wav"});
}

// The note before a save writes an A-law file as 16-bit PCM: OK writes, Abbrechen (Escape)
// and the title bar's close button write nothing.
TEST_F(ProgramTest, TheEncodingNoteWritesOnlyOnOk) {
    testcommon::WindowManagerProgram windowManager;
    if (!windowManager.Start()) GTEST_SKIP() << "openbox is not installed";
    struct Case {
        const char* answer;  // the key that ends the note
        bool written;
    };
    const Case cases[] = {{"alt+F4", false}, {"Escape", false}, {"Return", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const std::string path = folder + "/alaw.wav";
        std::vector<std::int16_t> ramp(kFrames);
        for (int i = 0; i < kFrames; ++i) ramp[std::size_t(i)] = std::int16_t((i % 200 - 100) * 64);
        ASSERT_TRUE(testcommon::WriteWav(path, ramp, kRate, 1, SF_FORMAT_WAV | SF_FORMAT_ALAW));
        std::ifstream in(path, std::ios::binary);
        const std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Each editor its own temporary folder: the one ended before with a change left
        // its journal there, which the next start would offer to recover.
        const std::string home = getenv("TMPDIR"), temp = folder + "/lauf-" + c.answer;
        std::filesystem::create_directories(temp);
        setenv("TMPDIR", temp.c_str(), 1);
        testcommon::EditorProcess editor({path});
        setenv("TMPDIR", home.c_str(), 1);
        const std::string window = WaitForWindow("Sonavelle Ferrow Edition - alaw.wav");
        ASSERT_FALSE(window.empty()) << "not opened";
        ASSERT_TRUE(WaitForDisplay(std::string("alaw-") + c.answer + "-1"));
        // Markieren › Alles, Löschen, Datei › Speichern ("s" marks it first, before
        // Stapelverarbeitung).
        Xdo("key --clearmodifiers ctrl+a");
        Xdo("key Delete");
        ASSERT_NO_FATAL_FAILURE(testcommon::PressInMenu("alt+d", "s"));
        Xdo("key Return");
        const std::string note = testcommon::WaitForVisibleWindow("Sonavelle Ferrow Edition");
        Shot(std::string("alaw-") + c.answer + "-2-hinweis");
        ASSERT_FALSE(note.empty()) << "no note";
        Xdo("key " + std::string(c.answer));
        EXPECT_TRUE(testcommon::PollUntil([] { return testcommon::VisibleWindow("Sonavelle Ferrow Edition").empty(); }))
            << "the note stays";
        if (c.written) {
            EXPECT_TRUE(testcommon::PollUntil([&] {
                SF_INFO info{};
                SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
                if (f) sf_close(f);
                return f && (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 && info.frames == 0;
            })) << "not saved as 16-bit PCM";
        } else {
            // The editor still holds its change, unsaved: a save now would write; nothing did.
            ASSERT_FALSE(WaitForWindow("Sonavelle Ferrow Edition - alaw.wav").empty());
            std::ifstream again(path, std::ios::binary);
            EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()) == original)
                << "the file was written";
        }
    }
}

}  // namespace
