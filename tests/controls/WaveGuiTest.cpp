// The display and rulers on screen (Xvfb), laid out as the wave view lays them out:
// the picture of a generated wave (tone, silence, clicks) has the expected shape in
// its pixel columns, a mouse drag selects and reaches the host's sink map, and
// playing moves the cursor until the end. Screenshots are left in the build folder.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/window.h>

#include "common/engine/Engine.h"
#include "platform/controls/LevelRulerControl.h"
#include "platform/controls/TimeRulerControl.h"
#include "platform/controls/WaveDisplayControl.h"
#include "platform/controls/wx/ControlViews.h"
#include "platform/controls/wx/WaveDisplayViews.h"
#include "platform/ui/BaseDialog.h"
#include "platform/ui/UiHost.h"
#include "platform/ui/wx/WxHost.h"
#include "platform/ui/wx/WxSupport.h"
#include "sonorith/devices/Clock.h"
#include "sonorith/devices/Drivers.h"
#include "WaveFixtures.h"
#include "tests/common/ScreenshotSupport.h"
#include "tests/common/WxTestSupport.h"

namespace {

::testing::Environment* const gEnvironment = testcommon::AddWxTestEnvironment("waveform_gui_tests", [] {
    AfxEnableControlContainer();  // the display and rulers come with the standard controls
    SonorithRegisterStaticClasses();
});

constexpr int kWidth = 960, kHeight = 430;  // the wave view's client size
constexpr LONGLONG kFrames = 441000;          // 10 s

// The wave view's arrangement of the three controls (display 1027 at 55, 35).
class WaveViewHost : public CWnd {
public:
    WaveViewHost() {
        for (DISPID d : {1, 2, 3, 4}) {
            AddEventSink(1027, d, [this, d](const ControlEvent& e) {
                events.push_back({d, e.LongLong(0), e.LongLong(2)});
            });
        }
    }
    bool Make() {
        WindowCreate p;
        p.kind = WindowKind::Frame;
        p.text = "Wellenform";
        p.rect = MakeRect(0, 0, kWidth, kHeight);
        if (!GetUiHost().CreateWindowPeer(*this, p)) return false;
        ShowWindow(SW_SHOW);
        const int cx = kWidth, cy = kHeight;
        displayWnd.SetClassId(CLSID_WaveDisplayCtrl);
        timeWnd.SetClassId(CLSID_TimeRulerCtrl);
        levelWnd.SetClassId(CLSID_LevelRulerCtrl);
        if (!displayWnd.Create("", WS_CHILD | WS_VISIBLE, MakeRect(55, 35, cx - 55, cy - 39), this, 1027)) return false;
        if (!timeWnd.Create("", WS_CHILD | WS_VISIBLE, MakeRect(56, 0, cx - 56, 35), this, 0)) return false;
        if (!levelWnd.Create("", WS_CHILD | WS_VISIBLE, MakeRect(20, 0, 37, cy), this, 0)) return false;
        display = CComQIPtr<IWaveDisplayCtrl>(displayWnd.GetControlUnknown());
        time = CComQIPtr<ITimeRulerCtrl>(timeWnd.GetControlUnknown());
        level = CComQIPtr<ILevelRulerCtrl>(levelWnd.GetControlUnknown());
        if (!display || !time || !level) return false;
        // As the wave view sets them up.
        time->SetBackColor(0xFFEEE8);
        time->SetForeColor(0xB49678);
        time->SetOption(0);
        time->SetDisplayLink(CComQIPtr<IWaveDisplayLink>(display));
        level->SetTopMargin(37);
        level->SetRightMargin(2);
        level->SetBottomMargin(7);
        level->SetMinimum(-100);
        level->SetMaximum(100);
        level->SetScaleSetting(8);
        level->SetBackColor(0xFFEEE8);
        level->SetForeColor(0xB49678);
        level->SetLabelMode(0);
        level->SetDecibelScale(VARIANT_TRUE);
        return true;
    }
    void Show(IEditableWave* wave) {
        display->SetWave(wave);
        time->SetAnchors(CComQIPtr<IAnchorList>(wave));
        time->SetSampleRate(44100);
        time->SetTimeFormat(0);
        level->SetChannelCount(2);
    }
    struct Event {
        DISPID dispid;
        LONGLONG start, end;
    };
    std::vector<Event> events;
    CAXControl displayWnd, timeWnd, levelWnd;
    CComQIPtr<IWaveDisplayCtrl> display;
    CComQIPtr<ITimeRulerCtrl> time;
    CComQIPtr<ILevelRulerCtrl> level;
};

class WaveGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.Make());
        wave = wavetest::MakeTestWave(44100, kFrames);
        host.Show(wave);
        ASSERT_TRUE(testcommon::PumpUntil(
            [&] { return WxWindowOf(&host)->IsShownOnScreen() && DisplayWindow()->IsShownOnScreen(); }));
    }
    void TearDown() override {
        wxWindow* window = WxWindowOf(&host);
        host.DestroyWindow();
        EXPECT_TRUE(testcommon::PumpUntilDestroyed(window));
    }
    // A picture of what the X server shows in the window's rectangle.
    wxImage Shot(const std::string& name, wxWindow* window) {
        return testcommon::ShootFromScreen(window, std::string(SONAVELLE_BUILD_DIR) + "/" + name);
    }
    wxWindow* DisplayWindow() { return WxWindowOf(&host.displayWnd); }
    void Mouse(wxWindow* w, wxEventType type, int x, int y, bool leftDown) {
        wxMouseEvent e(type);
        e.SetPosition(wxPoint(x, y));
        e.SetEventObject(w);
        e.m_leftDown = leftDown;
        w->GetEventHandler()->ProcessEvent(e);
    }

    WaveViewHost host;
    CComPtr<IEditableWave> wave;
};

// The rows of one column that carry the wave's colour (inside strip 0 or 1).
std::vector<int> WaveRows(const wxImage& image, int x, int top, int bottom, wavedisplay::Rgb colour) {
    std::vector<int> rows;
    for (int y = top; y < bottom; ++y) {
        const wavedisplay::Rgb p = (wavedisplay::Rgb(image.GetRed(x, y)) << 16) | (image.GetGreen(x, y) << 8) | image.GetBlue(x, y);
        if (p == colour) rows.push_back(y);
    }
    return rows;
}

TEST_F(WaveGuiTest, PictureHasTheWavesShape) {
    wxImage image = Shot("waveform-display.png", DisplayWindow());
    ASSERT_TRUE(image.IsOk());
    Shot("waveform-view.png", WxWindowOf(&host));
    const wavedisplay::WaveDisplayModel& model =
        static_cast<WaveDisplayControl*>(static_cast<IWaveDisplayCtrl*>(host.display.p))->Model();
    const wavedisplay::StripLayout strips = model.Layout().Strips(2);
    const wavedisplay::TimeAxis axis = model.Axis();
    const wavedisplay::Rgb waveColour = wavedisplay::Palette().wave;
    auto column = [&](double fraction) { return wavedisplay::DisplayLayout::kLeftInset + axis.PixelOf(LONGLONG(fraction * kFrames)); };
    for (int c = 0; c < 2; ++c) {
        const int top = strips.StripTop(c), bottom = strips.StripBottom(c), h = strips.height;
        const float amplitude = c == 0 ? wavetest::kToneAmplitude : wavetest::kToneAmplitude / 2;
        // The tone column spans its amplitude, top to bottom.
        const std::vector<int> tone = WaveRows(image, column(0.2), top, bottom, waveColour);
        ASSERT_FALSE(tone.empty());
        EXPECT_NEAR(tone.front() - top, wavedisplay::AmplitudeRow(amplitude, h, 100), 1) << "channel " << c;
        EXPECT_NEAR(tone.back() - top, wavedisplay::AmplitudeRow(-amplitude, h, 100), 1) << "channel " << c;
        EXPECT_GE(int(tone.size()), tone.back() - tone.front());  // solid, no gaps
        // The silence column is flat: the zero row only.
        const std::vector<int> silence = WaveRows(image, column(0.55), top, bottom, waveColour);
        ASSERT_EQ(silence.size(), 1u) << "channel " << c;
        EXPECT_EQ(silence[0] - top, wavedisplay::AmplitudeRow(0.0f, h, 100));
        // Each click is a spike reaching 0.9 in the column that holds it.
        const LONGLONG every = kFrames / 20;
        const LONGLONG click = LONGLONG(kFrames * wavetest::kSilenceEnd) + every / 2;
        const std::vector<int> spike = WaveRows(image, wavedisplay::DisplayLayout::kLeftInset + axis.PixelOf(click), top, bottom, waveColour);
        ASSERT_FALSE(spike.empty());
        EXPECT_NEAR(spike.front() - top, wavedisplay::AmplitudeRow(wavetest::kClickAmplitude, h, 100), 1);
        // Between clicks it is flat again.
        EXPECT_EQ(WaveRows(image, wavedisplay::DisplayLayout::kLeftInset + axis.PixelOf(click + every / 2), top, bottom, waveColour).size(), 1u);
    }
}

TEST_F(WaveGuiTest, DragSelectsAndTheHostHearsIt) {
    wxWindow* w = DisplayWindow();
    host.events.clear();
    const int y = 150;
    Mouse(w, wxEVT_LEFT_DOWN, 201, y, true);
    for (int x = 221; x <= 401; x += 20) Mouse(w, wxEVT_MOTION, x, y, true);
    Mouse(w, wxEVT_LEFT_UP, 401, y, false);
    EXPECT_TRUE(testcommon::PumpUntil([&] { return host.events.size() >= 2; }));
    LONGLONG s = 0, e = 0;
    host.display->GetSelectionStart(&s);
    host.display->GetSelectionEnd(&e);
    const wavedisplay::TimeAxis axis =
        static_cast<WaveDisplayControl*>(static_cast<IWaveDisplayCtrl*>(host.display.p))->Model().Axis();
    EXPECT_EQ(s, axis.FrameAt(200));
    EXPECT_EQ(e, axis.FrameAt(400));
    ASSERT_EQ(host.events.size(), 2u);
    EXPECT_EQ(host.events[0].dispid, 2);  // SelectionChanging: the empty selection before
    EXPECT_EQ(host.events[1].dispid, 1);  // SelectionChanged: the new one
    EXPECT_EQ(host.events[1].start, s);
    EXPECT_EQ(host.events[1].end, e);
    // The selection is drawn.
    wxImage image = Shot("waveform-selection.png", DisplayWindow());
    ASSERT_TRUE(image.IsOk());
    const wxColour inside(image.GetRed(300, 6), image.GetGreen(300, 6), image.GetBlue(300, 6));  // above the tone
    const wavedisplay::Rgb sel = wavedisplay::Palette().selection;
    EXPECT_EQ(wxColour((sel >> 16) & 0xFF, (sel >> 8) & 0xFF, sel & 0xFF), inside);
    Shot("waveform-view-selection.png", WxWindowOf(&host));
}

// The null device runs on a clock of the test's own, so every step of playback is looked
// at however loaded the machine is: on the real clock a busy machine let the whole second
// play out before the test had its first look.
TEST_F(WaveGuiTest, PlayingMovesTheCursorUntilTheEnd) {
    using namespace sonorith::devices;
    auto clock = std::make_shared<ManualClock>();
    CComPtr<IAudioOutputDriver> driver = CreateOutputDriver(DriverKind::Null, clock);
    ASSERT_TRUE(driver);
    ASSERT_EQ(driver->SetLatency(100), S_OK);  // holds more than a step
    host.display->SetOutputDriver(driver);
    constexpr LONGLONG kStart = 44100;
    host.display->SetSelectionStart(kStart);
    host.display->SetSelectionEnd(kStart + 44100);  // 1 s
    host.display->SetCursor(kStart);
    bool shot = false;
    wavetest::PlayAndWatch(host.display, driver, *clock, [&](LONGLONG heard) {
        if (!shot && heard > kStart + 20000) {
            Shot("waveform-playing.png", WxWindowOf(&host));
            shot = true;
        }
    });
    EXPECT_TRUE(shot);
}

TEST_F(WaveGuiTest, ZoomedInShowsTheSampleLineAndMarkers) {
    CComQIPtr<IAnchorList> anchors(wave);
    for (auto [pos, name] : {std::pair<LONGLONG, const char*>{22050, "Marke 1"}, {22300, "Einsatz"}}) {
        CComPtr<IBaseAnchor> m;
        m.CoCreateInstance(CLSID_Marker, nullptr, CLSCTX_INPROC_SERVER);
        m->SetPosition(pos);
        CComBSTR text(name);
        m->SetName(text);
        anchors->Add(m, nullptr);
    }
    CComPtr<IRegion> region;
    region.CoCreateInstance(CLSID_RegionMarker, nullptr, CLSCTX_INPROC_SERVER);
    region->SetPosition(21900);
    region->SetLength(150);
    CComBSTR rname("Spur1");
    region->SetName(rname);
    anchors->Add(region, nullptr);
    host.display->SetViewStart(21800);
    host.display->SetViewEnd(22400);  // 600 frames: the sample line with dots
    host.display->SetSelectionStart(22100);
    host.display->SetSelectionEnd(22200);
    host.display->SetGridLineCount(4);
    host.level->SetBottomMargin(wavedisplay::DisplayLayout::kScrollBarHeight + 6);
    Shot("waveform-zoomed.png", WxWindowOf(&host));
    host.time->SetTimeFormat(2);
    host.time->SetSamplesPerBeat(22050);
    host.time->SetBeatsPerBar(4);
    host.display->SetViewStart(0);
    host.display->SetViewEnd(kFrames);
    Shot("waveform-bars.png", WxWindowOf(&host));
}

}  // namespace

namespace {

// The spectrum view's two level rulers: a horizontal logarithmic frequency axis and a
// vertical level axis in dB, each with its caption.
TEST_F(WaveGuiTest, SpectrumRulersWithCaptions) {
    CAXControl bottom(CLSID_LevelRulerCtrl), left(CLSID_LevelRulerCtrl);
    ASSERT_TRUE(bottom.Create("", WS_CHILD | WS_VISIBLE, MakeRect(100, 440, 640, 44), &host, 0));
    ASSERT_TRUE(left.Create("", WS_CHILD | WS_VISIBLE, MakeRect(40, 440, 60, 260), &host, 0));
    CComQIPtr<ILevelRulerCtrl> f(bottom.GetControlUnknown()), l(left.GetControlUnknown());
    ASSERT_TRUE(f && l);
    f->SetMaximum(20000);
    f->SetHorizontal(1);
    CComBSTR hz(u"Frequenz (Hz)"), db(u"Intensität (dB)");
    f->SetCaption(hz);
    f->SetLeftMargin(7);
    f->SetRightMargin(22);
    f->SetLabelMode(1);
    f->SetMinimum(20);
    f->SetLogarithmic(VARIANT_TRUE);
    l->SetChannelCount(2);
    l->SetTopMargin(22);
    l->SetBottomMargin(7);
    l->SetMinimum(-120);
    l->SetMaximum(0);
    l->SetCaption(db);
    l->SetScaleSetting(8);
    l->SetLabelMode(1);
    ASSERT_TRUE(testcommon::PumpUntil(
        [&] { return WxWindowOf(&bottom)->IsShownOnScreen() && WxWindowOf(&left)->IsShownOnScreen(); }));
    // The frequency ruler's line runs along its top from the left margin. The rulers lay
    // themselves out again after the margins changed, so the picture is taken until it shows.
    wxColour seen;
    const bool drawn = testcommon::PumpUntil([&] {
        wxImage image = Shot("level-rulers.png", WxWindowOf(&host));
        if (!image.IsOk()) return false;
        const wxPoint at = WxWindowOf(&bottom)->GetPosition() + wxPoint(300, 0);
        seen = wxColour(image.GetRed(at.x, at.y), image.GetGreen(at.x, at.y), image.GetBlue(at.x, at.y));
        return seen == wxColour(0x78, 0x96, 0xB4);
    });
    EXPECT_TRUE(drawn) << "the ruler's line shows " << seen.GetAsString(wxC2S_HTML_SYNTAX).utf8_str();
}

}  // namespace
