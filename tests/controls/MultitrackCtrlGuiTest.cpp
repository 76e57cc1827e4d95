// The multitrack display and its track header on screen (Xvfb), laid out as the
// multitrack view lays them out: the picture shows the clips in their track's colour
// with their waveforms and the header's rows beside the lanes; the mouse (as wx events)
// drags a clip as one undoable step, and a right click reaches the host as code 103;
// files dragged in from another program (X drag and drop) reach the host where they fell.
// Screenshots are left in the build folder.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <wx/dnd.h>
#include <wx/image.h>
#include <wx/window.h>

#include "common/engine/Engine.h"
#include "common/engine/Mixer.h"
#include "platform/controls/MultitrackCtrlControl.h"
#include "platform/controls/TrackHeaderCtrl.h"
#include "platform/controls/wx/ControlViews.h"
#include "platform/ui/BaseDialog.h"
#include "platform/ui/UiHost.h"
#include "platform/ui/wx/WxHost.h"
#include "platform/ui/wx/WxSupport.h"
#include "WaveFixtures.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/ScreenshotSupport.h"
#include "tests/common/Shell.h"
#include "tests/common/WxTestSupport.h"

namespace multitrack_gui_test {
namespace {

::testing::Environment* const gEnvironment = testcommon::AddWxTestEnvironment("multitrack_ctrl_gui_tests", [] {
    AfxEnableControlContainer();  // the multitrack controls come with the standard controls
    SonorithRegisterStaticClasses();
});

constexpr int kWidth = 1000, kHeight = 360, kHeader = 200, kRuler = 30;
constexpr int kHues[] = {0, 160};

class SessionHost : public CWnd {
public:
    SessionHost() {
        AddEventSink(100, 1, [this](const ControlEvent& e) {
            codes.push_back(e.Long(0));
            if (e.Long(0) == MIXER_EVENT_STORE_UNDO) {
                CComBSTR text;
                CComQIPtr<IMixer>(e.Unknown(1))->GetEditDescription(&text);
                steps.push_back(BstrToUtf8(text));
            }
        });
        AddEventSink(100, 3, [this](const ControlEvent& e) { dropped.push_back(e.String(0)); });
    }
    bool Make(IMixer* mixer) {
        WindowCreate p;
        p.kind = WindowKind::Frame;
        p.text = "Mehrspur";
        p.rect = MakeRect(0, 0, kWidth, kHeight);
        if (!GetUiHost().CreateWindowPeer(*this, p)) return false;
        ShowWindow(SW_SHOW);
        displayWnd.SetClassId(CLSID_MultitrackCtrl);
        headerWnd.SetClassId(CLSID_TrackHeaderCtrl);
        if (!displayWnd.Create("", WS_CHILD | WS_VISIBLE, MakeRect(kHeader, kRuler, kWidth - kHeader, kHeight - kRuler), this, 100))
            return false;
        if (!headerWnd.Create("", WS_CHILD | WS_VISIBLE, MakeRect(0, 0, kHeader, kHeight), this, 101)) return false;
        display = CComQIPtr<IMultitrackCtrl>(displayWnd.GetControlUnknown());
        header = CComQIPtr<ITrackHeaderCtrl>(headerWnd.GetControlUnknown());
        if (!display || !header) return false;
        display->SetMixer(mixer);
        header->SetMultitrackCtrl(display);
        return true;
    }
    std::vector<LONG> codes;
    std::vector<std::string> steps, dropped;
    CAXControl displayWnd, headerWnd;
    CComQIPtr<IMultitrackCtrl> display;
    CComQIPtr<ITrackHeaderCtrl> header;
};

void SetText(IUnknown* object, REFGUID key, const std::string& text) {
    std::u16string wide = win::Utf8ToUtf16Replacing(text);
    wide.push_back(u'\0');
    CComQIPtr<IKeyedValues>(object)->SetValue(key, wide.data(), ULONG(wide.size() * 2));
}

class MultitrackGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(mixer.CoCreateInstance(CLSID_Mixer), S_OK);
        SetText(mixer, kNameKey, "Master");
        for (int i = 0; i < 2; ++i) {
            CComPtr<ITrack> track;
            ASSERT_EQ(track.CoCreateInstance(CLSID_Track), S_OK);
            track->SetTrackType(TRACKTYPE_Audio);
            const std::int16_t hue = std::int16_t(kHues[i]);
            CComQIPtr<IKeyedValues>(track)->SetValue(kColourKey, &hue, sizeof hue);
            SetText(track, kNameKey, i == 0 ? "Gesang" : "Gitarre");
            mixer->InsertTrack(-1, track);
            tracks.push_back(track);
        }
        // Two seconds of tone, silence and clicks on track 0 and, overlapping by half a
        // second, on track 1 twice (a crossfade).
        clip = Insert(0, 22050, "Aufnahme 1");
        Insert(1, 44100, "Aufnahme 2");
        Insert(1, 44100 * 5 / 2, "Aufnahme 3");
        const std::vector<unsigned char> curve = mtdisplay::CurveBytes(mtdisplay::Curve{true, 1, {{0, 1.0f}, {88200, 1.6f}}});
        CComQIPtr<IKeyedValues>(tracks[0])->SetValue(kVolumeCurveKey, curve.data(), ULONG(curve.size()));
        ASSERT_TRUE(host.Make(mixer));
        host.display->SetViewStart(0);
        host.display->SetViewEnd(6 * 44100);
        ASSERT_TRUE(testcommon::PumpUntil([&] { return Display()->IsShownOnScreen() && Header()->IsShownOnScreen(); }));
    }
    void TearDown() override {
        wxWindow* window = WxWindowOf(&host);
        host.DestroyWindow();
        EXPECT_TRUE(testcommon::PumpUntilDestroyed(window));
    }
    LONGLONG Insert(int track, LONGLONG at, const char* name) {
        CComPtr<IWaveSource> source;
        EXPECT_EQ(source.CoCreateInstance(CLSID_FileWaveSource), S_OK);
        source->SetFormat(44100, 2, 32);
        source->Prepare();
        source->SetData(wavetest::MakeTestWave(44100, 2 * 44100));
        SetText(source, kNameKey, name);
        LONGLONG key = 0;
        tracks[std::size_t(track)]->InsertClip(at, source, &key);
        return key;
    }
    wxWindow* Display() { return WxWindowOf(&host.displayWnd); }
    wxWindow* Header() { return WxWindowOf(&host.headerWnd); }
    MultitrackControl& Object() { return *static_cast<MultitrackControl*>(static_cast<IMultitrackCtrl*>(host.display.p)); }
    wxImage Shot(const std::string& name, wxWindow* window) {
        return testcommon::ShootFromScreen(window, std::string(SONAVELLE_BUILD_DIR) + "/" + name);
    }
    void Mouse(wxWindow* w, wxEventType type, int x, int y, bool leftDown) {
        wxMouseEvent e(type);
        e.SetPosition(wxPoint(x, y));
        e.SetEventObject(w);
        e.m_leftDown = leftDown;
        w->GetEventHandler()->ProcessEvent(e);
    }
    static mtdisplay::Rgb At(const wxImage& image, int x, int y) {
        return (mtdisplay::Rgb(image.GetRed(x, y)) << 16) | (image.GetGreen(x, y) << 8) | image.GetBlue(x, y);
    }

    CComPtr<IMixer> mixer;
    std::vector<CComPtr<ITrack>> tracks;
    LONGLONG clip = 0;
    SessionHost host;
};

TEST_F(MultitrackGuiTest, ClipsWaveformsAndHeaderRows) {
    wxImage image = Shot("multitrack-display.png", Display());
    ASSERT_TRUE(image.IsOk());
    Shot("multitrack-session.png", WxWindowOf(&host));
    const mtdisplay::Model& m = Object().Model();
    const mtdisplay::TimeAxis axis = m.Axis();
    // Track 0's clip from 0.5 s: its box in the light shade of the track's colour, its
    // waveform (the tone, in the first 40 %) in the dark one across the middle.
    const int x = axis.PixelOf(22050 + 44100 / 2);
    const int top = m.LaneTop(0), bottom = top + m.LaneHeight(0);
    int box = 0, wave = 0;
    for (int y = top; y < bottom; ++y) {
        box += At(image, x, y) == mtdisplay::HueColour(kHues[0], 140, 200);
        wave += At(image, x, y) == mtdisplay::HueColour(kHues[0], 60, 180);
    }
    EXPECT_GT(box, 4);
    EXPECT_GT(wave, (bottom - top) / 3);
    // In the silence (55 %) only the middle row carries the waveform's colour.
    const int quiet = axis.PixelOf(22050 + 44100 * 11 / 10);
    int flat = 0;
    for (int y = top + mtdisplay::Model::kTitleHeight + 4; y < bottom - 4; ++y)
        flat += At(image, quiet, y) == mtdisplay::HueColour(kHues[0], 60, 180);
    EXPECT_LE(flat, 2);
    // Left of the clip: the lane.
    EXPECT_NE(At(image, axis.PixelOf(10000), (top + bottom) / 2), mtdisplay::HueColour(kHues[0], 140, 200));
    // The header: a row per lane with the track's colour chip, and the master row.
    wxImage rows = Shot("multitrack-header.png", Header());
    ASSERT_TRUE(rows.IsOk());
    for (int t = 0; t < 2; ++t)
        EXPECT_EQ(At(rows, 5, kRuler + m.LaneTop(t) + m.LaneHeight(t) / 2), mtdisplay::HueColour(kHues[t], 140, 200)) << t;
    EXPECT_EQ(At(rows, 5, kHeight - mtdisplay::Model::kFooter / 2), mtdisplay::HueColour(120, 140, 200));
}

TEST_F(MultitrackGuiTest, MouseDragIsOneStepAndRightClickAsksForTheMenu) {
    const mtdisplay::TimeAxis axis = Object().Model().Axis();
    const int x0 = axis.PixelOf(44100), y = Object().Model().LaneTop(0) + 60;
    wxWindow* w = Display();
    Mouse(w, wxEVT_LEFT_DOWN, x0, y, true);
    for (int x = x0 + 10; x <= x0 + 100; x += 10) Mouse(w, wxEVT_MOTION, x, y, true);
    Shot("multitrack-dragging.png", w);
    Mouse(w, wxEVT_LEFT_UP, x0 + 100, y, false);
    EXPECT_EQ(host.steps, std::vector<std::string>{"Clip verschieben"});
    LONGLONG start = 0, end = 0;
    tracks[0]->GetClipStart(clip, &start, &end);
    EXPECT_EQ(start, 22050 + axis.FrameAt(x0 + 100) - axis.FrameAt(x0));
    Shot("multitrack-dragged.png", w);
    host.codes.clear();
    Mouse(w, wxEVT_RIGHT_UP, x0 + 100, y, false);
    EXPECT_EQ(host.codes, std::vector<LONG>{MULTITRACK_CODE_CONTEXT_MENU});
    // Files from the desktop reach the host once each.
    auto* drop = dynamic_cast<wxFileDropTarget*>(w->GetDropTarget());
    ASSERT_TRUE(drop);
    wxArrayString names;
    names.Add("/tmp/eins.wav");
    names.Add("/tmp/zwei.wav");
    drop->OnDropFiles(axis.PixelOf(44100 * 4), Object().Model().LaneTop(1) + 10, names);
    EXPECT_EQ(host.dropped, (std::vector<std::string>{"/tmp/eins.wav", "/tmp/zwei.wav"}));
}

// Handles events until `done` holds or `ms` have passed.
bool PumpFor(const std::function<bool()>& done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        PumpEvents(20);
        testcommon::SyncWithDisplay();
    }
    return true;
}

int Xdotool(const std::string& args) { return testcommon::RunCommand("xdotool " + args); }

// Files dragged from another program's window onto a lane through the X drag and drop
// protocol (the pointer driven by xdotool): the display takes the files' paths, once
// each and spelled as on disk, and puts the cursor and the selected track where they fell.
TEST_F(MultitrackGuiTest, FilesDraggedFromAnotherProgramLandWhereDropped) {
    if (Xdotool("version") != 0) GTEST_SKIP() << "xdotool is not installed";
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("drag-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::vector<std::string> files = {(folder / "Schlagzeug 2 (ä).wav").string(), (folder / "bass.wav").string()};
    for (const std::string& f : files) std::ofstream(f) << "RIFF";
    auto told = [&](const char* name) { return fs::exists(folder / name); };

    const wxRect window = Display()->GetScreenRect();
    const int sourceX = window.GetRight() + 60, sourceY = window.y + 40;
    std::vector<std::string> args = {FILE_DRAG_SOURCE, folder.string(), std::to_string(sourceX), std::to_string(sourceY)};
    args.insert(args.end(), files.begin(), files.end());
    testcommon::ChildProgram source(args);
    ASSERT_TRUE(testcommon::PumpUntil([&] { return told("shown"); }, 60)) << "the drag source did not show";

    // Press on the source, then move over lane 1 until the display takes the files.
    const mtdisplay::Model& m = Object().Model();
    const int x = m.Axis().PixelOf(44100 * 4), y = m.LaneTop(1) + 20;
    ASSERT_EQ(Xdotool("mousemove " + std::to_string(sourceX + 60) + " " + std::to_string(sourceY + 60) + " mousedown 1"), 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int step = 0; !told("accepted") && std::chrono::steady_clock::now() < end; ++step) {
        Xdotool("mousemove " + std::to_string(window.x + x + step % 2) + " " + std::to_string(window.y + y));
        PumpFor([&] { return told("accepted"); }, 200);
    }
    Xdotool("mouseup 1");
    ASSERT_TRUE(told("accepted")) << "the display never took the files";
    ASSERT_TRUE(testcommon::PumpUntil([&] { return host.dropped.size() >= files.size() && told("done"); }, 60));
    EXPECT_EQ(host.dropped, files);
    LONGLONG cursor = -1;
    LONG track = -1;
    host.display->GetCursor(&cursor);
    host.display->GetSelectedTrack(&track);
    EXPECT_EQ(track, 1);
    EXPECT_TRUE(cursor == m.Axis().FrameAt(x) || cursor == m.Axis().FrameAt(x + 1)) << cursor;
    Shot("multitrack-dropped.png", WxWindowOf(&host));
    int status = -1;
    ASSERT_TRUE(testcommon::PumpUntil([&] { return source.Exited(status); }, 60));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream result(folder / "done");
    int effect = -1;
    result >> effect;
    EXPECT_EQ(effect, int(wxDragCopy));
    fs::remove_all(folder);
}

}  // namespace
}  // namespace multitrack_gui_test
