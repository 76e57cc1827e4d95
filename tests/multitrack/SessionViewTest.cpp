// The session view headless, its display and header stand-ins in place of the real
// controls: the clip clipboard, selection, snapping, markers, curves, tracks, the
// transport and view rules, the display's events and the clip commands.
#include "SessionViewSupport.h"

#include "common/engine/Anchors.h"
#include "editor/UndoBar.h"
#include "multitrack/Curve.h"
#include "platform/ui/CommandIds.h"
#include "tests/common/Files.h"

namespace sessionviewtest {
namespace {

using namespace sessionview;
using namespace mtview;

using Clips = std::vector<std::pair<LONGLONG, LONGLONG>>;

// Returns the last undo description, or an empty string when there is none. The tests compare it
// with the name of the command they just ran.
std::string LastUndo(CMultitrackDoc* doc) {
    std::vector<std::string> list;
    doc->GetUndoDescriptions(list);
    return list.empty() ? std::string() : list.back();
}

// Copied clips at track 0 (1000–1500) and track 1 (3000–3500). A paste keeps their track and time
// offsets from the first entry, putting it on the selected track at the cursor. Entries landing on
// a missing track are dropped, and the cursor ends at the end of the last clip pasted. With track
// 2 and cursor 5000 the second entry would go to track 3, so only 5000–5500 is added and the
// cursor ends at 5500.
TEST_F(SessionViewTest, PasteMovesEntriesByTrackAndCursorAndDropsThoseOutside) {
    CMultitrackDoc* doc = NewShownSession();
    ASSERT_NE(doc, nullptr);
    TracksUpTo(doc, 3);
    CMultitrackView* view = ViewOf(doc);
    FakeDisplay* display = DisplayOf(doc);
    ASSERT_NE(display, nullptr);
    display->selection = {AddClip(doc, 0, 1000, 500), AddClip(doc, 1, 3000, 500)};
    Run(view, ID_EDIT_COPY);
    ASSERT_FALSE(view->GetClipboard().IsEmpty());
    EXPECT_TRUE(Update(view, ID_EDIT_PASTE).m_enabled);

    struct Case {
        LONG track;
        LONGLONG cursor;
        Clips added[3];
        LONGLONG cursorAfter;
    } cases[] = {
        {0, 0, {{{0, 500}}, {{2000, 2500}}, {}}, 2500},
        {1, 10000, {{}, {{10000, 10500}}, {{12000, 12500}}}, 12500},
        // The second entry would land on track 3, which is not there.
        {2, 5000, {{}, {}, {{5000, 5500}}}, 5500},
        // No track selected: the first entry would land on track −1.
        {-1, 0, {{{2000, 2500}}, {}, {}}, 2500},
    };
    // Every case is undone, so each one starts from these three lists.
    const Clips before[3] = {ClipsOf(doc, 0), ClipsOf(doc, 1), ClipsOf(doc, 2)};
    for (const Case& c : cases) {
        SCOPED_TRACE("track " + std::to_string(c.track) + ", cursor " + std::to_string(c.cursor));
        display->selectedTrack = c.track;
        display->cursor = c.cursor;
        // Whatever is dropped, one paste is exactly one undo step, named "Einfügen".
        const std::size_t steps = doc->GetUndoCount();
        Run(view, ID_EDIT_PASTE);
        EXPECT_EQ(display->cursor, c.cursorAfter);
        EXPECT_EQ(doc->GetUndoCount(), steps + 1);
        EXPECT_EQ(LastUndo(doc), "Einfügen");
        for (LONG t = 0; t < 3; ++t) {
            Clips expected = before[t];
            expected.insert(expected.end(), c.added[t].begin(), c.added[t].end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(ClipsOf(doc, t), expected) << "track " << t;
        }
        // Undo removes every clip of the paste at once.
        Run(view, ID_EDIT_UNDO);
        for (LONG t = 0; t < 3; ++t) EXPECT_EQ(ClipsOf(doc, t), before[t]) << "after undo, track " << t;
    }
    // Pasting does not empty the clipboard.
    EXPECT_EQ(view->GetClipboard().Entries().size(), 2u);
}

// Two pastes of one copied clip give three clips. The pointer checks prove that no two share a
// source object.
TEST_F(SessionViewTest, PastedClipsNeverShareASource) {
    CMultitrackDoc* doc = NewShownSession();
    ASSERT_NE(doc, nullptr);
    CMultitrackView* view = ViewOf(doc);
    FakeDisplay* display = DisplayOf(doc);
    const LONGLONG original = AddClip(doc, 0, 0, 100);
    display->selection = {original};
    Run(view, ID_EDIT_COPY);
    display->cursor = 1000;
    Run(view, ID_EDIT_PASTE);
    display->cursor = 2000;
    Run(view, ID_EDIT_PASTE);
    CComPtr<ITrack> track = TrackOf(doc, 0);
    std::vector<CComPtr<IUnknown>> sources;
    LONGLONG key = 0;
    for (track->GetFirstClipPosition(&key); key != 0; track->GetNextClipPosition(&key)) {
        CComPtr<IUnknown> source;
        track->GetClipAt(key, &source);
        sources.push_back(source);
    }
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_NE(sources[0], sources[1]);
    EXPECT_NE(sources[0], sources[2]);
    EXPECT_NE(sources[1], sources[2]);
}

// Track 1 gets a track type different from the audio clip's. The paste adds nothing there, but the
// cursor still moves by the clip's 400 frames: 1000 becomes 1400.
TEST_F(SessionViewTest, PasteIntoAnotherTrackTypeOnlyMovesTheCursor) {
    CMultitrackDoc* doc = NewShownSession();
    ASSERT_NE(doc, nullptr);
    TracksUpTo(doc, 2);
    TrackOf(doc, 1)->SetTrackType(MakeGuid("{0D5A3C7E-1111-4B2A-9E3D-7A6B5C4D3E2F}"));
    CMultitrackView* view = ViewOf(doc);
    FakeDisplay* display = DisplayOf(doc);
    display->selection = {AddClip(doc, 0, 100, 400)};
    Run(view, ID_EDIT_COPY);
    display->selectedTrack = 1;
    display->cursor = 1000;
    Run(view, ID_EDIT_PASTE);
    EXPECT_TRUE(ClipsOf(doc, 1).empty());
    EXPECT_EQ(display->cursor, 1400);
}

// The clipboard does not depend on the tracks it was copied from. With one entry, its offset puts
// it on the selected track 0 at cursor 50, giving 50–350 even after tracks 1 and 2 are gone.
TEST_F(SessionViewTest, PasteAfterTheCopiedTracksWereRemoved) {
    CMultitrackDoc* doc = NewShownSession();
    ASSERT_NE(doc, nullptr);
    TracksUpTo(doc, 3);
    CMultitrackView* view = ViewOf(doc);
    FakeDisplay* display = DisplayOf(doc);
    display->selection = {AddClip(doc, 2, 0, 300)};
    Run(view, ID_EDIT_COPY);
    display->selectedTrack = 2;
    // ID_REMOVE_TRACK removes the display's selected track, so each removal selects its track
    // first.
    Run(view, ID_REMOVE_TRACK);
    display->selectedTrack = 1;
    Run(view, ID_REMOVE_TRACK);
    ASSERT_EQ(TrackCount(doc), 1);
    display->selectedTrack = 0;
    display->cursor = 50;
    Run(view, ID_EDIT_PASTE);
    EXPECT_EQ(ClipsOf(doc, 0), (Clips{{50, 350}}));
}

TEST_F(SessionViewTest, CutIsOneStepThatUndoRestores) {
    CMultitrackDoc* doc = NewShownSession();
    ASSERT_NE(doc, nullptr);
    TracksUpTo(doc, 2);
    CMultitrackView* view = ViewOf(doc);
    FakeDisplay* display = DisplayOf(doc);
    display->selection = {AddClip(doc, 0, 0, 100), AddClip(doc, 1, 200, 100)};
    // A freshly shown view has an empty clip clipboard, so paste starts disabled.
    EXPECT_FALSE(Update(view, ID_EDIT_PASTE).m_enabled);
    EXPECT_TRUE(Update(view, ID_EDIT_CUT).m_enabled);
    const std::size_t steps = doc->GetUndoCount();
    // Cutting clips on two tracks gives a single step, "Ausschneiden", and one undo restores both.
    Run(view, ID_EDIT_CUT);
    EXPECT_TRUE(ClipsOf(doc, 0).empty());
    EXPECT_TRUE(ClipsOf(doc, 1).empty());
    EXPECT_EQ(doc->GetUndoCount(), steps + 1);
    EXPECT_EQ(LastUndo(doc), "Ausschneiden");
    Run(view, ID_EDIT_UNDO);
    EXPECT_EQ(ClipsOf(doc, 0), (Clips{{0, 100}}));
    EXPECT_EQ(ClipsOf(doc, 1), (Clips{{200, 300}}));
    // Without a selection there is nothing to copy.
    display->selection.clear();
    // Copy and delete are disabled when no clip is selected.
    EXPECT_FALSE(Update(view, ID_EDIT_COPY).m_enabled);
    EXPECT_FALSE(Update(view, ID_DELETE).m_enabled);
}

// a covers 0–500 and b covers 500–1000 on track 0; c covers 1000–1500 on track 1. The cursor is at
// 500 and track 1 is selected, so the selection boundaries fall exactly on the cursor.
TEST_F(SessionViewTest, SelectionCommands) {
    CMultitrackDoc* doc = NewShownSession();
    ASSERT_NE(doc, nullptr);
    TracksUpTo(doc, 2);
    CMultitrackView* view = ViewOf(doc);
    FakeDisplay* display = DisplayOf(doc);
    const LONGLONG a = AddClip(doc, 0, 0, 500), b = AddClip(doc, 0, 500, 500), c = AddClip(doc, 1, 1000, 500);
    display->cursor = 500;
    display->selectedTrack = 1;
    struct Case {
        UINT command;
        std::vector<LONGLONG> selected;
    } cases[] = {
        {ID_SELECT_ALL, {a, b, c}},
        {ID_SELECT_AFTER, {b, c}},  // a ends exactly at the cursor
        {ID_SELECT_BEFORE, {a}},    // b starts exactly at the cursor
        {ID_SELECT_TRACK, {c}},
    };
    for (const Case& k : cases) {
        display->selection = {a, b, c};
        Run(view, k.command);
        // The commands may leave the selection in any order, so it is sorted. The expected lists
        // are written a, b, c, which takes the keys to rise in insertion order.
        std::vector<LONGLONG> got = display->selection;
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, k.selected) << "command " << k.command;
    }

    // "Clip trennen an der Cursor-Position" is enabled only where the display's split finds
    // a clip reaching over the cursor (it was always enabled, and did nothing without one).
    const struct {
        LONGLONG cursor;
        LONG track;
        std::vector<LONGLONG> selection;
        bool enabled;
    } splits[] = {
        {250, 0, {}, true},     // inside a clip of the selected track
        {500, 0, {}, false},    // where one clip ends and the next begins
        {250, 1, {}, false},    // the selected track has nothing there
        {250, -1, {}, false},   // no track selected
        {250, 0, {c}, false},   // the selected clip is elsewhere; the track's own are not split then
        {1200, 0, {c}, true},   // over the selected clip
        {250, 1, {a}, true},    // over the selected clip in another track
    };
    // Each case sets the cursor, selected track and selection, then asks only whether ID_SPLIT is
    // enabled.
    for (const auto& k : splits) {
        display->cursor = k.cursor;
        display->selectedTrack = k.track;
        display->selection = k.selection;
        EXPECT_EQ(Update(view, ID_SPLIT).m_enabled, k.enabled)
            << "cursor " << k.cursor << ", track " << k.track << ", " << k.selection.size() << " selected";
    }
}

// At 44100 frames a second, a quarter snap of 22050 frames is half a second per beat. The eighth
// halves that to 11025, and the sixteenth halves it again, truncated to 5512.
TEST_F(SessionViewTest, SnapCommandsAndTheirMarks) {
    CMultitrackDoc* doc = NewShownSession();
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->GetSampleRate(), 44100);
    CMultitrackView* view = ViewOf(doc);
    FakeDisplay* display = DisplayOf(doc);
    const UINT snaps[] = {ID_SNAP_NONE, ID_SNAP_QUARTER, ID_SNAP_EIGHTH, ID_SNAP_SIXTEENTH};
    const LONGLONG lengths[] = {1, 22050, 11025, 5512};
    for (int i = 0; i < 4; ++i) {
        Run(view, snaps[i]);
        EXPECT_EQ(display->snap, lengths[i]);
        // An unset m_radio counts as not chosen, so exactly the command just run shows as the
        // chosen snap.
        for (int j = 0; j < 4; ++j) EXPECT_EQ(Update(view, snaps[j]).m_radio.value_or(false), i == j) << i << ", " << j;
    }
    // After a tempo change the chosen length is none of the four.
    Run(view, ID_SNAP_QUARTER);
    // The display keeps the snap of 22050 while the tempo changes. With 100 the four lengths
    // derived from the tempo no longer give 22050, and an unset radio counts as chosen here, so a
    // false means the handler cleared it.
    doc->m_fTempo = 100.0f;
    for (UINT id : snaps) EXPECT_FALSE(Update(view, id).m_radio.value_or(true)) << id;
    // So fast that every note is a frame: all four are the chosen one.
    doc->m_fTempo = 1.0e9f;
    display->snap = 1;
    // At this tempo every note length comes out as a single frame, equal to ID_SNAP_NONE's 1, so
    // all four match the stored snap.
    for (UINT id : snaps) EXPECT_TRUE(Update(view, id).m_radio.value_or(false)) << id;
}

// Markers and regions are numbered on their own: two markers become "Marke 1" and "Marke 2", and
// the first region becomes "Bereich 1".
TEST_F(SessionViewTest, MarkersAndRegionsAtTheCursor) {
    CMultitrackDoc* doc = NewShownSession();
    ASSERT_NE(doc, nullptr);
    CMultitrackView* view = ViewOf(doc);
    FakeDisplay* display = DisplayOf(doc);
    struct Case {
        UINT command;
        LONGLONG cursor;
        const char* name;
        const char* undo;
    } cases[] = {
        {ID_ADD_MARKER, 100, "Marke 1", "Marke hinzufügen"},
        {ID_ADD_MARKER, 200, "Marke 2", "Marke hinzufügen"},
        {ID_ADD_REGION, 300, "Bereich 1", "Bereichsmarkierung hinzufügen"},
    };
    for (const Case& c : cases) {
        display->cursor = c.cursor;
        Run(view, c.command);
        EXPECT_EQ(LastUndo(doc), c.undo);
    }
    CComQIPtr<IAnchorList> anchors(doc->GetMixer());
    ASSERT_TRUE(anchors);
    std::vector<std::tuple<std::string, LONGLONG, bool>> found;
    LONGLONG key = 0;
    for (anchors->GetHeadPosition(&key); key != 0; anchors->GetNext(&key)) {
        CComPtr<IBaseAnchor> anchor;
        anchors->GetAt(key, &anchor);
        CComBSTR name;
        LONGLONG position = 0;
        anchor->GetName(&name);
        anchor->GetPosition(&position);
        LONGLONG length = -1;
        // Anchors that are not regions keep length -1, so the third field is true only for a
        // region of length 0, as a region added at the cursor is.
        if (CComQIPtr<IRegion> region(anchor); region) region->GetLength(&length);
        found.emplace_back(BstrToUtf8(name), position, length == 0);
    }
    // Sorting by name makes the check independent of the anchor list's order.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::tuple<std::string, LONGLONG, bool>>{
                         {"Bereich 1", 300, true}, {"Marke 1", 100, false}, {"Marke 2", 200, false}}));
}

// For each of the three curves, the first toggle stores a curve with one point at frame 0 and
// value 1, and the second removes the stored bytes entirely. Each toggle is its own undo step.
TEST_F(SessionViewTest, CurveToggledTwiceLeavesNoValueInTwoSteps) {
    CMultitrackDoc* doc = NewShownSession();
    ASSERT_NE(doc, nullptr);
    CMultitrackView* view = ViewOf(doc);
    const std::pair<UINT, GUID> curves[] = {
        {ID_VOLUME_CURVE, kVolumeCurveKey}, {ID_PAN_CURVE, kPanCurveKey}, {ID_DEPTH_CURVE, kDepthCurveKey}};
    for (const auto& [id, key] : curves) {
        const std::size_t steps = doc->GetUndoCount();
        EXPECT_EQ(Update(view, id).m_check.value_or(-1), 0);
        Run(view, id);
        EXPECT_EQ(LastUndo(doc), "Kurve hinzufügen");
        EXPECT_EQ(Update(view, id).m_check.value_or(-1), 1);
        // One point at 0 with value 1.
        const std::vector<unsigned char> bytes = ReadBytes(ValuesOf(TrackOf(doc, 0)), key);
        // The stored bytes are parsed back with CCurve to check the point, not just their
        // presence.
        CMemoryStream stored(bytes.data(), int(bytes.size()));
        CCurve curve;
        ASSERT_TRUE(curve.Load(stored));
        ASSERT_EQ(curve.Points().size(), 1u);
        EXPECT_EQ(curve.Points().front()->m_nPosition, 0);
        EXPECT_EQ(curve.Points().front()->m_fValue, 1.0f);
        Run(view, id);
        EXPECT_EQ(LastUndo(doc), "Kurve entfernen");
        EXPECT_TRUE(ReadBytes(ValuesOf(TrackOf(doc, 0)), key).empty());
        EXPECT_EQ(doc->GetUndoCount(), steps + 2);
    }
}

// A new track gets hue 30, height 75 and the name "Unbenannt" in its values. Removing the only
// track left is refused, with IDS_LAST_TRACK shown once and the count unchanged.
TEST_F(SessionViewTest, NewTracksAndTheLastTrackStays) {
    CMultitrackDoc* doc = NewShownSession();
    ASSERT_NE(doc, nullptr);
    CMultitrackView* view = ViewOf(doc);
    FakeDisplay* display = DisplayOf(doc);
    display->selectedTrack = 0;
    Run(view, ID_NEW_TRACK);
    ASSERT_EQ(TrackCount(doc), 2);
    EXPECT_EQ(LastUndo(doc), "Tonspur hinzugefügt");
    CComPtr<IKeyedValues> values = ValuesOf(TrackOf(doc, 1));
    SHORT hue = -1;
    LONG height = 0;
    EXPECT_TRUE(ReadFixed(values.p, kColourKey, &hue));
    EXPECT_TRUE(ReadFixed(values.p, kDisplayKey, &height));
    EXPECT_EQ(hue, 30);
    EXPECT_EQ(height, 75);
    EXPECT_EQ(ReadText(values, kNameKey), "Unbenannt");

    Run(view, ID_REMOVE_TRACK);
    EXPECT_EQ(TrackCount(doc), 1);
    EXPECT_EQ(LastUndo(doc), "Tonspur gelöscht");
    Run(view, ID_REMOVE_TRACK);
    EXPECT_EQ(TrackCount(doc), 1);
    EXPECT_EQ(viewHost.messages, (std::vector<UINT>{IDS_LAST_TRACK}));
}

// Covers "Alles anzeigen", the cursor jumps and their enable rules, zoom, and the transport.
TEST_F(SessionViewTest, ViewCommandsAndTheirRules) {
    CMultitrackDoc* doc = NewShownSession();
    ASSERT_NE(doc, nullptr);
    CMultitrackView* view = ViewOf(doc);
    FakeDisplay* display = DisplayOf(doc);
    // "Alles anzeigen" on an empty session changes nothing.
    Run(view, ID_VIEW_ALL);
    EXPECT_FALSE(display->Called("SetViewStart"));
    AddClip(doc, 0, 1000, 4000);
    Run(view, ID_VIEW_ALL);
    EXPECT_EQ(display->viewStart, 0);
    // The one clip ends at 1000 + 4000 = 5000, which becomes the view's end.
    EXPECT_EQ(display->viewEnd, 5000);
    EXPECT_EQ(view->GetViewRange().m_end, 5000);

    display->cursor = 0;
    // Each cursor jump is disabled while the cursor already sits at its target.
    EXPECT_FALSE(Update(view, ID_CURSOR_START).m_enabled);
    EXPECT_TRUE(Update(view, ID_CURSOR_END).m_enabled);
    Run(view, ID_CURSOR_END);
    EXPECT_EQ(display->cursor, 5000);
    EXPECT_FALSE(Update(view, ID_CURSOR_END).m_enabled);
    EXPECT_TRUE(Update(view, ID_CURSOR_START).m_enabled);
    Run(view, ID_CURSOR_START);
    EXPECT_EQ(display->cursor, 0);

    Run(view, ID_ZOOM_IN);
    Run(view, ID_ZOOM_OUT);
    EXPECT_TRUE(display->Called("ZoomIn") && display->Called("ZoomOut"));
    // Not playing: play may start, stop and pause may not.
    EXPECT_TRUE(Update(view, ID_PLAY).m_enabled);
    EXPECT_FALSE(Update(view, ID_STOP).m_enabled);
    EXPECT_FALSE(Update(view, ID_PAUSE).m_enabled);
    Run(view, ID_PLAY_ALL);
    Run(view, ID_PLAY);
    // ID_PLAY_ALL asks the display for (0, -1) and ID_PLAY asks for (-1, -1), in that order.
    EXPECT_EQ(display->plays, (std::vector<std::pair<LONG, LONG>>{{0, -1}, {-1, -1}}));
    EXPECT_TRUE(Update(view, ID_STOP).m_enabled);
    Run(view, ID_STOP);
}

TEST_F(SessionViewTest, RulerFollowsTempoAndSettings) {
    CMultitrackDoc* doc = NewShownSession();
    ASSERT_NE(doc, nullptr);
    CMultitrackView* view = ViewOf(doc);
    ITimeRulerCtrl* ruler = view->GetTimeRuler();
    ASSERT_NE(ruler, nullptr);
    LONGLONG perBeat = 0;
    view->SyncRulerToTempo();
    ruler->GetSamplesPerBeat(&perBeat);
    // At the default tempo a beat is 22050 frames, the same as the quarter snap.
    EXPECT_EQ(perBeat, 22050);
    doc->m_fTempo = 1.0e9f;
    view->SyncRulerToTempo();
    ruler->GetSamplesPerBeat(&perBeat);
    // At a tempo of 1e9 the ruler's beat is a single frame.
    EXPECT_EQ(perBeat, 1);

    WriteDocProfileInt("TimeString", "Mode", 4);
    WriteDocProfileInt("General", "PlaybackScrollMode", 3);
    // With update hint 4 the view reads the time format and playback scroll mode again from the
    // profile just written.
    doc->UpdateAllViews(nullptr, 4);
    LONG mode = -1;
    ruler->GetTimeFormat(&mode);
    EXPECT_EQ(mode, 4);
    EXPECT_EQ(DisplayOf(doc)->scrollMode, 3);
}

// The display sits 150 from the left and 30 from the top, and fills the rest of the 800 × 400
// view.
TEST_F(SessionViewTest, LayoutFollowsTheDisplaysHeaderAndRuler) {
    CMultitrackDoc* doc = NewShownSession();
    ASSERT_NE(doc, nullptr);
    CMultitrackView* view = ViewOf(doc);
    const RECT display = view->GetDisplayWindow().GetWindowRect();
    const RECT client = view->GetWindowRect();
    EXPECT_EQ(display.left - client.left, FakeDisplay::kHeaderWidth);
    EXPECT_EQ(display.top - client.top, FakeDisplay::kRulerHeight);
    EXPECT_EQ(display.Width(), 800 - FakeDisplay::kHeaderWidth);
    EXPECT_EQ(display.Height(), 400 - FakeDisplay::kRulerHeight);
    // The view's own size does not reach the display as its size.
    view->MoveWindow(0, 0, 900, 500);
    // After a resize to 900 × 500, the display's own size is the view's size less the header and
    // ruler.
    EXPECT_EQ(DisplayOf(doc)->Size().cx, 900 - FakeDisplay::kHeaderWidth);
    EXPECT_EQ(DisplayOf(doc)->Size().cy, 500 - FakeDisplay::kRulerHeight);
}

// PreTranslateMessage passes Esc to the display, whose OnMessage counts it and clears the
// selection.
TEST_F(SessionViewTest, EscapeReachesTheDisplay) {
    CMultitrackDoc* doc = NewShownSession();
    ASSERT_NE(doc, nullptr);
    CMultitrackView* view = ViewOf(doc);
    FakeDisplay* display = DisplayOf(doc);
    display->selection = {AddClip(doc, 0, 0, 10)};
    MSG msg{};
    msg.message = WM_KEYDOWN;
    msg.wParam = VK_ESCAPE;
    EXPECT_TRUE(view->PreTranslateMessage(&msg));
    EXPECT_EQ(display->escapes, 1);
    EXPECT_TRUE(display->selection.empty());
}

TEST_F(SessionViewTest, DroppedFileLandsAtTheCursorOnTheSelectedTrack) {
    CMultitrackDoc* doc = NewShownSession();
    ASSERT_NE(doc, nullptr);
    TracksUpTo(doc, 2);
    FakeDisplay* display = DisplayOf(doc);
    const std::string wav = WavFile("drop.wav", 1000);
    display->cursor = 300;
    display->selectedTrack = 1;
    // The dropped 1000-frame file lands on track 1 at the cursor (300–1300), and the cursor moves
    // to its end.
    display->RaiseDrop(wav);
    EXPECT_EQ(ClipsOf(doc, 1), (Clips{{300, 1300}}));
    EXPECT_EQ(display->cursor, 1300);
    // The insert request asks for files and puts them all at the cursor, then moves it.
    viewHost.chosenFiles = {WavFile("a.wav", 200), WavFile("b.wav", 700)};
    display->selectedTrack = 0;
    display->RaiseInsert();
    // Both chosen files start at the cursor, 1300. The cursor then moves to 2000, the end of
    // b.wav's 700 frames.
    EXPECT_EQ(ClipsOf(doc, 0), (Clips{{1300, 1500}, {1300, 2000}}));
    EXPECT_EQ(display->cursor, 2000);
    // Waits until the imported files' sources are done before the test ends.
    EXPECT_TRUE(WaitForSources(doc));
}

// An idle session wakes nobody: the view ticks only while a clip source decodes, and
// its ticks still end with the repaint (mixer event 6) that shows the decoded audio,
// for a dropped file and for the clips a reopened session reads.
TEST_F(SessionViewTest, TheViewTicksOnlyWhileSourcesDecode) {
    // COM passes arguments in reverse, so rgvarg[1] of a two-argument event is its first argument.
    // Only mixer events with code 6 are counted.
    int repaints = 0;
    CComPtr<IDispatch> sink = DispatchSink::Create(DIID__IMixerEvents, [&](DISPID, DISPPARAMS* p, VARIANT*) {
        if (p->cArgs == 2 && p->rgvarg[1].lVal == 6) ++repaints;
        return S_OK;
    });
    // Ticks until the view stops its timer; false when it still runs after a minute.
    auto tickUntilQuiet = [&](CMultitrackView* view) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (host.IsTimerRunning(view, kTimerId)) {
            if (std::chrono::steady_clock::now() > limit) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            host.AdvanceTime(kTimerMs);
        }
        return true;
    };

    CMultitrackDoc* doc = NewShownSession("Ruhig");
    ASSERT_NE(doc, nullptr);
    CMultitrackView* view = ViewOf(doc);
    EXPECT_FALSE(host.IsTimerRunning(view, kTimerId));
    DWORD cookie = 0;
    ASSERT_TRUE(ConnectionAdvise(doc->GetMixer(), DIID__IMixerEvents, sink, &cookie));
    // Ten seconds of audio gives a source that is still decoding, so the drop leaves one watched
    // source and a running timer.
    DisplayOf(doc)->RaiseDrop(WavFile("lang.wav", 10 * 44100));
    EXPECT_EQ(doc->GetWatchedSourceCount(), 1u);
    EXPECT_TRUE(host.IsTimerRunning(view, kTimerId));
    ASSERT_TRUE(tickUntilQuiet(view));
    EXPECT_EQ(doc->GetWatchedSourceCount(), 0u);
    EXPECT_GE(repaints, 1);
    ConnectionUnadvise(doc->GetMixer(), DIID__IMixerEvents, cookie);

    // After a save and reopen, the clip read from disk is watched again and the reopened view
    // starts its own timer.
    ASSERT_TRUE(doc->DoFileSave());
    const std::string path = doc->GetPathName();
    doc->OnCloseDocument();
    CMultitrackDoc* back = Open(path);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetWatchedSourceCount(), 1u);
    CMultitrackView* reopened = ViewOf(back);
    EXPECT_TRUE(host.IsTimerRunning(reopened, kTimerId));
    repaints = 0;
    ASSERT_TRUE(ConnectionAdvise(back->GetMixer(), DIID__IMixerEvents, sink, &cookie));
    ASSERT_TRUE(tickUntilQuiet(reopened));
    EXPECT_EQ(back->GetWatchedSourceCount(), 0u);
    EXPECT_GE(repaints, 1);
    ConnectionUnadvise(back->GetMixer(), DIID__IMixerEvents, cookie);
}

// Drives the view's display-event handler code by code and checks where each one lands: the
// header, the document, the property panel, a context menu, the editor or the ruler.
TEST_F(SessionViewTest, DisplayEventsReachTheirHandlers) {
    CMultitrackDoc* doc = NewShownSession();
    ASSERT_NE(doc, nullptr);
    CMultitrackView* view = ViewOf(doc);
    FakeDisplay* display = DisplayOf(doc);
    FakeHeader* header = HeaderOf(doc);
    ASSERT_NE(header, nullptr);
    // The view connected the header to the same display it hosts.
    EXPECT_EQ(header->display.p, static_cast<IMultitrackCtrl*>(display));
    IMixer* mixer = doc->GetMixer();
    CComPtr<ITrack> track = TrackOf(doc, 0);
    const LONGLONG key = AddClip(doc, 0, 0, 100, "Gitarre");
    CComPtr<IUnknown> source;
    track->GetClipAt(key, &source);

    // Codes 1, 3 and 4 each make the header refresh exactly once.
    for (LONG code : {1, 3, 4}) {
        const int before = header->refreshes;
        display->RaiseEvent(code, mixer);
        EXPECT_EQ(header->refreshes, before + 1) << code;
    }
    // The document hears the mixer's undo event itself; the relayed one adds nothing.
    const std::size_t steps = doc->GetUndoCount();
    display->RaiseEvent(2, mixer);
    EXPECT_EQ(doc->GetUndoCount(), steps);
    const std::size_t watched = doc->GetWatchedSourceCount();
    // Code 7 with a clip source adds it to the watched sources.
    display->RaiseEvent(7, source);
    EXPECT_EQ(doc->GetWatchedSourceCount(), watched + 1);

    // Code 104 points the track property panel at the object's values, for a track as for the
    // mixer.
    display->RaiseEvent(104, track);
    EXPECT_EQ(view->GetTrackProperties().GetTrack(), ValuesOf(track).p);
    display->RaiseEvent(104, mixer);
    EXPECT_EQ(view->GetTrackProperties().GetTrack(), ValuesOf(mixer).p);

    // A track is neither the session nor a clip: no menu.
    display->RaiseEvent(103, track);
    EXPECT_TRUE(host.LastPopupTexts().empty());
    struct MenuCase {
        LONG code;
        IUnknown* object;
        std::string firstItem;  // of the menu shown
    } menus[] = {
        {103, mixer, "E&infügen\tStrg+V"},
        {103, source, "A&usschneiden\tStrg+X"},
        {402, source, "Konstanter RMS-Wert"},
    };
    for (const MenuCase& m : menus) {
        host.SetNextPopupChoice(0);
        display->RaiseEvent(m.code, m.object);
        const auto& texts = host.LastPopupTexts();
        EXPECT_EQ(texts.empty() ? std::string() : texts.front(), m.firstItem) << m.code;
    }
    // The last object a menu was raised for becomes the view's context object.
    EXPECT_EQ(view->GetContextObject(), source.p);

    // Code 400 opens the clip in the editor under its name, "Gitarre".
    display->RaiseEvent(400, source);
    EXPECT_EQ(viewHost.opened, (std::vector<std::string>{"Gitarre"}));

    // Playback ended without a recording, and codes the view does not know.
    for (LONG code : {301, 6, 99, 500}) display->RaiseEvent(code, mixer);
    EXPECT_FALSE(view->IsRecording());
    EXPECT_EQ(doc->GetUndoCount(), steps);

    // A value above 32 bits checks that the range event's two halves are joined back into the same
    // 64-bit frame.
    const LONGLONG far = 0x123456789LL;
    display->RaiseRange(far, far + 5000);
    LONGLONG start = 0, end = 0;
    view->GetTimeRuler()->GetViewStart(&start);
    view->GetTimeRuler()->GetViewEnd(&end);
    EXPECT_EQ(start, far);
    EXPECT_EQ(end, far + 5000);
}

// The session's context menu shows its items as their rules have them when it opens:
// the chosen snap checked, paste grayed while the clip clipboard is empty.
TEST_F(SessionViewTest, ContextMenuItemsShowTheirCommandsState) {
    CMultitrackDoc* doc = NewShownSession();
    ASSERT_NE(doc, nullptr);
    CMultitrackView* view = ViewOf(doc);
    FakeDisplay* display = DisplayOf(doc);
    display->selection = {AddClip(doc, 0, 0, 100)};
    const UINT snaps[] = {ID_SNAP_NONE, ID_SNAP_QUARTER, ID_SNAP_EIGHTH, ID_SNAP_SIXTEENTH};
    struct Case {
        UINT snap;
        bool copied;
    } cases[] = {{ID_SNAP_EIGHTH, false}, {ID_SNAP_NONE, true}, {ID_SNAP_SIXTEENTH, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.snap);
        Run(view, c.snap);
        // Emptying the clipboard on each round makes the paste state depend only on whether this
        // round copied.
        view->ClearClipboard();
        if (c.copied) Run(view, ID_EDIT_COPY);
        host.SetNextPopupChoice(0);
        display->RaiseEvent(103, doc->GetMixer());
        // Wraps the last popup so its items can be looked up by command id.
        const MenuResource shown{0, {host.LastPopup()}};
        for (UINT id : snaps) {
            const MenuItem* item = shown.FindCommand(id);
            ASSERT_NE(item, nullptr) << id;
            EXPECT_EQ(item->checked, id == c.snap) << id;
        }
        const MenuItem* paste = shown.FindCommand(ID_EDIT_PASTE);
        ASSERT_NE(paste, nullptr);
        EXPECT_EQ(paste->grayed, !c.copied);
    }
}

// The five fade commands store their index, 0 to 4, as a SHORT under kCrossfadeKey of the context
// clip. Only the stored shape shows as chosen.
TEST_F(SessionViewTest, TransitionShapeOfTheContextClip) {
    CMultitrackDoc* doc = NewShownSession();
    ASSERT_NE(doc, nullptr);
    CMultitrackView* view = ViewOf(doc);
    const UINT items[] = {ID_FADE_RMS, ID_FADE_SINE, ID_FADE_LINEAR, ID_FADE_EXPONENTIAL, ID_FADE_LOGARITHMIC};
    // Without a context object none of the shapes is chosen.
    for (UINT id : items) EXPECT_FALSE(Update(view, id).m_radio.value_or(true)) << "no context object, " << id;
    CComPtr<IUnknown> source;
    TrackOf(doc, 0)->GetClipAt(AddClip(doc, 0, 0, 100), &source);
    view->SetContextObject(source);
    for (SHORT shape = 0; shape < 5; ++shape) {
        Run(view, items[shape]);
        SHORT stored = -1;
        ValuesOf(source)->GetValue(kCrossfadeKey, &stored, sizeof stored);
        EXPECT_EQ(stored, shape);
        for (SHORT other = 0; other < 5; ++other)
            EXPECT_EQ(Update(view, items[other]).m_radio.value_or(false), other == shape) << shape << ", " << other;
    }
}

TEST_F(SessionViewTest, UndoAndRedoFollowTheDropDownsCount) {
    CMultitrackDoc* doc = NewShownSession();
    ASSERT_NE(doc, nullptr);
    CMultitrackView* view = ViewOf(doc);
    const std::size_t base = doc->GetUndoCount();
    CCmdUI redo = Update(view, ID_EDIT_REDO);
    EXPECT_FALSE(redo.m_enabled);
    // With nothing to redo the item is disabled and its text names no step.
    EXPECT_EQ(redo.m_text.value_or(""), "&Wiederherstellen \tStrg+Y");
    Run(view, ID_ADD_MARKER);
    Run(view, ID_ADD_REGION);
    CCmdUI undo = Update(view, ID_EDIT_UNDO);
    EXPECT_TRUE(undo.m_enabled);
    EXPECT_EQ(undo.m_text.value_or(""), "&Rückgängig Bereichsmarkierung hinzufügen\tStrg+Z");
    // A step count of 2 makes one undo go back both the region and the marker. The count then
    // drops back to 1, so the following redo brings back only one step.
    CUndoBar::SetStepCount(2);
    Run(view, ID_EDIT_UNDO);
    EXPECT_EQ(doc->GetUndoCount(), base);
    EXPECT_EQ(doc->GetRedoCount(), 2u);
    EXPECT_EQ(CUndoBar::GetStepCount(), 1);
    Run(view, ID_EDIT_REDO);
    EXPECT_EQ(doc->GetRedoCount(), 1u);
}

// Undo and redo make the session clean exactly where its content is the one on disk.
// Steps through the view's commands: E a marker added, S Datei › Speichern, U undo,
// R redo; after each the flag (m modified, c clean).
TEST_F(SessionViewTest, TheSessionIsCleanAtTheUndoPositionItWasSavedAt) {
    // In "SEURUR", the save is clean, the marker makes the session modified, and the undo returns
    // it to the saved position and so clean. Each redo and undo after that leaves and returns
    // again. In "SEESUEU" the new edit after the undo replaces the step that led to the saved
    // content, so the final undo never reaches it again.
    struct Case {
        const char* steps;
        const char* flags;
    };
    const Case cases[] = {
        {"SEURUR", "cmcmcm"},      // away from the save and back, twice
        {"SEESUURR", "cmmcmmmc"},  // saved at a later position, undone past it
        {"SEEUSRU", "cmmmcmc"},    // saved with a step to redo
        {"SEESUEU", "cmmcmmm"},    // the saved content's step was replaced by a new edit
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        // Each case gets its own session name and so its own file.
        CMultitrackDoc* doc = NewShownSession("Stufen" + std::to_string(++n));
        ASSERT_NE(doc, nullptr);
        CMultitrackView* view = ViewOf(doc);
        std::string flags;
        for (const char* step = c.steps; *step; ++step) {
            switch (*step) {
            case 'E':
                Run(view, ID_ADD_MARKER);
                break;
            case 'S':
                // A failed save ends the whole test here, not only this case.
                ASSERT_TRUE(doc->DoFileSave());
                break;
            case 'U':
                Run(view, ID_EDIT_UNDO);
                break;
            case 'R':
                Run(view, ID_EDIT_REDO);
                break;
            }
            flags += doc->IsModified() ? 'm' : 'c';
        }
        EXPECT_EQ(flags, c.flags);
        // Each case's session is closed before the next one is opened.
        doc->OnCloseDocument();
    }
}

// Fixture for the clip properties command. It imports WAV clips onto track 0 and answers the
// properties dialog.
class ClipPropertiesTest : public SessionViewTest {
protected:
    // A clip of a WAV file of the session folder at `position`, right-clicked: the
    // view's context object and the display's selection.
    CComPtr<IUnknown> FileClip(CMultitrackDoc* doc, const std::string& file, LONGLONG position = 0) {
        LONGLONG length = 0;
        EXPECT_EQ(doc->ImportFileAsClip(file, position, 0, &length), S_OK);
        EXPECT_TRUE(WaitForSources(doc));
        CComPtr<ITrack> track = TrackOf(doc, 0);
        LONGLONG key = 0;
        // Finds the clip starting at `position`. When none does, the key ends at 0.
        for (track->GetFirstClipPosition(&key); key != 0; track->GetNextClipPosition(&key)) {
            LONGLONG start = 0, end = 0;
            track->GetClipStart(key, &start, &end);
            if (start == position) break;
        }
        CComPtr<IUnknown> source;
        track->GetClipAt(key, &source);
        // Sets both the context object and the selection, as a right-click on the clip would.
        ViewOf(doc)->SetContextObject(source);
        DisplayOf(doc)->selection = {key};
        return source;
    }
    // Queues an answer for the next modal dialog: it types the title and path, then presses OK.
    void Answer(const std::string& title, const std::string& path) {
        prompt.OperateModal([title, path](CDialog& d) {
            d.SetDlgItemText(CClipPropertiesDlg::kTitle, title);
            d.SetDlgItemText(CClipPropertiesDlg::kPath, path);
            d.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0));
        });
    }
};

TEST_F(ClipPropertiesTest, RenameAndMoveTheClipsFile) {
    CMultitrackDoc* doc = NewShownSession();
    ASSERT_NE(doc, nullptr);
    const std::string from = WavFile("take.wav", 500);
    CComPtr<IUnknown> source = FileClip(doc, from);
    const std::string to = Path("moved.wav");
    Answer("Neuer Name", to);
    Run(ViewOf(doc), ID_CLIP_PROPERTIES);
    // A rename with a move shows no message. The file is gone from its old path, and the clip's
    // values hold the new path and name.
    EXPECT_TRUE(viewHost.messages.empty());
    EXPECT_FALSE(std::filesystem::exists(from));
    EXPECT_TRUE(std::filesystem::exists(to));
    EXPECT_EQ(ReadText(ValuesOf(source), kPathKey), to);
    EXPECT_EQ(ReadText(ValuesOf(source), kNameKey), "Neuer Name");
}

// The move happens on disk at once and opens no undo step: the session must still be
// saved, or the reopened session looks for the file where it was.
TEST_F(ClipPropertiesTest, AMovedFileOrNewNameIsKeptBySavingTheSession) {
    CMultitrackDoc* doc = NewShownSession();
    ASSERT_NE(doc, nullptr);
    const std::string from = WavFile("take.wav", 500);
    CComPtr<IUnknown> source = FileClip(doc, from);
    const std::string session = doc->GetPathName();
    // The session is saved and marked clean first, so the later check sees only the change made by
    // the command.
    ASSERT_TRUE(doc->OnSaveDocument(session));
    doc->SetModifiedFlag(false);
    const std::string to = Path("moved.wav");
    Answer("Neuer Name", to);
    Run(ViewOf(doc), ID_CLIP_PROPERTIES);
    ASSERT_TRUE(std::filesystem::exists(to));
    EXPECT_TRUE(doc->IsModified());
    ASSERT_TRUE(doc->OnSaveDocument(session));
    doc->OnCloseDocument();

    viewHost.messages.clear();
    viewHost.texts.clear();
    doc = Open(session);
    ASSERT_NE(doc, nullptr);
    // No message text on reopening means the clip's file was found at the path saved for it.
    EXPECT_TRUE(viewHost.texts.empty());
    CComPtr<IUnknown> reopened;
    LONGLONG key = 0;
    TrackOf(doc, 0)->GetFirstClipPosition(&key);
    TrackOf(doc, 0)->GetClipAt(key, &reopened);
    EXPECT_EQ(ReadText(ValuesOf(reopened), kPathKey), to);
    EXPECT_EQ(ReadText(ValuesOf(reopened), kNameKey), "Neuer Name");
    VARIANT_BOOL missing = VARIANT_TRUE;
    CComQIPtr<IFileSource>(reopened)->IsMissing(&missing);
    EXPECT_EQ(missing, VARIANT_FALSE);

    // A new name alone is a change to save too.
    doc->SetModifiedFlag(false);
    ViewOf(doc)->SetContextObject(reopened);
    DisplayOf(doc)->selection = {key};
    Answer("Noch ein Name", to);
    Run(ViewOf(doc), ID_CLIP_PROPERTIES);
    EXPECT_TRUE(doc->IsModified());
}

// Clips › Clip-Eigenschaften… works on the selected clip, not on the one right-clicked
// some time before; without a selected clip it is disabled.
TEST_F(ClipPropertiesTest, TheCommandActsOnTheSelectedClip) {
    CMultitrackDoc* doc = NewShownSession();
    ASSERT_NE(doc, nullptr);
    CComPtr<IUnknown> second = FileClip(doc, WavFile("zwei.wav", 500), 1000);
    CComPtr<IUnknown> first = FileClip(doc, WavFile("eins.wav", 500), 0);
    ASSERT_NE(first.p, second.p);
    // Right-clicked the first; then the second was selected by a click.
    LONGLONG secondKey = 0;
    // Starts from the first key, then walks the track to find the key whose source is the second
    // clip.
    TrackOf(doc, 0)->GetFirstClipPosition(&secondKey);
    for (LONGLONG key = secondKey; key != 0; TrackOf(doc, 0)->GetNextClipPosition(&key)) {
        CComPtr<IUnknown> clip;
        TrackOf(doc, 0)->GetClipAt(key, &clip);
        if (clip == second) secondKey = key;
    }
    DisplayOf(doc)->selection = {secondKey};
    WriteText(ValuesOf(first), kNameKey, "eins");
    WriteText(ValuesOf(second), kNameKey, "zwei");
    std::string shown;
    // The dialog's answer records the title it was opened with, proving which clip it showed.
    prompt.OperateModal([&shown](CDialog& d) {
        shown = d.GetDlgItemText(CClipPropertiesDlg::kTitle);
        d.SetDlgItemText(CClipPropertiesDlg::kTitle, "Zweiter");
        d.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0));
    });
    EXPECT_TRUE(Update(ViewOf(doc), ID_CLIP_PROPERTIES).m_enabled);
    Run(ViewOf(doc), ID_CLIP_PROPERTIES);
    EXPECT_EQ(shown, "zwei");
    EXPECT_EQ(ReadText(ValuesOf(second), kNameKey), "Zweiter");
    EXPECT_EQ(ReadText(ValuesOf(first), kNameKey), "eins");

    // With no selection and no context object the command is disabled.
    DisplayOf(doc)->selection.clear();
    ViewOf(doc)->SetContextObject(nullptr);
    EXPECT_FALSE(Update(ViewOf(doc), ID_CLIP_PROPERTIES).m_enabled);
}

// Each case makes the move or load fail. It checks the one message and its text, that the target's
// bytes are untouched, and that the clip's file, path and name stay as they were.
TEST_F(ClipPropertiesTest, RefusedChangesLeaveTheClipAsItWas) {
    struct Case {
        const char* name;
        bool removeFile;      // the clip's file is gone before the change
        const char* target;   // the new path, in the scratch folder
        bool targetIsAudio;   // the target exists as a WAV (else as text)
        UINT message;
        const char* text;
    } cases[] = {
        // An existing file is never replaced by the move.
        {"target exists", false, "taken.wav", true, IDS_CANNOT_MOVE, "kann nicht gespeichert werden."},
        // The file is gone and the new path is no audio.
        {"does not open", true, "notes.txt", false, IDS_CANNOT_LOAD, "kann nicht geladen werden."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        viewHost.messages.clear();
        viewHost.texts.clear();
        // The session name includes the target, so the two cases do not share a file.
        CMultitrackDoc* doc = NewShownSession(std::string("Sitzung ") + c.target);
        ASSERT_NE(doc, nullptr);
        const std::string from = WavFile(std::string("take-") + c.target + ".wav", 500);
        const std::string target = Path(c.target);
        // The target exists before the command runs, either as a 300-frame WAV or as four bytes of
        // text.
        if (c.targetIsAudio)
            WavFile(c.target, 300);
        else
            WriteBytes(target, {'n', 'o', 't', 'e'});
        // The target's bytes are snapshotted to prove the refused change never wrote to it.
        const std::vector<unsigned char> targetBytes = testcommon::ReadWholeFileAs<std::vector<unsigned char>>(target);
        CComPtr<IUnknown> source = FileClip(doc, from);
        const std::string oldName = ReadText(ValuesOf(source), kNameKey);
        // In the "does not open" case the clip's own file is deleted, so the clip is missing
        // before the change.
        if (c.removeFile) std::filesystem::remove(from);
        Answer("Anders", target);
        Run(ViewOf(doc), ID_CLIP_PROPERTIES);
        EXPECT_EQ(viewHost.messages, (std::vector<UINT>{c.message}));
        EXPECT_EQ(viewHost.texts, (std::vector<std::string>{"Datei " + target + " " + c.text}));
        EXPECT_EQ(testcommon::ReadWholeFileAs<std::vector<unsigned char>>(target), targetBytes);
        EXPECT_EQ(std::filesystem::exists(from), !c.removeFile);
        EXPECT_EQ(ReadText(ValuesOf(source), kPathKey), from);
        EXPECT_EQ(ReadText(ValuesOf(source), kNameKey), oldName);
        doc->OnCloseDocument();
    }
}

TEST_F(ClipPropertiesTest, OpeningAClipInTheEditor) {
    CMultitrackDoc* doc = NewShownSession();
    ASSERT_NE(doc, nullptr);
    const std::string file = WavFile("take.wav", 500);
    CComPtr<IUnknown> source = FileClip(doc, file);
    FakeDisplay* display = DisplayOf(doc);
    LONGLONG key = 0;
    TrackOf(doc, 0)->GetFirstClipPosition(&key);
    // Key 987654321 belongs to no track, so only the one real clip is opened.
    display->selection = {key, 987654321};  // a key no track holds is skipped
    Run(ViewOf(doc), ID_EDIT_CLIP);
    ASSERT_EQ(viewHost.openedClips.size(), 1u);
    EXPECT_EQ(viewHost.openedClips[0], source.p);

    // A clip whose file is gone shows its path instead of an empty document.
    const std::string gone = Path("gone.wav");
    CComPtr<IWaveSource> missing;
    missing.CoCreateInstance(CLSID_FileWaveSource);
    WriteText(ValuesOf(missing), kPathKey, gone);
    // The file does not exist, so the source opens as missing.
    CComQIPtr<IFileSource>(missing)->OpenFile(CComBSTR(gone));
    ViewOf(doc)->OpenClipInEditor(missing);
    EXPECT_EQ(viewHost.openedClips.size(), 1u);
    // The missing clip is not handed to the editor; a message naming its path is shown instead.
    EXPECT_EQ(viewHost.texts, (std::vector<std::string>{"Datei " + gone + " kann nicht geladen werden."}));
}

}  // namespace
}  // namespace sessionviewtest
