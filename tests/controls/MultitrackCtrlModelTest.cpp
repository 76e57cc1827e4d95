// The multitrack display's model without an engine: curve bytes, snapping, lanes and
// hit testing, selection with groups, and the gestures' edits with their limits.
#include <gtest/gtest.h>

#include "platform/controls/MultitrackCtrlModel.h"

namespace multitrack_model_test {
namespace {

using namespace mtdisplay;

const GUID kOtherType = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};

Clip MakeClip(std::int64_t key, std::int64_t start, std::int64_t end, std::int64_t sourceLength, std::int32_t group = 0) {
    Clip c;
    c.key = key;
    c.start = start;
    c.end = end;
    c.sourceLength = sourceLength;
    c.group = group;
    c.name = "clip " + std::to_string(key);
    return c;
}

// 1016 × 400: 1000 time columns at 100 frames each; lanes 80, 40 (a value of 20 is
// raised to the minimum) and 80 px; the third track is of another type.
Model MakeModel() {
    Model m;
    m.SetSize(1016, 400);
    Session s;
    s.tracks.resize(3);
    s.tracks[0].height = 80;
    s.tracks[0].clips = {MakeClip(1, 10000, 30000, 20000, 7), MakeClip(2, 50000, 60000, 10000)};
    s.tracks[1].height = 20;
    s.tracks[1].clips = {MakeClip(3, 20000, 40000, 20000, 7), MakeClip(4, 35000, 45000, 10000)};
    s.tracks[2].type = kOtherType;
    s.tracks[2].clips = {MakeClip(5, 0, 5000, 5000)};
    for (Track& t : s.tracks) SetFadeEnds(t.clips);
    s.length = 60000;
    m.SetSession(s);
    m.SetView({0, 100000});
    return m;
}

TEST(MultitrackModelCurve, BytesRoundTripAndDamagedValuesAreRefused) {
    Curve c;
    c.present = true;
    c.points = {{0, 1.0f}, {44100, 0.5f}};
    const std::vector<unsigned char> bytes = CurveBytes(c);
    ASSERT_EQ(bytes.size(), 5u + 24u);
    // The first point as the curve layout has it: kind, count 2, position 0, 1.0f.
    EXPECT_EQ((std::vector<unsigned char>(bytes.begin(), bytes.begin() + 17)),
              (std::vector<unsigned char>{1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F}));
    Curve back;
    ASSERT_TRUE(ParseCurve(bytes.data(), bytes.size(), &back));
    EXPECT_EQ(back.points, c.points);
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"too short", {1, 0, 0}},
        {"negative count", {1, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"count beyond the bytes", {1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F}},
        {"bytes left over", {1, 0, 0, 0, 0, 9}},
    };
    for (const Case& k : cases) {
        Curve out;
        EXPECT_FALSE(ParseCurve(k.bytes.data(), k.bytes.size(), &out)) << k.what;
    }
    // Values as playback reads them: held at the ends, linear between.
    EXPECT_DOUBLE_EQ(CurveValueAt(c, -5), 1.0);
    EXPECT_DOUBLE_EQ(CurveValueAt(c, 22050), 0.75);
    EXPECT_DOUBLE_EQ(CurveValueAt(c, 90000), 0.5);
    EXPECT_DOUBLE_EQ(CurveValueAt(Curve{}, 10), 1.0);
}

TEST(MultitrackModelSnap, NearestMultipleOfTheSnapLength) {
    Model m;
    struct Case {
        std::int64_t snap, frame, expected;
    } cases[] = {{1, 12345, 12345}, {0, 77, 77}, {1000, 1499, 1000}, {1000, 1500, 2000},
                 {1000, -400, 0},    {1000, -600, -1000}, {22050, 30000, 22050}};
    for (const Case& c : cases) {
        m.SetSnapLength(c.snap);
        EXPECT_EQ(m.Snap(c.frame), c.expected) << c.snap << " " << c.frame;
    }
}

TEST(MultitrackModelLayout, LanesAndHitTesting) {
    Model m = MakeModel();
    EXPECT_EQ(m.AreaWidth(), 1000);
    EXPECT_EQ(m.LaneHeight(1), Model::kMinLane);
    EXPECT_EQ(m.LaneTop(2), 120);
    EXPECT_EQ(m.TrackAt(119), 1);
    EXPECT_EQ(m.TrackAt(200), -1);  // below the last lane
    struct Case {
        int x, y;
        Hit::Kind kind;
        int track;
        std::int64_t key;
    } cases[] = {
        {200, 40, Hit::Clip, 0, 1},         {101, 40, Hit::ClipStart, 0, 1},  {298, 40, Hit::ClipEnd, 0, 1},
        {400, 40, Hit::Lane, 0, 0},         {370, 100, Hit::Crossfade, 1, 4}, {420, 100, Hit::Clip, 1, 4},
        {1005, 40, Hit::VScroll, -1, 0},    {500, 390, Hit::Footer, -1, 0},   {500, 250, Hit::None, -1, 0},
    };
    for (const Case& c : cases) {
        const Hit h = m.HitTest(c.x, c.y);
        EXPECT_EQ(h.kind, c.kind) << c.x << "," << c.y;
        EXPECT_EQ(h.track, c.track) << c.x << "," << c.y;
        EXPECT_EQ(h.key, c.key) << c.x << "," << c.y;
    }
    // A curve lies above the clips: its points, then its line.
    Session s = m.Data();
    s.tracks[0].curves[kVolumeCurve] = Curve{true, 1, {{20000, 1.0f}}};
    m.SetSession(s);
    const int lineY = m.CurveY(0, 1.0);
    EXPECT_EQ(m.HitTest(200, lineY).kind, Hit::CurvePoint);
    EXPECT_EQ(m.HitTest(250, lineY + 1).kind, Hit::CurveLine);
    EXPECT_EQ(m.HitTest(250, lineY + 10).kind, Hit::Clip);
}

TEST(MultitrackModelSelection, ClicksGroupsAndTheRubberBand) {
    Model m = MakeModel();
    // A grouped clip brings its group along (clips 1 and 3).
    m.Press(200, 40, false, false);
    m.Release(200, 40);
    EXPECT_EQ(m.Selection(), (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(m.SelectedTrack(), 0);
    // Shift adds, Ctrl toggles (the whole group).
    m.Press(550, 40, true, false);
    m.Release(550, 40);
    EXPECT_EQ(m.Selection(), (std::vector<std::int64_t>{1, 3, 2}));
    m.Press(200, 40, false, true);
    m.Release(200, 40);
    EXPECT_EQ(m.Selection(), (std::vector<std::int64_t>{2}));
    // A click on an empty lane: cursor and track there, selection gone.
    m.SetSnapLength(1000);
    m.Press(472, 100, false, false);
    EXPECT_EQ(m.Cursor(), 47000);
    EXPECT_EQ(m.SelectedTrack(), 1);
    EXPECT_TRUE(m.Selection().empty());
    // Dragged on, it becomes a band over lanes 1 and 2 from x 472 back to 40.
    m.Move(40, 150);
    EXPECT_EQ(m.Selection(), (std::vector<std::int64_t>{3, 4, 5}));
    EXPECT_EQ(m.Release(40, 150).kind, Edit::None);
    // Esc during a band puts the selection back.
    m.Press(472, 100, true, false);
    m.Move(0, 20);
    m.Cancel();
    EXPECT_EQ(m.Selection(), (std::vector<std::int64_t>{3, 4, 5}));
}

TEST(MultitrackModelGestures, MovesSnapAndStayOnTracksOfTheirType) {
    struct Case {
        const char* what;
        int toX, toY;
        std::vector<ClipPlace> expected;
    } cases[] = {
        // Clip 1 (with clip 3 of its group) by 53 px = 5300 frames, snapped to 5000.
        {"in time", 253, 40, {{1, 0, 0, 15000, 35000, 0}, {3, 1, 1, 25000, 45000, 0}}},
        // Never before 0: clip 1 stops at 0, clip 3 keeps the distance.
        {"before the start", 0, 40, {{1, 0, 0, 0, 20000, 0}, {3, 1, 1, 10000, 30000, 0}}},
        // Down one lane: 1 → track 1, 3 → track 2 of another type, so no track change.
        {"onto another type", 200, 100, {}},
        {"within the type", 211, 100, {{1, 0, 0, 11000, 31000, 0}, {3, 1, 1, 21000, 41000, 0}}},
    };
    for (const Case& c : cases) {
        Model m = MakeModel();
        m.SetSnapLength(1000);
        m.Press(200, 40, false, false);
        m.Move(c.toX, c.toY);
        EXPECT_EQ(m.Active(), Model::Gesture::MoveClips) << c.what;
        const Edit e = m.Release(c.toX, c.toY);
        EXPECT_EQ(e.kind, c.expected.empty() ? Edit::None : Edit::Move) << c.what;
        EXPECT_EQ(e.clips, c.expected) << c.what;
    }
    // Ungrouped, a clip goes to the next track of its type.
    Model m = MakeModel();
    m.Press(550, 40, false, false);
    m.Move(550, 100);
    const Edit e = m.Release(550, 100);
    ASSERT_EQ(e.clips.size(), 1u);
    EXPECT_EQ(e.clips[0], (ClipPlace{2, 0, 1, 50000, 60000, 0}));
}

TEST(MultitrackModelGestures, TrimsStayInsideTheSource) {
    struct Case {
        const char* what;
        int fromX, toX;
        Edit::Kind kind;
        std::int64_t start, end, offset;
    } cases[] = {
        {"start in", 101, 151, Edit::Trim, 15000, 30000, 5000},
        {"start out past the source's first frame", 101, 50, Edit::None, 10000, 30000, 0},
        {"end in", 298, 248, Edit::Trim, 10000, 25000, 0},
        {"end out past the source's last frame", 298, 400, Edit::None, 10000, 30000, 0},
        {"start past the end stops a frame before it", 101, 700, Edit::Trim, 29999, 30000, 19999},
    };
    for (const Case& c : cases) {
        Model m = MakeModel();
        m.SetSnapLength(1000);
        m.Press(c.fromX, 40, false, false);
        const Edit e = m.Release(c.toX, 40);
        EXPECT_EQ(e.kind, c.kind) << c.what;
        if (e.kind != Edit::Trim) continue;
        ASSERT_EQ(e.clips.size(), 1u);
        EXPECT_EQ(e.clips[0], (ClipPlace{1, 0, 0, c.start, c.end, c.offset})) << c.what;
    }
    // A trimmed-in start can go back out as far as the source reaches.
    Model m = MakeModel();
    Session s = m.Data();
    s.tracks[0].clips[0].start = 15000;
    s.tracks[0].clips[0].offset = 5000;
    m.SetSession(s);
    m.Press(151, 40, false, false);
    const Edit e = m.Release(20, 40);
    ASSERT_EQ(e.kind, Edit::Trim);
    EXPECT_EQ(e.clips[0], (ClipPlace{1, 0, 0, 10000, 30000, 0}));
}

TEST(MultitrackModelGestures, CurvePointsAddMoveAndRemove) {
    Model m = MakeModel();
    Session s = m.Data();
    s.tracks[0].curves[kVolumeCurve] = Curve{true, 1, {{0, 1.0f}}};
    m.SetSession(s);
    const int y = m.CurveY(0, 1.0);
    // A click on the line adds a point there.
    m.Press(400, y, false, false);
    Edit e = m.Release(400, y);
    ASSERT_EQ(e.kind, Edit::CurveChange);
    EXPECT_EQ(e.curve, kVolumeCurve);
    ASSERT_EQ(e.value.points.size(), 2u);
    EXPECT_EQ(e.value.points[1].position, 40000);
    s.tracks[0].curves[kVolumeCurve] = e.value;
    m.SetSession(s);
    // Dragged up to the lane's top: value 2; never before the point on its left.
    m.Press(400, y, false, false);
    e = m.Release(-50, m.LaneTop(0));
    ASSERT_EQ(e.kind, Edit::CurveChange);
    EXPECT_EQ(e.value.points[1].position, 0);
    EXPECT_FLOAT_EQ(e.value.points[1].value, 2.0f);
    // A press and release on a point without moving changes nothing.
    m.Press(400, y, false, false);
    EXPECT_EQ(m.Release(400, y).kind, Edit::None);
    // A double click removes it.
    ASSERT_TRUE(m.RemovePoint(400, y, &e));
    EXPECT_EQ(e.value.points, (std::vector<CurvePoint>{{0, 1.0f}}));
    EXPECT_FALSE(m.RemovePoint(450, y, &e));
}

TEST(MultitrackModelView, ZoomLimitsAndScrolling) {
    Model m = MakeModel();
    // The widest view: a minute at 44100 Hz (the session is shorter) and a tenth more.
    for (int i = 0; i < 40; ++i) m.ZoomOut();
    EXPECT_EQ(m.View().Length(), 60LL * 44100 * 11 / 10);
    for (int i = 0; i < 40; ++i) m.ZoomIn();
    EXPECT_EQ(m.View().Length(), m.MinVisible());
    EXPECT_GE(m.View().start, 0);
    // Lanes scroll only as far as they reach below the display.
    Session s = m.Data();
    s.tracks.resize(10);
    m.SetSession(s);
    m.SetScrollY(100000);
    EXPECT_EQ(m.ScrollY(), 80 + 40 + 80 + 7 * 80 - m.LanesBottom());
    EXPECT_LT(m.ScrollThumb().first, m.ScrollThumb().second);
    EXPECT_EQ(m.TrackAt(0), 5);
}

}  // namespace
}  // namespace multitrack_model_test
