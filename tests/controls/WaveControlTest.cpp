// The three controls as hosts use them, without a display: created by class id in a
// host window, called through their interfaces, events arriving in the host's sink
// map with 64-bit values whole; playback through an output driver; drag and drop;
// markers; the time ruler following the display through the link.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "common/engine/Anchors.h"
#include "common/engine/Devices.h"
#include "common/engine/Engine.h"
#include "common/engine/Wave.h"
#include "platform/controls/LevelRulerControl.h"
#include "platform/controls/TimeRulerControl.h"
#include "platform/controls/WaveDisplayControl.h"
#include "platform/ui/BaseDialog.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/UserPrompt.h"
#include "platform/win/Registry.h"
#include "sonorith/devices/Clock.h"
#include "sonorith/devices/Drivers.h"
#include "WaveFixtures.h"

namespace {

using sonorith::devices::CreateOutputDriver;
using sonorith::devices::DriverKind;
using sonorith::devices::ManualClock;
using wavedisplay::FrameRange;

struct Fired {
    DISPID dispid;
    std::vector<LONGLONG> positions;  // 64-bit pairs read back
};

class Host : public CWnd {
public:
    Host() {
        for (DISPID d : {1, 2, 3, 4, 5, 7}) {
            AddEventSink(1027, d, [this, d](const ControlEvent& e) {
                Fired f{d, {}};
                for (std::size_t i = 0; i + 1 < e.args.size(); i += 2) f.positions.push_back(e.LongLong(i));
                events.push_back(f);
            });
        }
        AddEventSink(1027, 6, [this](const ControlEvent& e) {
            dropped = e.Unknown(1);
            droppedMask = e.Long(4);
            dropMode = e.Long(5);
            events.push_back(Fired{6, {}});
        });
    }
    std::vector<Fired> Take() { return std::exchange(events, {}); }
    std::vector<Fired> events;
    CComPtr<IUnknown> dropped;
    LONG droppedMask = 0, dropMode = 0;
};

class WaveControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegResetForTesting();
        SetUiHost(&ui);
        SetUserPrompt(&prompt);
        SonorithRegisterStaticClasses();
        RegisterWaveControls();
        ASSERT_TRUE(ui.CreateWindowPeer(host, WindowCreate{}));
        display.SetClassId(CLSID_WaveDisplayCtrl);
        // 1001 × 201: 1000 columns from x = 1.
        ASSERT_TRUE(display.Create("", WS_CHILD | WS_VISIBLE, RECT{0, 0, 1001, 201}, &host, 1027));
        ctrl = CComQIPtr<IWaveDisplayCtrl>(display.GetControlUnknown());
        ASSERT_TRUE(ctrl);
        wave = wavetest::MakeTestWave(44100, 10000);
        ASSERT_EQ(ctrl->SetWave(wave), S_OK);
        host.Take();
    }
    void TearDown() override {
        ctrl.Release();
        display.DestroyWindow();
        host.DestroyWindow();
        SetUserPrompt(nullptr);
        SetUiHost(nullptr);
    }
    void Mouse(UINT message, int x, int y, WPARAM flags = 0) { display.SendMessage(message, flags, MAKELPARAM(x, y)); }
    // A ruler over the display that shows `anchors`.
    TimeRulerControl* LinkedRuler(CAXControl& ruler, IAnchorList* anchors) {
        if (!ruler.Create("", WS_CHILD | WS_VISIBLE, RECT{1, 0, 1001, 35}, &host, 0)) return nullptr;
        CComQIPtr<ITimeRulerCtrl> tr(ruler.GetControlUnknown());
        tr->SetDisplayLink(CComQIPtr<IWaveDisplayLink>(ctrl));
        tr->SetAnchors(anchors);
        return static_cast<TimeRulerControl*>(static_cast<ITimeRulerCtrl*>(tr.p));
    }
    WaveDisplayControl& Object() { return *static_cast<WaveDisplayControl*>(static_cast<IWaveDisplayCtrl*>(ctrl.p)); }

    HeadlessUiHost ui;
    ScriptedPrompt prompt;
    Host host;
    CAXControl display;
    CComQIPtr<IWaveDisplayCtrl> ctrl;
    CComPtr<IEditableWave> wave;
};

TEST_F(WaveControlTest, HostCallsAndTheirEvents) {
    LONGLONG v = -1;
    ctrl->GetLength(&v);
    EXPECT_EQ(v, 10000);
    ctrl->GetViewEnd(&v);
    EXPECT_EQ(v, 10000);
    // Hosts set the start first, then the end: each change is reported, nothing is
    // recorded as the user's (no SelectionChanging).
    ctrl->SetSelectionStart(2000);
    ctrl->SetSelectionEnd(3000);
    auto ev = host.Take();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].dispid, 1);
    EXPECT_EQ(ev[0].positions, (std::vector<LONGLONG>{2000, 2000}));
    EXPECT_EQ(ev[1].positions, (std::vector<LONGLONG>{2000, 3000}));
    // Setting the visible range fires ViewChanging (the old) then ViewChanged (the new).
    ctrl->SetViewStart(1000);
    ev = host.Take();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].dispid, 4);
    EXPECT_EQ(ev[0].positions, (std::vector<LONGLONG>{0, 10000}));
    EXPECT_EQ(ev[1].dispid, 3);
    EXPECT_EQ(ev[1].positions, (std::vector<LONGLONG>{1000, 10000}));
    // Unchanged values fire nothing.
    ctrl->SetViewStart(1000);
    ctrl->SetSelectionEnd(3000);
    EXPECT_TRUE(host.Take().empty());
    // Zoom steps go through the same events; the restoration page's names work too.
    ctrl->ZoomIn();
    ev = host.Take();
    ASSERT_EQ(ev.size(), 2u);
    ctrl->GetVisibleStart(&v);
    EXPECT_EQ(v, ev[1].positions[0]);
    ctrl->SetCursor(777);
    ctrl->GetCursor(&v);
    EXPECT_EQ(v, 777);
    VARIANT_BOOL b = 0;
    ctrl->SetZoomMode(1);
    ctrl->GetZoomMode(&b);
    EXPECT_EQ(b, VARIANT_TRUE);
    ctrl->SetScrubMode(1);
    ctrl->GetScrubMode(&b);
    EXPECT_EQ(b, VARIANT_TRUE);
    ctrl->GetZoomMode(&b);
    EXPECT_EQ(b, VARIANT_FALSE);  // the modes exclude each other
    ctrl->SetVerticalZoom(0);
    LONG z = 0;
    ctrl->GetVerticalZoom(&z);
    EXPECT_EQ(z, 1);
    EXPECT_EQ(ctrl->PlaybackScrollMode(4), E_INVALIDARG);
}

TEST_F(WaveControlTest, MouseSelectionReachesTheSinkMap) {
    ctrl->SetSelectionStart(100);
    ctrl->SetSelectionEnd(200);
    host.Take();
    Mouse(WM_LBUTTONDOWN, 101, 100, MK_LBUTTON);
    Mouse(WM_MOUSEMOVE, 201, 100, MK_LBUTTON);
    Mouse(WM_MOUSEMOVE, 301, 100, MK_LBUTTON);
    Mouse(WM_LBUTTONUP, 301, 100);
    const auto ev = host.Take();
    // One SelectionChanging with the replaced range, one SelectionChanged at the end.
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].dispid, 2);
    EXPECT_EQ(ev[0].positions, (std::vector<LONGLONG>{100, 200}));
    EXPECT_EQ(ev[1].dispid, 1);
    EXPECT_EQ(ev[1].positions, (std::vector<LONGLONG>{1000, 3000}));
    LONGLONG s = 0, e = 0;
    ctrl->GetSelectionStart(&s);
    ctrl->GetSelectionEnd(&e);
    EXPECT_EQ(s, 1000);
    EXPECT_EQ(e, 3000);
    // Right button: the host's context menu.
    Mouse(WM_RBUTTONUP, 50, 50);
    ASSERT_EQ(host.Take().size(), 1u);
    // Ctrl + wheel zooms (ViewChanging, ViewChanged); Esc with nothing going on is not used.
    display.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, WHEEL_DELTA), 0);
    EXPECT_EQ(host.Take().size(), 2u);
    EXPECT_EQ(display.SendMessage(WM_KEYDOWN, VK_ESCAPE, 0), 0);
}

TEST_F(WaveControlTest, SixtyFourBitPositionsTravelWhole) {
    // A wave past 2^32 frames, made without samples (silence pieces).
    CComPtr<IEditableWave> big = wavetest::MakeSilentWave(44100, 2, (LONGLONG(1) << 32) + 500000);
    ASSERT_EQ(ctrl->SetWave(big), S_OK);
    host.Take();
    const LONGLONG start = (LONGLONG(1) << 32) + 12345, end = start + 0x7FFFFFF0LL % 400000;
    ctrl->SetSelectionStart(start);
    ctrl->SetSelectionEnd(end);
    const auto ev = host.Take();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[1].positions, (std::vector<LONGLONG>{start, end}));
}

TEST_F(WaveControlTest, EditsAreNoticedWithoutTheHost) {
    LONGLONG v = 0;
    // Another owner of the wave removes half of it; the display sees it on its next look.
    wave->BeginEdit(0, nullptr);
    wave->Remove(5000, 10000);
    wave->EndEdit();
    ctrl->GetLength(&v);
    EXPECT_EQ(v, 5000);
    ctrl->GetViewEnd(&v);
    EXPECT_EQ(v, 5000);
    wavedisplay::Pixels px;
    Object().Render(px, nullptr);
    EXPECT_EQ(px.width, 1001);
}

// Both devices run on a clock of the test's own and every step of playback is looked at,
// however loaded the machine is: on the real clock a busy machine let the whole range play
// out before the test had its first look. A stand-in device first, then the engine's.
TEST_F(WaveControlTest, PlayingMovesTheCursorUntilTheEnd) {
    auto clock = std::make_shared<ManualClock>();
    CComPtr<IAudioOutputDriver> driver = wavetest::MakeClockedDriver(clock);
    ctrl->SetOutputDriver(driver);
    ctrl->SetSelectionStart(1000);
    ctrl->SetSelectionEnd(1000 + 44100 / 5);  // 0.2 s
    wavetest::PlayAndWatch(ctrl, driver, *clock);
}

TEST_F(WaveControlTest, PlayingToTheNullDevice) {
    auto clock = std::make_shared<ManualClock>();
    CComPtr<IAudioOutputDriver> driver = CreateOutputDriver(DriverKind::Null, clock);
    ASSERT_TRUE(driver);
    ASSERT_EQ(driver->SetLatency(100), S_OK);  // holds more than a step
    ctrl->SetOutputDriver(driver);
    CComPtr<IEditableWave> longer = wavetest::MakeTestWave(44100, 44100);
    ctrl->SetWave(longer);
    ctrl->SetSelectionStart(4410);
    ctrl->SetSelectionEnd(4410 + 11025);  // 0.25 s
    ASSERT_NO_FATAL_FAILURE(wavetest::PlayAndWatch(ctrl, driver, *clock));
    // Stop in the middle: the cursor goes back, playing ends at once, although the player
    // waits for the device, which takes nothing more while the clock stands.
    ctrl->SetCursor(4410);
    ctrl->PlayFromCursor(1);
    ASSERT_EQ(ctrl->Play(0, 0), S_OK);
    LONGLONG heard = 4410, c = -1;
    ASSERT_NO_FATAL_FAILURE(wavetest::PlayStep(driver, *clock, heard, 44100));
    VARIANT_BOOL p = VARIANT_FALSE;
    ctrl->IsPlaying(&p);
    EXPECT_EQ(p, VARIANT_TRUE);
    ctrl->GetCursor(&c);
    EXPECT_EQ(c, heard);
    ctrl->Stop();
    ctrl->IsPlaying(&p);
    EXPECT_EQ(p, VARIANT_FALSE);
    ctrl->GetCursor(&c);
    EXPECT_EQ(c, 4410);
    // Pause keeps the position.
    ASSERT_EQ(ctrl->Play(0, 1), S_OK);
    heard = 4410;
    ASSERT_NO_FATAL_FAILURE(wavetest::PlayStep(driver, *clock, heard, 44100));
    ctrl->Pause();
    ctrl->IsPlaying(&p);
    EXPECT_EQ(p, VARIANT_FALSE);
    ctrl->GetCursor(&c);
    EXPECT_EQ(c, heard);
}

TEST_F(WaveControlTest, ScrubbingPlaysWhileTheMouseIsHeld) {
    CComPtr<IAudioOutputDriver> driver = wavetest::MakeClockedDriver();
    ctrl->SetOutputDriver(driver);
    ctrl->SetScrubMode(1);
    host.Take();
    Mouse(WM_LBUTTONDOWN, 101, 100);
    Mouse(WM_MOUSEMOVE, 301, 100);
    // The grains are written by the player's thread, whenever it gets its turn.
    EXPECT_TRUE(wavetest::WaitFor([&] {
        LONGLONG written = 0;
        driver->GetStreamPosition(&written);
        return written > 0;
    }));
    VARIANT_BOOL sounding = VARIANT_FALSE;
    driver->IsPlaying(&sounding);
    EXPECT_NE(sounding, VARIANT_FALSE);
    Mouse(WM_LBUTTONUP, 401, 100);
    // The cursor stays where scrubbing ended; the selection was not touched.
    LONGLONG c = 0, s = -1, e = -1;
    ctrl->GetCursor(&c);
    ctrl->GetSelectionStart(&s);
    ctrl->GetSelectionEnd(&e);
    EXPECT_EQ(c, 4000);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(e, 0);
    VARIANT_BOOL playing = VARIANT_TRUE;
    ctrl->IsPlaying(&playing);
    EXPECT_EQ(playing, VARIANT_FALSE);
    EXPECT_TRUE(host.Take().empty());
}

TEST_F(WaveControlTest, PlayWithoutDriverOrWaveFailsCleanly) {
    EXPECT_EQ(ctrl->Play(0, 0), E_UNEXPECTED);
    VARIANT_BOOL p = VARIANT_TRUE;
    ctrl->IsPlaying(&p);
    EXPECT_EQ(p, VARIANT_FALSE);
    ctrl->SetWave(nullptr);
    EXPECT_EQ(ctrl->Play(1, 0), S_FALSE);
    LONGLONG v = -1;
    ctrl->GetLength(&v);
    EXPECT_EQ(v, 0);
    // A wave-less display draws and takes the mouse without harm.
    Mouse(WM_LBUTTONDOWN, 10, 10);
    Mouse(WM_LBUTTONUP, 20, 10);
    wavedisplay::Pixels px;
    Object().Render(px, nullptr);
    EXPECT_EQ(px.height, 201);
}

TEST_F(WaveControlTest, DraggedAudioDropsAsAnObject) {
    ctrl->SetSelectionStart(1000);
    ctrl->SetSelectionEnd(3000);
    ctrl->SetChannelMask(1);
    host.Take();
    Mouse(WM_LBUTTONDOWN, 201, 100);
    Mouse(WM_MOUSEMOVE, 240, 100);
    ASSERT_TRUE(Object().DraggingOut());
    LONG mask = 0;
    CComPtr<IUnknown> payload = Object().DragPayload(&mask);
    ASSERT_TRUE(payload);
    EXPECT_EQ(mask, 1);
    EXPECT_EQ(wavetest::LengthOf(payload), 2000);
    // Through the process-wide hand-over, as the window layer's drag data does.
    const std::uint64_t token = WaveDisplayControl::OfferDrag(payload, mask);
    Object().EndDragOut();
    LONG took = 0;
    CComPtr<IUnknown> arrived = WaveDisplayControl::TakeDrag(token, &took);
    EXPECT_TRUE(arrived.IsEqualObject(payload));
    EXPECT_FALSE(WaveDisplayControl::TakeDrag(token, nullptr));  // once only
    Object().DropAudio(arrived, took, 501, true);
    EXPECT_TRUE(host.dropped.IsEqualObject(payload));
    EXPECT_EQ(host.droppedMask, 1);
    EXPECT_EQ(host.dropMode, 3);
    LONGLONG c = 0;
    ctrl->GetCursor(&c);
    EXPECT_EQ(c, 5000);
    // With drag and drop off, a press in the selection starts a new selection.
    ctrl->EnableDragAndDrop(0);
    Mouse(WM_LBUTTONDOWN, 201, 100);
    Mouse(WM_MOUSEMOVE, 240, 100);
    EXPECT_FALSE(Object().DraggingOut());
    Mouse(WM_LBUTTONUP, 240, 100);
}

TEST_F(WaveControlTest, DraggingAMarkerFiresAnchorsChanged) {
    CComQIPtr<IAnchorList> anchors(wave);
    CComPtr<IBaseAnchor> marker;
    ASSERT_EQ(marker.CoCreateInstance(CLSID_Marker, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    marker->SetPosition(2000);
    anchors->Add(marker, nullptr);
    host.Take();
    Mouse(WM_LBUTTONDOWN, 201, 5);
    Mouse(WM_MOUSEMOVE, 401, 5);
    Mouse(WM_LBUTTONUP, 401, 5);
    LONGLONG p = 0;
    marker->GetPosition(&p);
    EXPECT_EQ(p, 4000);
    const auto ev = host.Take();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].dispid, 7);
    // A click on the flag without moving changes nothing and fires nothing.
    Mouse(WM_LBUTTONDOWN, 405, 5);
    Mouse(WM_LBUTTONUP, 405, 5);
    EXPECT_TRUE(host.Take().empty());
}

// Ten markers on every column and a region over most of them: the display and the ruler
// draw one flag a column, the first the list holds there, which a click still grabs.
TEST_F(WaveControlTest, ManyMarkersShowOneFlagAColumn) {
    CComQIPtr<IAnchorList> anchors(wave);
    for (LONGLONG at = 0; at < 10000; ++at) {
        CComPtr<IBaseAnchor> marker;
        ASSERT_EQ(marker.CoCreateInstance(CLSID_Marker, nullptr, CLSCTX_INPROC_SERVER), S_OK);
        marker->SetPosition(9999 - at);  // later in the list, earlier in time
        marker->SetName(CComBSTR("M" + std::to_string(9999 - at)));
        anchors->Add(marker, nullptr);
    }
    CComPtr<IBaseAnchor> region;
    ASSERT_EQ(region.CoCreateInstance(CLSID_RegionMarker, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    region->SetPosition(500);
    CComQIPtr<IRegion>(region)->SetLength(8500);
    anchors->Add(region, nullptr);

    CAXControl ruler(CLSID_TimeRulerCtrl);
    TimeRulerControl* object = LinkedRuler(ruler, anchors);
    ASSERT_TRUE(object);
    struct Case {
        FrameRange view;
        std::size_t markers;  // one a column, each the last of its column's frames
    };
    for (const Case& c : {Case{{0, 10000}, 1000}, Case{{2000, 4000}, 1000}, Case{{9500, 10000}, 500}}) {
        SCOPED_TRACE(c.view.start);
        ctrl->SetViewStart(c.view.start);
        ctrl->SetViewEnd(c.view.end);
        ctrl->SetViewStart(c.view.start);
        const auto marks = object->Draw(7).anchors;
        const auto markers = std::count_if(marks.begin(), marks.end(), [](const auto& m) { return !m.region; });
        EXPECT_EQ(std::size_t(markers), c.markers);
        EXPECT_EQ(marks.size() - std::size_t(markers), c.view.start < 9000 ? 1u : 0u);
        const wavedisplay::TimeAxis axis(c.view, 1000);
        for (const auto& m : marks)
            if (!m.region) EXPECT_EQ(m.name, "M" + std::to_string(axis.ColumnStart(axis.PixelOf(m.position) + 1) - 1));

        wavedisplay::Pixels px;
        std::vector<wavedisplay::TextItem> texts;
        Object().Render(px, &texts);
        // The names a column can show, and those of markers just before the view.
        EXPECT_LE(texts.size(), c.markers + 1 + wavedisplay::WaveDisplayModel::kNameReach);
    }
    // A click on a column's flag takes the marker the list holds first there.
    ctrl->SetViewStart(0);
    ctrl->SetViewEnd(10000);
    host.Take();
    Mouse(WM_LBUTTONDOWN, 201, 5);
    Mouse(WM_MOUSEMOVE, 401, 5);
    Mouse(WM_LBUTTONUP, 401, 5);
    EXPECT_EQ(Object().Model().Anchors().size(), 1001u);
    LONGLONG moved = -1, pos = 0;
    for (anchors->GetHeadPosition(&pos); pos != 0; anchors->GetNext(&pos)) {
        CComPtr<IBaseAnchor> a;
        anchors->GetAt(pos, &a);
        CComBSTR name;
        a->GetName(&name);
        if (BstrToUtf8(name) == "M2009") a->GetPosition(&moved);
    }
    EXPECT_EQ(moved, 4009);
    ruler.DestroyWindow();
}

// The display and the ruler keep the marks they read between pictures and take from
// the wave only what changed: each change of the list shows in the next picture of
// both, a whole other state of the list (an undo) too.
TEST_F(WaveControlTest, MarksFollowEachChangeOfTheList) {
    CComQIPtr<IAnchorList> anchors(wave);
    std::vector<LONGLONG> keys;
    for (const char* name : {"A", "B", "C"}) {
        CComPtr<IBaseAnchor> marker;
        ASSERT_EQ(marker.CoCreateInstance(CLSID_Marker, nullptr, CLSCTX_INPROC_SERVER), S_OK);
        marker->SetPosition(1000 * LONGLONG(keys.size() + 1));
        marker->SetName(CComBSTR(name));
        keys.push_back(0);
        anchors->Add(marker, &keys.back());
    }
    CAXControl ruler(CLSID_TimeRulerCtrl);
    TimeRulerControl* object = LinkedRuler(ruler, anchors);
    ASSERT_TRUE(object);
    using Shown = std::vector<std::pair<std::string, LONGLONG>>;
    auto shown = [&](const std::vector<wavedisplay::AnchorMark>& marks) {
        Shown s;
        for (const auto& m : marks) s.emplace_back(m.name, m.position);
        std::stable_sort(s.begin(), s.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        return s;
    };
    auto check = [&](const Shown& expected) {
        EXPECT_EQ(shown(object->Draw(7).anchors), expected);
        wavedisplay::Pixels px;
        Object().Render(px, nullptr);
        EXPECT_EQ(shown(Object().Model().Anchors()), expected);
    };
    check({{"A", 1000}, {"B", 2000}, {"C", 3000}});
    auto at = [&](LONGLONG key) {
        CComPtr<IBaseAnchor> a;
        anchors->GetAt(key, &a);
        return a;
    };
    at(keys[1])->SetName(CComBSTR("Bee"));
    check({{"A", 1000}, {"Bee", 2000}, {"C", 3000}});
    at(keys[2])->SetPosition(500);
    anchors->RemoveAt(keys[0]);
    CComPtr<IBaseAnchor> d;
    d.CoCreateInstance(CLSID_Marker, nullptr, CLSCTX_INPROC_SERVER);
    d->SetPosition(4000);
    d->SetName(CComBSTR("D"));
    anchors->Add(d, nullptr);
    check({{"C", 500}, {"Bee", 2000}, {"D", 4000}});
    // Another state put in place, as an undo does: same audio, other anchors.
    CComPtr<IEditableWave> other;
    ASSERT_EQ(other.CoCreateInstance(CLSID_EditableWave, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    LONGLONG length = 0;
    CComQIPtr<IWaveData>(wave)->GetLength(&length);
    ASSERT_EQ(CComQIPtr<IEditableWave>(wave)->CopyTo(other, 0, length), S_OK);
    CComPtr<IBaseAnchor> x;
    x.CoCreateInstance(CLSID_Marker, nullptr, CLSCTX_INPROC_SERVER);
    x->SetPosition(1500);
    x->SetName(CComBSTR("X"));
    CComQIPtr<IAnchorList>(other)->Add(x, nullptr);
    ASSERT_EQ(other->TransferTo(wave), S_OK);
    check({{"X", 1500}});
    object->SetAnchors(nullptr);
    EXPECT_TRUE(object->Draw(7).anchors.empty());
    ruler.DestroyWindow();
}

TEST_F(WaveControlTest, TimeRulerFollowsTheDisplay) {
    CAXControl ruler(CLSID_TimeRulerCtrl);
    ASSERT_TRUE(ruler.Create("", WS_CHILD | WS_VISIBLE, RECT{1, 0, 1001, 35}, &host, 0));
    CComQIPtr<ITimeRulerCtrl> tr(ruler.GetControlUnknown());
    CComQIPtr<IWaveDisplayLink> link(ctrl);
    ASSERT_TRUE(tr && link);
    tr->SetSampleRate(44100);
    tr->SetTimeFormat(4);
    EXPECT_EQ(tr->SetTimeFormat(9), E_INVALIDARG);
    tr->SetDisplayLink(link);
    ctrl->SetViewStart(2000);
    ctrl->SetViewEnd(4000);
    LONGLONG a = 0, b = 0;
    tr->GetViewStart(&a);
    tr->GetViewEnd(&b);
    EXPECT_EQ(a, 2000);
    EXPECT_EQ(b, 4000);
    auto* object = static_cast<TimeRulerControl*>(static_cast<ITimeRulerCtrl*>(tr.p));
    const auto picture = object->Draw(7);
    ASSERT_FALSE(picture.scale.ticks.empty());
    EXPECT_GE(picture.scale.ticks.front().frame, 2000);
    // Markers come from the anchor list it is given.
    CComQIPtr<IAnchorList> anchors(wave);
    CComPtr<IBaseAnchor> marker;
    marker.CoCreateInstance(CLSID_Marker, nullptr, CLSCTX_INPROC_SERVER);
    marker->SetPosition(3000);
    anchors->Add(marker, nullptr);
    tr->SetAnchors(anchors);
    EXPECT_EQ(object->Draw(7).anchors.size(), 1u);
    tr->SetAnchors(nullptr);
    EXPECT_TRUE(object->Draw(7).anchors.empty());
    // Unlinked, it shows what the host sets.
    tr->SetDisplayLink(nullptr);
    tr->SetViewStart(0);
    tr->SetViewEnd(100);
    tr->GetViewEnd(&b);
    EXPECT_EQ(b, 100);
    ruler.DestroyWindow();
}

TEST_F(WaveControlTest, LevelRulerKeepsWhatHostsSet) {
    CAXControl ruler(CLSID_LevelRulerCtrl);
    ASSERT_TRUE(ruler.Create("", WS_CHILD | WS_VISIBLE, RECT{20, 0, 57, 400}, &host, 0));
    CComQIPtr<ILevelRulerCtrl> lr(ruler.GetControlUnknown());
    ASSERT_TRUE(lr);
    lr->SetTopMargin(37);
    lr->SetBottomMargin(7);
    lr->SetMinimum(-50);
    lr->SetMaximum(50);
    lr->SetChannelCount(2);
    lr->SetScaleSetting(8);
    lr->SetDecibelScale(VARIANT_TRUE);
    CComBSTR caption(u"Intensität (dB)");
    lr->SetCaption(caption);
    LONG a = 0, b = 0;
    lr->GetMinimum(&a);
    lr->GetMaximum(&b);
    EXPECT_EQ(a, -50);
    EXPECT_EQ(b, 50);
    auto* object = static_cast<LevelRulerControl*>(static_cast<ILevelRulerCtrl*>(lr.p));
    EXPECT_EQ(object->Caption(), "Intensität (dB)");
    const auto scales = object->Scales(14, 7);
    ASSERT_EQ(scales.size(), 2u);
    EXPECT_EQ(scales[0].start, 37);
    ruler.DestroyWindow();
}

}  // namespace
