// The multitrack display and the track header as a host uses them, over the engine's
// mixer and without a screen: layout, mouse edits as one undoable bracket each (and
// their undo), the editing calls with their undo texts, the codes of event 1, Esc,
// dropped files, and playback ending with code 301.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

#include "common/engine/Engine.h"
#include "common/engine/Mixer.h"
#include "platform/controls/MultitrackCtrlControl.h"
#include "platform/controls/TrackHeaderCtrl.h"
#include "platform/ui/BaseDialog.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/UserPrompt.h"
#include "platform/win/Registry.h"
#include "WaveFixtures.h"

namespace multitrack_control_test {
namespace {

constexpr int kDisplayId = 100, kHeaderId = 101;

struct Event {
    int child = 0;
    DISPID dispid = 0;
    LONG code = 0;
    CComPtr<IUnknown> object;
    std::string path;
    LONGLONG start = 0, end = 0;
};

class Host : public CWnd {
public:
    Host() {
        for (int child : {kDisplayId, kHeaderId})
            for (DISPID d : {1, 2, 3, 4})
                AddEventSink(child, d, [this, child, d](const ControlEvent& e) {
                    Event ev{child, d};
                    if (d == 1) {
                        ev.code = e.Long(0);
                        ev.object = e.Unknown(1);
                        // The step's state, taken as the document does, for undo.
                        if (ev.code == MIXER_EVENT_STORE_UNDO) {
                            CComQIPtr<IMixer> from(ev.object);
                            CComBSTR text;
                            from->GetEditDescription(&text);
                            steps.push_back(BstrToUtf8(text));
                            CComPtr<IMixer> copy;
                            copy.CoCreateInstance(CLSID_Mixer);
                            from->TransferTo(copy);
                            states.push_back(copy);
                        }
                    } else if (d == 2) {
                        ev.start = e.LongLong(0);
                        ev.end = e.LongLong(2);
                    } else if (d == 3) {
                        ev.path = e.String(0);
                    }
                    events.push_back(ev);
                });
    }
    // Events with code `code` on event 1.
    std::vector<Event> Codes(LONG code) const {
        std::vector<Event> out;
        for (const Event& e : events)
            if (e.dispid == 1 && e.code == code) out.push_back(e);
        return out;
    }
    void Clear() {
        events.clear();
        steps.clear();
    }
    std::vector<Event> events;
    std::vector<std::string> steps;
    std::vector<CComPtr<IMixer>> states;
};

CComPtr<IWaveSource> SourceOf(LONGLONG frames, const char* name) {
    CComPtr<IWaveSource> source;
    EXPECT_EQ(source.CoCreateInstance(CLSID_FileWaveSource), S_OK);
    source->SetFormat(44100, 2, 32);
    source->Prepare();
    EXPECT_EQ(source->SetData(wavetest::MakeTestWave(44100, frames)), S_OK);
    std::u16string text = win::Utf8ToUtf16Replacing(name);
    text.push_back(u'\0');
    CComQIPtr<IKeyedValues>(source)->SetValue(kNameKey, text.data(), ULONG(text.size() * 2));
    return source;
}

class MultitrackControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegResetForTesting();
        SetUiHost(&ui);
        SetUserPrompt(&prompt);
        SonorithRegisterStaticClasses();
        RegisterMultitrackControls();
        ASSERT_EQ(mixer.CoCreateInstance(CLSID_Mixer), S_OK);
        // Track 0: A 10000–30000, B 50000–60000; track 1: C 20000–40000, D 35000–45000
        // (a crossfade over 35000–40000).
        for (int i = 0; i < 2; ++i) {
            CComPtr<ITrack> track;
            ASSERT_EQ(track.CoCreateInstance(CLSID_Track), S_OK);
            track->SetTrackType(TRACKTYPE_Audio);
            mixer->InsertTrack(-1, track);
            tracks.push_back(track);
        }
        a = Insert(0, 10000, 20000, "A");
        b = Insert(0, 50000, 10000, "B");
        c = Insert(1, 20000, 20000, "C");
        d = Insert(1, 35000, 10000, "D");
        ASSERT_TRUE(ui.CreateWindowPeer(host, WindowCreate{}));
        display.SetClassId(CLSID_MultitrackCtrl);
        // 1016 × 400: 1000 time columns left of the lanes' scroll bar.
        ASSERT_TRUE(display.Create("", WS_CHILD | WS_VISIBLE, RECT{200, 30, 1216, 430}, &host, kDisplayId));
        ctrl = CComQIPtr<IMultitrackCtrl>(display.GetControlUnknown());
        ASSERT_TRUE(ctrl);
        ASSERT_EQ(ctrl->SetMixer(mixer), S_OK);
        ctrl->SetViewStart(0);
        ctrl->SetViewEnd(100000);
        header.SetClassId(CLSID_TrackHeaderCtrl);
        ASSERT_TRUE(header.Create("", WS_CHILD | WS_VISIBLE, RECT{0, 0, 200, 430}, &host, kHeaderId));
        headerCtrl = CComQIPtr<ITrackHeaderCtrl>(header.GetControlUnknown());
        ASSERT_TRUE(headerCtrl);
        headerCtrl->SetMultitrackCtrl(ctrl);
        host.Clear();
    }
    void TearDown() override {
        if (player) player->Stop();
        headerCtrl.Release();
        ctrl.Release();
        header.DestroyWindow();
        display.DestroyWindow();
        host.DestroyWindow();
        SetUserPrompt(nullptr);
        SetUiHost(nullptr);
    }

    LONGLONG Insert(int track, LONGLONG start, LONGLONG frames, const char* name) {
        LONGLONG key = 0;
        EXPECT_EQ(tracks[std::size_t(track)]->InsertClip(start, SourceOf(frames, name), &key), S_OK);
        return key;
    }
    // A clip of a 32-bit stereo source holding `samples`, read into the display; its key.
    LONGLONG InsertAudio(int track, LONGLONG start, const std::vector<float>& samples) {
        CComPtr<IWaveSource> source;
        EXPECT_EQ(source.CoCreateInstance(CLSID_FileWaveSource), S_OK);
        source->SetFormat(44100, 2, 32);
        source->Prepare();
        EXPECT_EQ(source->SetData(wavetest::WaveOf(samples, 44100, 2)), S_OK);
        LONGLONG key = 0;
        EXPECT_EQ(tracks[std::size_t(track)]->InsertClip(start, source, &key), S_OK);
        Object().Sync();
        return key;
    }
    void Mouse(CAXControl& to, UINT message, int x, int y, WPARAM flags = 0) { to.SendMessage(message, flags, MAKELPARAM(x, y)); }
    void Drag(int x0, int y0, int x1, int y1) {
        Mouse(display, WM_LBUTTONDOWN, x0, y0);
        Mouse(display, WM_MOUSEMOVE, (x0 + x1) / 2, (y0 + y1) / 2, MK_LBUTTON);
        Mouse(display, WM_MOUSEMOVE, x1, y1, MK_LBUTTON);
        Mouse(display, WM_LBUTTONUP, x1, y1);
    }
    struct Place {
        LONGLONG start = -1, end = -1, offset = -1;
        friend bool operator==(const Place&, const Place&) = default;
    };
    Place PlaceOf(int track, LONGLONG key) {
        Place p;
        tracks[std::size_t(track)]->GetClipStart(key, &p.start, &p.end);
        tracks[std::size_t(track)]->GetClipLength(key, &p.offset);
        return p;
    }
    std::vector<LONGLONG> Selected() {
        LONG n = 0;
        ctrl->GetSelectedClipCount(&n);
        std::vector<LONGLONG> keys;
        for (LONG i = 0; i < n; ++i) {
            LONGLONG k = 0;
            ctrl->GetSelectedClip(i, &k);
            keys.push_back(k);
        }
        return keys;
    }
    CComPtr<IUnknown> SourceAt(int track, LONGLONG key) {
        CComPtr<IUnknown> s;
        tracks[std::size_t(track)]->GetClipAt(key, &s);
        return s;
    }
    MultitrackControl& Object() { return *static_cast<MultitrackControl*>(static_cast<IMultitrackCtrl*>(ctrl.p)); }

    HeadlessUiHost ui;
    ScriptedPrompt prompt;
    Host host;
    CAXControl display, header;
    CComQIPtr<IMultitrackCtrl> ctrl;
    CComQIPtr<ITrackHeaderCtrl> headerCtrl;
    CComPtr<IMixer> mixer;
    CComPtr<ISessionPlayer> player;
    std::vector<CComPtr<ITrack>> tracks;
    LONGLONG a = 0, b = 0, c = 0, d = 0;
};

TEST_F(MultitrackControlTest, LayoutLanesAndTheRangeEvent) {
    CComQIPtr<IMultitrackCtrlLayout> layout(ctrl);
    ASSERT_TRUE(layout);
    LONG width = 0, height = 0;
    ASSERT_EQ(layout->GetLayout(0, &width, &height), S_OK);
    EXPECT_EQ(width, MultitrackControl::kDefaultHeaderWidth);
    EXPECT_EQ(height, MultitrackControl::kDefaultRulerHeight);
    layout->SetHeaderWidth(150);
    layout->GetLayout(0, &width, &height);
    EXPECT_EQ(width, 150);
    // Lane heights are the tracks' display values, at least 40.
    const int value = 20;
    CComQIPtr<IKeyedValues>(tracks[1])->SetValue(kDisplayKey, &value, sizeof value);
    Object().Sync();
    LONG top = 0, lane = 0;
    EXPECT_EQ(layout->GetLane(1, &top, &lane), S_OK);
    EXPECT_EQ(top, 80);
    EXPECT_EQ(lane, 40);
    EXPECT_EQ(layout->GetLane(2, &top, &lane), S_FALSE);
    // The visible range travels as 32-bit halves.
    ctrl->SetViewStart(5'000'000'000LL);
    ASSERT_FALSE(host.events.empty());
    const Event& e = host.events.back();
    EXPECT_EQ(e.dispid, 2);
    EXPECT_EQ(e.start, 5'000'000'000LL);
    EXPECT_GT(e.end, e.start);
}

TEST_F(MultitrackControlTest, MouseEditsAreOneUndoStepEach) {
    ctrl->SetSnap(1000);
    struct Case {
        const char* what;
        int x0, x1;
        const char* step;
        Place expected;
    } cases[] = {
        {"move", 200, 253, "Clip verschieben", {15000, 35000, 0}},
        {"trim the start", 101, 151, "Clip trimmen", {15000, 30000, 5000}},
        {"trim the end past the source", 298, 400, nullptr, {10000, 30000, 0}},
    };
    for (const Case& k : cases) {
        host.Clear();
        host.states.clear();
        Drag(k.x0, 40, k.x1, 40);
        EXPECT_EQ(PlaceOf(0, a), k.expected) << k.what;
        if (!k.step) {
            EXPECT_TRUE(host.steps.empty()) << k.what;
            continue;
        }
        EXPECT_EQ(host.steps, std::vector<std::string>{k.step}) << k.what;
        // The step's state is the session before the edit: undo restores the clip.
        ASSERT_EQ(host.states.size(), 1u);
        host.states[0]->TransferTo(mixer);
        EXPECT_EQ(PlaceOf(0, a), (Place{10000, 30000, 0})) << k.what;
    }
}

TEST_F(MultitrackControlTest, DraggingToAnotherTrackKeepsTheClipsPlaceInItsSource) {
    tracks[0]->SetClipTimes(b, 52000, 60000);
    tracks[0]->SetClipLength(b, 2000);
    Drag(550, 40, 550, 100);
    EXPECT_EQ(host.steps, std::vector<std::string>{"Clip verschieben"});
    LONG index = -1;
    EXPECT_EQ(mixer->FindClip(b, &index), S_FALSE);
    const std::vector<LONGLONG> sel = Selected();
    ASSERT_EQ(sel.size(), 1u);
    ASSERT_EQ(mixer->FindClip(sel[0], &index), S_OK);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(PlaceOf(1, sel[0]), (Place{52000, 60000, 2000}));
}

TEST_F(MultitrackControlTest, CurvesAreEditedInBrackets) {
    const std::vector<unsigned char> flat = mtdisplay::CurveBytes(mtdisplay::Curve{true, 1, {{0, 1.0f}}});
    CComQIPtr<IKeyedValues> values(tracks[0]);
    values->SetValue(kVolumeCurveKey, flat.data(), ULONG(flat.size()));
    Object().Sync();
    const int y = Object().Model().CurveY(0, 1.0);
    auto points = [&] {
        ULONG size = 0;
        values->GetValueSize(kVolumeCurveKey, &size);
        std::vector<unsigned char> bytes(size);
        values->GetValue(kVolumeCurveKey, bytes.data(), size);
        mtdisplay::Curve curve;
        EXPECT_TRUE(mtdisplay::ParseCurve(bytes.data(), bytes.size(), &curve));
        return curve.points.size();
    };
    Mouse(display, WM_LBUTTONDOWN, 400, y);
    Mouse(display, WM_LBUTTONUP, 400, y);
    EXPECT_EQ(points(), 2u);
    Drag(400, y, 450, y - 10);
    EXPECT_EQ(points(), 2u);
    Mouse(display, WM_LBUTTONDBLCLK, 450, y - 10);
    EXPECT_EQ(points(), 1u);
    EXPECT_EQ(host.steps, (std::vector<std::string>{"Kurve bearbeiten", "Kurve bearbeiten", "Kurve bearbeiten"}));
}

TEST_F(MultitrackControlTest, EditingCallsWithTheirUndoTexts) {
    // Group A and C, then a click on A selects both.
    ctrl->SelectClip(a, 1);
    ctrl->SelectClip(c, 1);
    EXPECT_EQ(ctrl->GroupSelection(), S_OK);
    ctrl->ClearSelection();
    Mouse(display, WM_LBUTTONDOWN, 200, 40);
    Mouse(display, WM_LBUTTONUP, 200, 40);
    EXPECT_EQ(Selected(), (std::vector<LONGLONG>{a, c}));
    VARIANT_BOOL grouped = VARIANT_FALSE;
    ctrl->IsGroupSelected(&grouped);
    EXPECT_EQ(grouped, VARIANT_TRUE);
    EXPECT_EQ(ctrl->UngroupSelection(), S_OK);
    ctrl->IsGroupSelected(&grouped);
    EXPECT_EQ(grouped, VARIANT_FALSE);
    // Split under the cursor: A and C both lie under 25000.
    ctrl->SetCursor(25000);
    host.events.clear();
    EXPECT_EQ(ctrl->SplitAtCursor(), S_OK);
    EXPECT_EQ(PlaceOf(0, a), (Place{10000, 25000, 0}));
    const std::vector<Event> added = host.Codes(MULTITRACK_CODE_ADD_SOURCE);
    ASSERT_EQ(added.size(), 2u);
    LONGLONG second = 0;
    tracks[0]->GetFirstClipPosition(&second);
    tracks[0]->GetNextClipPosition(&second);
    EXPECT_EQ(PlaceOf(0, second), (Place{25000, 30000, 15000}));
    // The second half plays a source of its own over the same audio.
    EXPECT_FALSE(SourceAt(0, second).IsEqualObject(SourceAt(0, a)));
    EXPECT_TRUE(SourceAt(0, second).IsEqualObject(added[0].object) || SourceAt(0, second).IsEqualObject(added[1].object));
    EXPECT_EQ(Selected().size(), 4u);
    EXPECT_EQ(ctrl->DeleteSelection(), S_OK);
    LONGLONG first = -1;
    tracks[0]->GetFirstClipPosition(&first);
    EXPECT_EQ(first, b);
    EXPECT_EQ(host.steps, (std::vector<std::string>{"Clips gruppieren", "Gruppierung auflösen", "Clip trennen", "Clips löschen"}));
    // Without a selection the split takes the selected track's clip; nothing under the
    // cursor, nothing happens (no step).
    host.Clear();
    ctrl->SetSelectedTrack(0);
    ctrl->SetCursor(55000);
    EXPECT_EQ(ctrl->SplitAtCursor(), S_OK);
    ctrl->ClearSelection();
    ctrl->SetCursor(47000);
    EXPECT_EQ(ctrl->SplitAtCursor(), S_FALSE);
    EXPECT_EQ(ctrl->GroupSelection(), S_FALSE);
    EXPECT_EQ(host.steps, std::vector<std::string>{"Clip trennen"});
}

TEST_F(MultitrackControlTest, CodesOfEventOne) {
    struct Case {
        const char* what;
        CAXControl* to;
        UINT message;
        int x, y;
        DISPID dispid;
        LONG code;
        std::function<CComPtr<IUnknown>()> object;
    } cases[] = {
        {"right click on a clip", &display, WM_RBUTTONUP, 200, 40, 1, 103, [&] { return SourceAt(0, a); }},
        {"right click elsewhere", &display, WM_RBUTTONUP, 400, 40, 1, 103, [&] { return CComPtr<IUnknown>(mixer); }},
        {"right click on a crossfade", &display, WM_RBUTTONUP, 370, 100, 1, 402, [&] { return SourceAt(1, d); }},
        {"double click on a clip", &display, WM_LBUTTONDBLCLK, 200, 40, 1, 400, [&] { return SourceAt(0, a); }},
        {"double click on an empty lane", &display, WM_LBUTTONDBLCLK, 400, 40, 4, 0, nullptr},
        // The header: rows beside the lanes below the ruler's 30 px; buttons M S R … at
        // the row's bottom, from x 14 in steps of 26.
        {"record button", &header, WM_LBUTTONDOWN, 70, 100, 1, 100, [&] { return CComPtr<IUnknown>(tracks[0]); }},
        {"properties button", &header, WM_LBUTTONDOWN, 96, 180, 1, 104, [&] { return CComPtr<IUnknown>(tracks[1]); }},
        {"double click on a row", &header, WM_LBUTTONDBLCLK, 150, 40, 1, 104, [&] { return CComPtr<IUnknown>(tracks[0]); }},
        {"double click on the master row", &header, WM_LBUTTONDBLCLK, 150, 410, 1, 104, [&] { return CComPtr<IUnknown>(mixer); }},
    };
    for (const Case& k : cases) {
        host.Clear();
        Mouse(*k.to, k.message, k.x, k.y);
        std::vector<Event> fired;
        for (const Event& e : host.events)
            if (e.dispid != 2) fired.push_back(e);
        ASSERT_EQ(fired.size(), 1u) << k.what;
        EXPECT_EQ(fired[0].child, kDisplayId) << k.what;
        EXPECT_EQ(fired[0].dispid, k.dispid) << k.what;
        if (k.dispid != 1) continue;
        EXPECT_EQ(fired[0].code, k.code) << k.what;
        EXPECT_TRUE(k.object().IsEqualObject(fired[0].object)) << k.what;
    }
}

TEST_F(MultitrackControlTest, HeaderMuteAndSoloAreNoUndoSteps) {
    auto flags = [&](int track) {
        TrackMixValue mix{};
        CComQIPtr<IKeyedValues>(tracks[std::size_t(track)])->GetValue(kTrackMixKey, &mix, sizeof mix);
        return mix.flags;
    };
    Mouse(header, WM_LBUTTONDOWN, 20, 100);  // M of track 0
    Mouse(header, WM_LBUTTONDOWN, 46, 180);  // S of track 1
    EXPECT_EQ(flags(0), TRACK_MUTE);
    EXPECT_EQ(flags(1), TRACK_SOLO);
    Mouse(header, WM_LBUTTONDOWN, 20, 100);
    EXPECT_EQ(flags(0), 0);
    EXPECT_TRUE(host.steps.empty());
    // A click beside the buttons selects the track.
    Mouse(header, WM_LBUTTONDOWN, 150, 140);
    LONG selected = -1;
    ctrl->GetSelectedTrack(&selected);
    EXPECT_EQ(selected, 1);
    auto* object = static_cast<TrackHeaderControl*>(static_cast<ITrackHeaderCtrl*>(headerCtrl.p));
    const std::vector<TrackHeaderControl::Row> rows = object->Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[1].selected && rows[1].solo);
    EXPECT_EQ(rows[2].track, -1);
}

TEST_F(MultitrackControlTest, EscapeAndDroppedFiles) {
    ctrl->SelectClip(a, 1);
    EXPECT_EQ(display.SendMessage(WM_KEYDOWN, VK_ESCAPE, 1), 1);
    EXPECT_TRUE(Selected().empty());
    EXPECT_EQ(display.SendMessage(WM_KEYDOWN, VK_ESCAPE, 1), 0);
    // Esc during a drag puts the clip back where it was, with no step.
    Mouse(display, WM_LBUTTONDOWN, 200, 40);
    Mouse(display, WM_MOUSEMOVE, 300, 40, MK_LBUTTON);
    EXPECT_EQ(display.SendMessage(WM_KEYDOWN, VK_ESCAPE, 1), 1);
    Mouse(display, WM_LBUTTONUP, 300, 40);
    EXPECT_EQ(PlaceOf(0, a), (Place{10000, 30000, 0}));
    EXPECT_TRUE(host.steps.empty());
    // Files dropped on lane 1 at x 470: cursor and track there, one event per file.
    host.Clear();
    Object().DropFiles({"/tmp/eins.wav", "/tmp/zwei.wav"}, 470, 100);
    std::vector<std::string> paths;
    for (const Event& e : host.events)
        if (e.dispid == 3) paths.push_back(e.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/tmp/eins.wav", "/tmp/zwei.wav"}));
    LONGLONG cursor = 0;
    LONG track = -1;
    ctrl->GetCursor(&cursor);
    ctrl->GetSelectedTrack(&track);
    EXPECT_EQ(cursor, 47000);
    EXPECT_EQ(track, 1);
}

TEST_F(MultitrackControlTest, PlaybackEndsWithCode301) {
    auto driver = MakeComObject<wavetest::ClockedDriver>();
    ASSERT_EQ(player.CoCreateInstance(CLSID_SessionPlayer), S_OK);
    player->SetFormat(44100, 2);
    player->SetOutputDriver(static_cast<IAudioOutputDriver*>(driver.p));
    mixer->SetPlayer(player);
    EXPECT_EQ(ctrl->Play(-1, -1), E_UNEXPECTED);  // no player handed over yet
    ctrl->SetPlayer(player);
    auto tickUntil = [&](const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < limit) {
            Object().Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    };
    // From the cursor to the end (5000 frames): 301 once, the cursor where it began.
    ctrl->SetCursor(55000);
    ASSERT_EQ(ctrl->Play(-1, -1), S_OK);
    VARIANT_BOOL playing = VARIANT_FALSE;
    ctrl->IsPlaying(&playing);
    EXPECT_EQ(playing, VARIANT_TRUE);
    ASSERT_TRUE(tickUntil([&] { return !host.Codes(MULTITRACK_CODE_PLAY_ENDED).empty(); }));
    EXPECT_TRUE(host.Codes(MULTITRACK_CODE_PLAY_ENDED)[0].object.IsEqualObject(mixer));
    LONGLONG cursor = 0;
    ctrl->GetCursor(&cursor);
    EXPECT_EQ(cursor, 55000);
    // From the start, running on: pause keeps the position, play resumes, stop ends it
    // with 301 and the cursor at the start.
    host.Clear();
    ASSERT_EQ(ctrl->Play(0, 0), S_OK);
    ASSERT_TRUE(tickUntil([&] {
        LONGLONG p = 0;
        ctrl->GetPlayPosition(&p);
        return p > 2000;
    }));
    ctrl->Pause();
    ctrl->IsPlaying(&playing);
    EXPECT_EQ(playing, VARIANT_FALSE);
    EXPECT_TRUE(Object().Playing());
    ctrl->Play(-1, -1);
    ctrl->IsPlaying(&playing);
    EXPECT_EQ(playing, VARIANT_TRUE);
    ctrl->Stop();
    EXPECT_EQ(host.Codes(MULTITRACK_CODE_PLAY_ENDED).size(), 1u);
    ctrl->GetCursor(&cursor);
    EXPECT_EQ(cursor, 0);
    Object().Tick();
    EXPECT_EQ(host.Codes(MULTITRACK_CODE_PLAY_ENDED).size(), 1u);
}

}  // namespace
}  // namespace multitrack_control_test

namespace multitrack_control_test {
namespace {

// One click of +0.9 in two million frames of silence, read at every zoom: from the
// samples, from bucket blocks, from the source's summary. The click shows in its own
// column (blocks may spread it into the next one) and nowhere else; frames before the
// audio read as silence.
TEST_F(MultitrackControlTest, WaveformAtEveryZoom) {
    constexpr LONGLONG kFrames = 2'000'000, kClick = 1'000'003;
    std::vector<float> samples(std::size_t(kFrames) * 2, 0.0f);
    samples[std::size_t(2 * kClick)] = 0.9f;
    const LONGLONG key = InsertAudio(1, 100000, samples);
    for (LONGLONG perColumn : {1LL, 100LL, 127LL, 128LL, 255LL, 300LL, 1000LL, 5000LL, 20000LL}) {
        constexpr int kColumns = 20;
        const LONGLONG first = kClick - 10 * perColumn - perColumn / 2;
        float out[2 * kColumns];
        ASSERT_TRUE(Object().ClipPeaks(key, first, first + kColumns * perColumn, kColumns, out)) << perColumn;
        EXPECT_FLOAT_EQ(out[2 * 10 + 1], 0.9f) << perColumn;
        for (int i = 0; i < kColumns; ++i) {
            if (i >= 9 && i <= 11) continue;
            EXPECT_EQ(out[2 * i], 0.0f) << perColumn << " column " << i;
            EXPECT_EQ(out[2 * i + 1], 0.0f) << perColumn << " column " << i;
        }
        ASSERT_TRUE(Object().ClipPeaks(key, -kColumns * perColumn, 0, kColumns, out)) << perColumn;
        EXPECT_EQ(*std::max_element(out, out + 2 * kColumns), 0.0f) << perColumn;
        EXPECT_EQ(*std::min_element(out, out + 2 * kColumns), 0.0f) << perColumn;
    }
}

// A source holding +0.5 throughout, ending inside a bucket and a summary bin: the
// columns before its end show only +0.5 at every zoom; the silence after the end
// shows only in the column that reaches past it.
TEST_F(MultitrackControlTest, WaveformUpToTheSourceEnd) {
    constexpr LONGLONG kFrames = 300'001;
    const LONGLONG key = InsertAudio(1, 0, std::vector<float>(std::size_t(kFrames) * 2, 0.5f));
    for (LONGLONG perColumn : {100LL, 128LL, 200LL, 1000LL, 5000LL}) {
        constexpr int kColumns = 8;
        float out[2 * kColumns];
        ASSERT_TRUE(Object().ClipPeaks(key, kFrames - kColumns * perColumn, kFrames, kColumns, out)) << perColumn;
        for (int i = 0; i < kColumns; ++i) {
            EXPECT_EQ(out[2 * i], 0.5f) << perColumn << " column " << i;
            EXPECT_EQ(out[2 * i + 1], 0.5f) << perColumn << " column " << i;
        }
        ASSERT_TRUE(Object().ClipPeaks(key, kFrames - perColumn / 2, kFrames + perColumn / 2, 1, out)) << perColumn;
        EXPECT_EQ(out[0], 0.0f) << perColumn;
        EXPECT_EQ(out[1], 0.5f) << perColumn;
    }
}

// Below 128 frames per column every column is exact: the minimum and maximum over both
// channels of its own frames, with silence for frames outside the source. Rows: the
// zoom just below the bucket path, columns starting before the source, uneven column
// widths, the source's last bucket and the frames past it, columns of one frame and of
// less than one, a stretch over several stored blocks.
TEST_F(MultitrackControlTest, WaveformBelowTheBucketsIsExact) {
    constexpr LONGLONG kFrames = 150'007;
    std::vector<float> samples(std::size_t(kFrames) * 2);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-0.8f, 0.8f);
    for (float& v : samples) v = noise(rng);
    const LONGLONG key = InsertAudio(1, 0, samples);
    const struct {
        LONGLONG first, last;
        int columns;
    } rows[] = {
        {1000, 1000 + 127 * 40, 40},              // 127 frames each
        {-300, -300 + 127 * 40, 40},              // from before the source
        {-50, 12345, 97},                         // uneven widths
        {kFrames - 127 * 20 + 13, kFrames + 400, 23},  // the last bucket and past it
        {kFrames - 5000, kFrames - 3, 64},        // up to just before the end
        {kFrames - 39, kFrames + 1, 40},          // one frame each, the last past the end
        {7000, 7010, 40},                         // fewer frames than columns
        {-500, -100, 8},                          // before the source only
        {0, 127 * 1100, 1100},                    // over several stored blocks
    };
    for (const auto& row : rows) {
        std::vector<float> out(std::size_t(2 * row.columns));
        ASSERT_TRUE(Object().ClipPeaks(key, row.first, row.last, row.columns, out.data())) << row.first;
        const LONGLONG span = row.last - row.first;
        for (int i = 0; i < row.columns; ++i) {
            const LONGLONG a = row.first + span * i / row.columns;
            const LONGLONG b = std::max(row.first + span * (i + 1) / row.columns, a + 1);
            float lo = INFINITY, hi = -INFINITY;
            for (LONGLONG f = a; f < b; ++f)
                for (int c = 0; c < 2; ++c) {
                    const float v = f >= 0 && f < kFrames ? samples[std::size_t(2 * f + c)] : 0.0f;
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
            ASSERT_EQ(out[std::size_t(2 * i)], lo) << row.first << ".." << row.last << " column " << i;
            ASSERT_EQ(out[std::size_t(2 * i + 1)], hi) << row.first << ".." << row.last << " column " << i;
        }
    }
}

}  // namespace
}  // namespace multitrack_control_test

namespace multitrack_control_test {
namespace {

// A clip whose file is gone is hatched and names its file; the clip being recorded
// shows its track's input level at the recorded position.
TEST_F(MultitrackControlTest, DrawsMissingClipsAndTheRecordingLevel) {
    CComPtr<IWaveSource> lost;
    ASSERT_EQ(lost.CoCreateInstance(CLSID_FileWaveSource), S_OK);
    lost->SetFormat(44100, 2, 32);
    CComQIPtr<IFileSource>(lost)->OpenFile(CComBSTR("/nonexistent/Verloren.wav"));
    LONGLONG key = 0;
    ASSERT_EQ(tracks[1]->InsertClip(70000, lost, &key), S_OK);
    tracks[1]->SetClipTimes(key, 70000, 90000);
    CComQIPtr<IKeyedValues> values(tracks[0]);
    const unsigned char on = 1;
    values->SetValue(kRecordingFlagKey, &on, 1);
    struct {
        LONGLONG position;
        float level;
        LONG unused;
    } level{58000, 1.0f, 0};
    values->SetValue(kRecordingLevelKey, &level, sizeof level);
    mtdisplay::Pixels px;
    std::vector<mtdisplay::Label> labels;
    Object().Render(px, &labels);
    ASSERT_EQ(px.width, 1016);
    std::vector<std::string> texts;
    for (const mtdisplay::Label& l : labels) texts.push_back(l.text);
    for (const char* want : {"A", "B", "C", "D", "Verloren.wav"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), want), texts.end()) << want;
    int hatched = 0;
    for (int x = 700; x < 900; ++x) hatched += px.At(x, 140) == 0xA8A8A8;
    EXPECT_GT(hatched, 10);
    // B (50000–60000) on the recording track: the level, full scale, left of 58000.
    EXPECT_EQ(px.At(578, 70), 0xD02828u);
    EXPECT_EQ(px.At(578, 20), 0xD02828u);
    EXPECT_NE(px.At(585, 70), 0xD02828u);
}

}  // namespace
}  // namespace multitrack_control_test

namespace multitrack_control_test {
namespace {

// The wheel: Ctrl zooms around the mouse, Shift (or any wheel while all lanes fit)
// scrolls in time; each change is reported with event 2.
TEST_F(MultitrackControlTest, WheelZoomsAndScrolls) {
    auto view = [&] {
        LONGLONG s = 0, e = 0;
        ctrl->GetViewStart(&s);
        ctrl->GetViewEnd(&e);
        return std::pair{s, e};
    };
    auto wheel = [&](int notches, WPARAM keys) {
        display.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(static_cast<WORD>(keys), static_cast<WORD>(notches * WHEEL_DELTA)), 0);
    };
    Mouse(display, WM_MOUSEMOVE, 500, 300);  // the zoom keeps the frame under the mouse
    wheel(1, MK_CONTROL);
    EXPECT_EQ(view(), (std::pair<LONGLONG, LONGLONG>{10000, 90000}));
    wheel(-1, 0);
    EXPECT_EQ(view(), (std::pair<LONGLONG, LONGLONG>{18000, 98000}));
    wheel(-1, MK_SHIFT);
    EXPECT_EQ(view(), (std::pair<LONGLONG, LONGLONG>{26000, 106000}));
    ASSERT_FALSE(host.events.empty());
    EXPECT_EQ(host.events.back().dispid, 2);
    EXPECT_EQ(host.events.back().start, 26000);
}

}  // namespace
}  // namespace multitrack_control_test

namespace multitrack_control_test {
namespace {

// The mixer's markers as dashed lines across the lanes; regions shaded between theirs.
TEST_F(MultitrackControlTest, DrawsMarkersAndRegions) {
    CComQIPtr<IAnchorList> anchors(mixer);
    CComPtr<IBaseAnchor> marker;
    ASSERT_EQ(marker.CoCreateInstance(CLSID_Marker), S_OK);
    marker->SetPosition(45000);
    anchors->Add(marker, nullptr);
    CComPtr<IRegion> region;
    ASSERT_EQ(region.CoCreateInstance(CLSID_RegionMarker), S_OK);
    region->SetPosition(62000);
    region->SetLength(8000);
    anchors->Add(region, nullptr);
    mtdisplay::Pixels px;
    Object().Render(px, nullptr);
    for (int x : {450, 620, 700}) EXPECT_EQ(px.At(x, 1), 0xE08A00u) << x;
    EXPECT_NE(px.At(660, 60), px.At(750, 60));  // inside the region, beside it
    EXPECT_EQ(px.At(740, 60), px.At(750, 60));
}

}  // namespace
}  // namespace multitrack_control_test
