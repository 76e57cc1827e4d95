// The waveform display's model: frames ↔ pixels on long waves, zoom steps, the
// visible range and selection setters, mouse gestures in each edit mode, keys and
// the scrolling that follows playback.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/controls/WaveDisplayModel.h"

using namespace wavedisplay;

namespace {

// Lets the spread of test frames below form the product (span − 1) · i in 128 bits before dividing
// by 400, so that step does not depend on the range of int64.
__extension__ typedef __int128 i128;

constexpr std::int64_t kRate = 44100;
// 2 063 880 000 frames is just under 2^31 (2 147 483 648), so this case stays below the boundary
// that the 14-hour case crosses.
constexpr std::int64_t k13Hours = 13 * 3600 * kRate;       // 2 063 880 000 frames
constexpr std::int64_t k14Hours = 14 * 3600 * kRate;       // past 2^31
// 13 · 3600 · 96 000 = 4 492 800 000, which is beyond 2^32 = 4 294 967 296.
constexpr std::int64_t k13HoursAt96k = 13LL * 3600 * 96000;  // past 2^32
constexpr std::int64_t k2p31 = std::int64_t(1) << 31;

// One zoom to check: the range of frames shown across `width` pixel columns. The name is used both
// for failure output and as the instantiated test's name.
struct AxisCase {
    const char* name;
    FrameRange view;
    int width;
};

// gtest calls this to print a failing parameter, so only the case's name is shown instead of its
// bytes.
void PrintTo(const AxisCase& c, std::ostream* os) { *os << c.name; }

class TimeAxisRoundTrip : public ::testing::TestWithParam<AxisCase> {};

// Checks that ColumnStart, PixelOf and FrameAt describe the same mapping: the columns tile the
// view exactly, frames map back to their column, and pixels keep counting outside the view.
TEST_P(TimeAxisRoundTrip, ColumnsAndFramesAgree) {
    const AxisCase& c = GetParam();
    const TimeAxis axis(c.view, c.width);
    const std::int64_t span = c.view.Length();
    EXPECT_EQ(axis.ColumnStart(0), c.view.start);
    // The columns together cover the view exactly: column 0 starts at view.start and the column
    // one past the last begins at view.end.
    EXPECT_EQ(axis.ColumnStart(c.width), c.view.end);
    // Every column (sampled on wide axes) starts where the previous one ended and its
    // first frame maps back to it.
    const int stride = std::max(1, c.width / 500);
    // With width 2000 the stride is 4, so columns 0, 4, …, 1996 are checked. The widths of 777, 3
    // and 1 are checked column by column.
    for (int x = 0; x < c.width; x += stride) {
        const std::int64_t a = axis.ColumnStart(x), b = axis.ColumnStart(x + 1);
        ASSERT_LE(a, b) << "column " << x;
        // Only when there are at least as many frames as columns must every column hold a frame.
        // Otherwise a column may be empty and only a ≤ b holds.
        if (span >= c.width) {
            ASSERT_LT(a, b) << "column " << x;
            ASSERT_EQ(axis.PixelOf(a), x) << "column " << x;
            ASSERT_EQ(axis.PixelOf(b - 1), x) << "column " << x;
            // A click in the column lands in it, on its end, or on the boundary just before it.
            const std::int64_t f = axis.FrameAt(x);
            // FrameAt may round to one frame before the column's first frame, and it may reach its
            // end b.
            ASSERT_GE(f, a - 1);
            ASSERT_LE(f, b);
        }
    }
    // Frames spread over the view map to the column that holds them.
    for (int i = 0; i <= 400; ++i) {
        // Gives 401 frames from view.start (i = 0) to view.end − 1 (i = 400). For oddWidth (span
        // 44 100), i = 200 gives frame 22 049.
        const std::int64_t f = c.view.start + static_cast<std::int64_t>((static_cast<i128>(span - 1) * i) / 400);
        const int x = axis.PixelOf(f);
        ASSERT_GE(x, 0);
        ASSERT_LT(x, c.width);
        if (span >= c.width) {
            ASSERT_LE(axis.ColumnStart(x), f);
            ASSERT_GT(axis.ColumnStart(x + 1), f);
        } else {
            // Frames wider than pixels: the frame covers [PixelOf(f), PixelOf(f + 1)).
            ASSERT_LT(x, axis.PixelOf(f + 1));
            // With at least two pixels per frame, the frame's first pixel maps back to that frame.
            // For tenFramesWide that is 200 pixels per frame. threeFramesOnThreePixels has only
            // one pixel per frame, so this check is skipped.
            if (c.width >= 2 * span) {
                ASSERT_EQ(axis.FrameAt(x), f);
            }
        }
    }
    // Outside the view, pixels continue past the edges.
    EXPECT_LT(axis.PixelOf(c.view.start - 1), 0);
    EXPECT_GE(axis.PixelOf(c.view.end), c.width);
}

// The cases cover views past 2^31 and 2^32, views that straddle 2^31, one frame per column
// (exactlyWidth), frames wider than pixels, a single column, and a width that does not divide the
// span.
INSTANTIATE_TEST_SUITE_P(
    Zooms, TimeAxisRoundTrip,
    ::testing::Values(AxisCase{"whole13h", {0, k13Hours}, 2000}, AxisCase{"whole14h", {0, k14Hours}, 1999},
                      AxisCase{"whole13hAt96k", {0, k13HoursAt96k}, 2000},
                      AxisCase{"minuteAcross2p31", {k2p31 - kRate * 30, k2p31 + kRate * 30}, 2000},
                      AxisCase{"thousandAt2p32", {(k2p31 << 1) + 17, (k2p31 << 1) + 1017}, 2000},
                      AxisCase{"exactlyWidth", {k14Hours - 2000, k14Hours}, 2000},
                      AxisCase{"tenFramesWide", {k2p31 + 3, k2p31 + 13}, 2000},
                      AxisCase{"oneColumn", {5, k13Hours}, 1}, AxisCase{"oddWidth", {0, 44100}, 777},
                      AxisCase{"threeFramesOnThreePixels", {0, 3}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TimeAxis, ExtremePositionsStayInRange) {
    const TimeAxis axis({0, 100}, 2000);
    // A frame far outside the view gives a pixel clamped to ±2^30, not an overflowed int.
    EXPECT_EQ(axis.PixelOf(std::int64_t(1) << 60), 1 << 30);
    EXPECT_EQ(axis.PixelOf(-(std::int64_t(1) << 60)), -(1 << 30));
}

// A model of a display 1001 × 201 pixels: the area is 1000 columns from x = 1, so
// with 10 000 frames every column holds 10 frames.
WaveDisplayModel MakeModel(std::int64_t length = 10000, int channels = 2) {
    WaveDisplayModel m;
    m.SetChannels(channels);
    m.SetSize(1001, 201);
    m.SetLength(length);
    return m;
}

// The model keeps selection, cursor and view inside the wave's length whenever that length
// changes.
TEST(WaveDisplayModel, NewWaveShowsAllAndKeepsStateInside) {
    WaveDisplayModel m = MakeModel();
    EXPECT_EQ(m.View(), (FrameRange{0, 10000}));
    EXPECT_FALSE(m.ZoomedIn());
    m.SetSelection({2000, 9000});
    m.SetCursor(9500);
    m.SetView({5000, 9000});
    // Shortening the wave (an edit) pulls everything inside.
    m.SetLength(6000);
    EXPECT_EQ(m.Selection(), (FrameRange{2000, 6000}));
    EXPECT_EQ(m.Cursor(), 6000);
    EXPECT_EQ(m.View(), (FrameRange{2000, 6000}));
    // A wave shown whole stays shown whole when it grows.
    m.SetView({0, 6000});
    m.SetLength(20000);
    EXPECT_EQ(m.View(), (FrameRange{0, 20000}));
    // A wave of length zero collapses the view and the selection to {0, 0}.
    m.SetLength(0);
    EXPECT_EQ(m.View(), (FrameRange{0, 0}));
    EXPECT_EQ(m.Selection(), (FrameRange{0, 0}));
}

// One setter call: the range before it, whether the start or the end is set, the value given, and
// the range expected after. Both the view table and the selection table use it.
struct SetterCase {
    const char* name;
    FrameRange before;
    bool setStart;
    std::int64_t value;
    FrameRange after;
};

TEST(WaveDisplayModel, ViewSetters) {
    // The view always keeps its length of 2000 when a value would cross its other edge. For
    // example, start 9500 would end at 11 500, so the view is pushed back to {8000, 10000}. End 0
    // gives {−2000, 0}, which is pushed forward to {0, 2000}.
    const SetterCase cases[] = {
        {"start inside", {1000, 3000}, true, 2000, {2000, 3000}},
        {"start past end keeps the length", {1000, 3000}, true, 5000, {5000, 7000}},
        {"start past end near the wave's end", {1000, 3000}, true, 9500, {8000, 10000}},
        {"start below 0", {1000, 3000}, true, -50, {0, 3000}},
        {"end inside", {1000, 3000}, false, 5000, {1000, 5000}},
        {"end before start keeps the length", {4000, 6000}, false, 3000, {1000, 3000}},
        {"end past the wave", {1000, 3000}, false, 1 << 30, {1000, 10000}},
        {"end at 0", {1000, 3000}, false, 0, {0, 2000}},
    };
    for (const SetterCase& c : cases) {
        WaveDisplayModel m = MakeModel();
        m.SetView(c.before);
        ASSERT_EQ(m.View(), c.before) << c.name;
        if (c.setStart)
            m.SetViewStart(c.value);
        else
            m.SetViewEnd(c.value);
        EXPECT_EQ(m.View(), c.after) << c.name;
    }
}

TEST(WaveDisplayModel, SelectionSetters) {
    // Unlike the view, the selection does not keep its length: a start past the end (500 after
    // 200) or an end before the start collapses it to an empty range at the value given.
    const SetterCase cases[] = {
        {"start then end as hosts do", {100, 200}, true, 500, {500, 500}},
        {"start inside", {100, 200}, true, 150, {150, 200}},
        {"end before start", {100, 200}, false, 50, {50, 50}},
        {"end clamps", {100, 200}, false, 20000, {100, 10000}},
        {"empty selection is valid", {100, 200}, false, 100, {100, 100}},
    };
    for (const SetterCase& c : cases) {
        WaveDisplayModel m = MakeModel();
        m.SetSelection(c.before);
        if (c.setStart)
            m.SetSelectionStart(c.value);
        else
            m.SetSelectionEnd(c.value);
        EXPECT_EQ(m.Selection(), c.after) << c.name;
    }
}

// ZoomIn halves the 10 000-frame view around an anchor. The selection's centre is used when there
// is a selection, the cursor when there is none. The cursor at 2000 sits at 20 % of the view, so
// the new start is 2000 − 0.2 · 5000 = 1000.
TEST(WaveDisplayModel, ZoomStepsAroundTheAnchor) {
    struct Case {
        const char* name;
        FrameRange selection;
        std::int64_t cursor;
        FrameRange afterIn;
    };
    const Case cases[] = {
        // The selection's centre (5000) keeps its place in the view (the middle).
        {"selection", {4000, 6000}, 0, {2500, 7500}},
        // The cursor at 20 % of the view stays at 20 %.
        {"cursor", {0, 0}, 2000, {1000, 6000}},
        {"cursor at the start", {0, 0}, 0, {0, 5000}},
        {"cursor at the end", {10000, 10000}, 10000, {5000, 10000}},
    };
    for (const Case& c : cases) {
        WaveDisplayModel m = MakeModel();
        m.SetSelection(c.selection);
        m.SetCursor(c.cursor);
        m.ZoomIn();
        EXPECT_EQ(m.View(), c.afterIn) << c.name;
        m.ZoomOut();
        EXPECT_EQ(m.View(), (FrameRange{0, 10000})) << c.name;
    }
    // Zooming in stops at the smallest visible range; out stops at the whole wave.
    WaveDisplayModel m = MakeModel();
    m.SetCursor(7777);
    // Forty halvings would go far below kMinVisible. The view stops there and still holds the
    // cursor.
    for (int i = 0; i < 40; ++i) m.ZoomIn();
    EXPECT_EQ(m.View().Length(), WaveDisplayModel::kMinVisible);
    EXPECT_TRUE(m.View().start <= 7777 && 7777 <= m.View().end);
    for (int i = 0; i < 40; ++i) m.ZoomOut();
    EXPECT_EQ(m.View(), (FrameRange{0, 10000}));
}

// The display's 2000 columns (size 2001) show a wave longer than 2^31 frames, with the cursor past
// 2^31.
TEST(WaveDisplayModel, ZoomOnA14HourWave) {
    WaveDisplayModel m = MakeModel(k14Hours, 2);
    m.SetSize(2001, 400);
    m.SetCursor(k2p31 + 12345);
    int steps = 0;
    while (m.View().Length() > 1000 && steps < 64) {
        m.ZoomIn();
        ++steps;
        ASSERT_LE(m.View().start, k2p31 + 12345);
        ASSERT_GE(m.View().end, k2p31 + 12345);
    }
    // After 21 halvings about 1060 frames are still shown, which is more than 1000, so the 22nd
    // halving is the one that ends the loop.
    EXPECT_EQ(steps, 22);  // 2^22 · 1000 > 14 h
    // The cursor's column does not move while zooming around it (but for the view
    // starting on a whole frame, half a frame's width at this zoom).
    const int before = m.Axis().PixelOf(m.Cursor());
    m.ZoomIn();
    // The tolerance is one pixel plus half a frame's width: at 2000 columns, a frame is 2000 /
    // length pixels wide.
    EXPECT_NEAR(m.Axis().PixelOf(m.Cursor()), before, 1 + 1000.0 / double(m.View().Length()));
    // Wheel zoom keeps the frame under the mouse under it.
    const std::int64_t under = m.Axis().FrameAt(700);
    // x = 701 on the display is area column 700, since the area starts at x = 1.
    m.ZoomAt(701, 0.5);
    EXPECT_NEAR(double(m.Axis().FrameAt(700)), double(under), 1.0);
}

// ScrollBy moves by fractions of the view's length and clamps to the wave. For example, −0.1 of
// 2000 moves back 200 frames, and ScrollTo(−5) stops at 0.
TEST(WaveDisplayModel, ScrollStaysInside) {
    WaveDisplayModel m = MakeModel();
    m.SetView({1000, 3000});
    m.ScrollBy(1.0);
    EXPECT_EQ(m.View(), (FrameRange{3000, 5000}));
    m.ScrollBy(10.0);
    EXPECT_EQ(m.View(), (FrameRange{8000, 10000}));
    m.ScrollBy(-0.1);
    EXPECT_EQ(m.View(), (FrameRange{7800, 9800}));
    m.ScrollTo(-5);
    EXPECT_EQ(m.View(), (FrameRange{0, 2000}));
}

// ---- mouse ------------------------------------------------------------------------------

struct Point {
    int x, y;
};

// One mouse gesture: the edit mode, the selection before it, whether Shift is held, the press,
// move and release points, then the selection, cursor, view and channel mask expected afterwards,
// and the gesture active after the move.
struct DragCase {
    const char* name;
    EditMode mode;
    FrameRange selectionBefore;
    bool shift;
    Point press, move, release;
    FrameRange selection;
    std::int64_t cursor;
    FrameRange view;
    std::uint32_t mask;
    WaveDisplayModel::Gesture gestureAfterMove;
};

// Strip layout of the 1001 × 201 display with two channels: area 2 … 198,
// strips 94 high at 2 and 104. Rows: 50 middle of channel 0, 10 its top quarter,
// 110 the top quarter of channel 1.
using G = WaveDisplayModel::Gesture;
// The area starts at x = 1 and each column is 10 frames, so x 101 is frame 1000 and x 501 is frame
// 5000. x 1200 clamps to the wave's end at 10 000. A one-pixel move inside the selection stays
// MaybeDragOut and collapses the selection to frame 2010, while 30 pixels become DragOut. A zoom
// click halves the view around 5000. Mask 1 or 2 is a single channel, mask 3 both.
const DragCase kDrags[] = {
    {"select to the right", EditMode::Select, {0, 0}, false, {101, 50}, {301, 60}, {301, 60}, {1000, 3000}, 1000, {0, 10000}, 3, G::Select},
    {"select to the left", EditMode::Select, {0, 0}, false, {501, 50}, {201, 50}, {201, 50}, {2000, 5000}, 2000, {0, 10000}, 3, G::Select},
    {"past the right edge", EditMode::Select, {0, 0}, false, {901, 50}, {1200, 50}, {1200, 50}, {9000, 10000}, 9000, {0, 10000}, 3, G::Select},
    {"top quarter picks one channel", EditMode::Select, {0, 0}, false, {101, 10}, {201, 12}, {201, 12}, {1000, 2000}, 1000, {0, 10000}, 1, G::Select},
    {"second channel alone", EditMode::Select, {0, 0}, false, {101, 110}, {201, 150}, {201, 150}, {1000, 2000}, 1000, {0, 10000}, 2, G::Select},
    {"channel drag over both strips", EditMode::Select, {0, 0}, false, {101, 10}, {201, 150}, {201, 150}, {1000, 2000}, 1000, {0, 10000}, 3, G::Select},
    {"shift extends from the far end", EditMode::Select, {1000, 3000}, true, {501, 50}, {501, 50}, {501, 50}, {1000, 5000}, 1000, {0, 10000}, 3, G::Select},
    {"grab the right edge", EditMode::Select, {1000, 3000}, false, {302, 50}, {401, 50}, {401, 50}, {1000, 4000}, 1000, {0, 10000}, 3, G::Select},
    {"grab the left edge", EditMode::Select, {1000, 3000}, false, {100, 50}, {51, 50}, {51, 50}, {500, 3000}, 500, {0, 10000}, 3, G::Select},
    {"drag out of the selection", EditMode::Select, {1000, 3000}, false, {201, 50}, {231, 50}, {231, 50}, {1000, 3000}, 0, {0, 10000}, 3, G::DragOut},
    {"click inside the selection", EditMode::Select, {1000, 3000}, false, {201, 50}, {202, 51}, {202, 51}, {2010, 2010}, 2010, {0, 10000}, 3, G::MaybeDragOut},
    {"zoom to a dragged range", EditMode::Zoom, {500, 600}, false, {101, 50}, {301, 50}, {301, 50}, {500, 600}, 0, {1000, 3000}, 3, G::Zoom},
    {"zoom click halves around the point", EditMode::Zoom, {0, 0}, false, {501, 50}, {501, 50}, {501, 50}, {0, 0}, 0, {2500, 7500}, 3, G::Zoom},
    {"scrub moves the cursor only", EditMode::Scrub, {1000, 3000}, false, {101, 50}, {601, 50}, {601, 50}, {1000, 3000}, 6000, {0, 10000}, 3, G::Scrub},
};

void PrintTo(const DragCase& c, std::ostream* os) { *os << c.name; }

class MouseDrag : public ::testing::TestWithParam<DragCase> {};

TEST_P(MouseDrag, EndsWhereExpected) {
    const DragCase& c = GetParam();
    WaveDisplayModel m = MakeModel();
    m.SetMode(c.mode);
    m.SetSelection(c.selectionBefore);
    // Both channels are set beforehand, so the mask that each case expects comes from the gesture
    // alone.
    m.SetChannelMask(3);
    m.Press(c.press.x, c.press.y, c.shift);
    m.Move(c.move.x, c.move.y);
    EXPECT_EQ(m.Active(), c.gestureAfterMove);
    m.Release(c.release.x, c.release.y);
    EXPECT_EQ(m.Active(), G::None);
    EXPECT_EQ(m.Selection(), c.selection);
    EXPECT_EQ(m.Cursor(), c.cursor);
    EXPECT_EQ(m.View(), c.view);
    EXPECT_EQ(m.ChannelMask(), c.mask);
}

// gtest parameter names may hold only letters, digits and underscores, so spaces and punctuation
// in the case names become '_'.
INSTANTIATE_TEST_SUITE_P(EditModes, MouseDrag, ::testing::ValuesIn(kDrags), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

// Row 10 would pick channel 0 alone, but with channel selection off the mask stays 3. A mono wave
// can only have mask 1.
TEST(MouseDrag, ChannelSelectionSwitchedOffOrMono) {
    WaveDisplayModel m = MakeModel();
    m.SetAllowChannelSelection(false);
    m.Press(101, 10, false);
    m.Release(201, 10);
    EXPECT_EQ(m.ChannelMask(), 3u);
    WaveDisplayModel mono = MakeModel(10000, 1);
    mono.Press(101, 5, false);
    mono.Release(201, 5);
    EXPECT_EQ(mono.ChannelMask(), 1u);
}

// With drag and drop off, a press inside the selection starts a new selection from frame 2000
// instead of a drag-out.
TEST(MouseDrag, DragAndDropOffSelectsInsideTheSelection) {
    WaveDisplayModel m = MakeModel();
    m.SetDragAndDrop(false);
    m.SetSelection({1000, 3000});
    m.Press(201, 50, false);
    m.Move(251, 50);
    EXPECT_EQ(m.Active(), G::Select);
    m.Release(251, 50);
    EXPECT_EQ(m.Selection(), (FrameRange{2000, 2500}));
}

// A press in the flag band at x 201 hits the marker at frame 2000, and moving 200 pixels moves it
// 2000 frames. The region at 6000 is moved 500 frames by a 50-pixel drag and keeps its length.
TEST(MouseDrag, MarkerDragAndEscape) {
    WaveDisplayModel m = MakeModel();
    m.SetAnchors({AnchorMark{7, 2000, 0, false, "Marke 1"}, AnchorMark{8, 6000, 500, true, "Spur1"}});
    // The flag band starts at the strips' top (row 2).
    EXPECT_EQ(m.Press(201, 5, false), G::MoveAnchor);
    EXPECT_EQ(m.DraggedAnchor(), 0);
    m.Move(401, 5);
    EXPECT_EQ(m.Anchors()[0].position, 4000);
    m.Key(0x1B, false, false);  // Esc puts it back
    EXPECT_EQ(m.Anchors()[0].position, 2000);
    EXPECT_EQ(m.Active(), G::None);
    EXPECT_EQ(m.Press(601, 5, false), G::MoveAnchor);
    m.Release(651, 5);
    EXPECT_EQ(m.Anchors()[1].position, 6500);
    EXPECT_EQ(m.Anchors()[1].length, 500);
    // Below the band the press selects.
    EXPECT_EQ(m.Press(205, 60, false), G::Select);
}

// CancelGesture puts back both the selection and the cursor as they were before the press, even
// after the move has already changed them.
TEST(MouseDrag, EscapeRestoresTheSelection) {
    WaveDisplayModel m = MakeModel();
    m.SetSelection({100, 200});
    m.SetCursor(100);
    m.Press(501, 50, false);
    m.Move(801, 50);
    EXPECT_EQ(m.Selection(), (FrameRange{5000, 8000}));
    m.CancelGesture();
    EXPECT_EQ(m.Selection(), (FrameRange{100, 200}));
    EXPECT_EQ(m.Cursor(), 100);
}

// The view is a fifth of the wave, and the thumb spans columns 0 to 201. A press beside the thumb
// pages by one view length, while a press on it starts a thumb drag.
TEST(MouseDrag, ScrollBarPagesAndThumb) {
    WaveDisplayModel m = MakeModel();
    m.SetView({0, 2000});
    ASSERT_TRUE(m.Layout().scrollBar);
    const int barY = m.Layout().ScrollBarTop() + 5;
    const auto [left, right] = m.ScrollThumb();
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 201);
    m.Press(600, barY, false);  // right of the thumb: a page on
    EXPECT_EQ(m.View(), (FrameRange{2000, 4000}));
    EXPECT_EQ(m.Press(250, barY, false), G::ScrollThumb);
    m.Move(550, barY);  // 300 px of 1001 is about 3000 frames further
    EXPECT_NEAR(double(m.View().start), 5000.0, 10.0);
    m.Release(550, barY);
    // Strips end above the bar.
    EXPECT_LE(m.Layout().AreaBottom(), m.Layout().ScrollBarTop());
}

// Right moves the cursor 100 frames. Shift moves one column of 10 frames and extends the
// selection: the first Shift+Left collapses {5100, 5110} back to the anchor, and the second gives
// {5090, 5100}. Ctrl+Left scrolls a tenth of the 2000-frame view. A key that changes nothing
// returns false.
TEST(WaveDisplayModel, Keys) {
    constexpr unsigned kLeft = 0x25, kRight = 0x27;
    WaveDisplayModel m = MakeModel();
    m.SetCursor(5000);
    m.SetSelection({5000, 5000});
    EXPECT_TRUE(m.Key(kRight, false, false));  // ten columns of 10 frames
    EXPECT_EQ(m.Cursor(), 5100);
    EXPECT_TRUE(m.Key(kRight, true, false));  // Shift: one column, extending
    EXPECT_EQ(m.Selection(), (FrameRange{5100, 5110}));
    EXPECT_TRUE(m.Key(kLeft, true, false));
    EXPECT_TRUE(m.Key(kLeft, true, false));
    EXPECT_EQ(m.Selection(), (FrameRange{5090, 5100}));
    EXPECT_FALSE(m.Key(kLeft, false, true));  // Ctrl scrolls, but the whole wave is shown
    m.SetView({4000, 6000});
    EXPECT_TRUE(m.Key(kLeft, false, true));
    EXPECT_EQ(m.View(), (FrameRange{3800, 5800}));
    EXPECT_FALSE(m.Key(0x41, false, false));  // keys it does not know
}

TEST(Layout, StripsAndAmplitudes) {
    // Rows 2 to 95 belong to strip 0, rows 96 to 103 are the gap, strip 1 starts at row 104, and
    // row 198 lies outside both strips.
    const StripLayout s = StripLayout::Make(2, 198, 2, 8);
    EXPECT_EQ(s.height, 94);
    EXPECT_EQ(s.StripTop(1), 104);
    EXPECT_EQ(s.StripAt(2), 0);
    EXPECT_EQ(s.StripAt(95), 0);
    EXPECT_EQ(s.StripAt(96), -1);  // the gap
    EXPECT_EQ(s.StripAt(104), 1);
    EXPECT_EQ(s.StripAt(198), -1);
    EXPECT_EQ(StripLayout::Make(0, 20, 8, 8).height, 0);  // no room: no strips drawn

    struct Case {
        float amplitude;
        int height, zoom, row;
    };
    // At height 101 and zoom 100, +1 maps to row 0, 0 to row 50 and −1 to row 100. Zoom 200
    // doubles the amplitude, so 0.5 reaches row 0. Values past full scale clamp to the top or
    // bottom row. A strip one row high puts everything on row 0.
    const Case rows[] = {{1.0f, 101, 100, 0},  {-1.0f, 101, 100, 100}, {0.0f, 101, 100, 50},
                         {0.5f, 101, 100, 25}, {0.5f, 101, 200, 0},    {0.25f, 101, 200, 25},
                         {2.0f, 101, 100, 0},  {-3.0f, 101, 100, 100}, {0.9f, 1, 100, 0}};
    for (const Case& c : rows) EXPECT_EQ(AmplitudeRow(c.amplitude, c.height, c.zoom), c.row) << c.amplitude << " " << c.zoom;
}

// Page jumps a whole view once the position reaches the view's end, clamped to the last page.
// KeepInView scrolls so that 980 sits 50 frames before the end, and jumps to the position when it
// lies behind the view. Centre puts the position in the middle unless the wave's end stops it.
// When the whole wave is shown, nothing moves.
TEST(Playback, FollowsPerScrollMode) {
    struct Case {
        const char* name;
        ScrollMode mode;
        FrameRange view;
        std::int64_t position;
        FrameRange after;
    };
    const Case cases[] = {
        {"none", ScrollMode::None, {0, 1000}, 5000, {0, 1000}},
        {"page: inside", ScrollMode::Page, {0, 1000}, 999, {0, 1000}},
        {"page: jumps", ScrollMode::Page, {0, 1000}, 1000, {1000, 2000}},
        {"page: last page", ScrollMode::Page, {0, 1000}, 9500, {9000, 10000}},
        {"keep: inside", ScrollMode::KeepInView, {0, 1000}, 900, {0, 1000}},
        {"keep: scrolls with a margin", ScrollMode::KeepInView, {0, 1000}, 980, {30, 1030}},
        {"keep: behind", ScrollMode::KeepInView, {5000, 6000}, 100, {100, 1100}},
        {"centre", ScrollMode::Centre, {0, 1000}, 4000, {3500, 4500}},
        {"centre near the end", ScrollMode::Centre, {0, 1000}, 9900, {9000, 10000}},
        {"whole wave shown", ScrollMode::Centre, {0, 10000}, 4000, {0, 10000}},
    };
    for (const Case& c : cases) EXPECT_EQ(FollowPlayback(c.view, c.position, 10000, c.mode), c.after) << c.name;
}

// A range is shifted into the bounds and keeps its length when it fits. {100, 200} into {0, 150}
// becomes {50, 150}. A range longer than the bounds becomes the bounds themselves.
TEST(Sections, MoveInto) {
    EXPECT_EQ(MoveInto({100, 200}, {0, 150}), (FrameRange{50, 150}));
    EXPECT_EQ(MoveInto({100, 200}, {150, 1000}), (FrameRange{150, 250}));
    EXPECT_EQ(MoveInto({100, 200}, {120, 170}), (FrameRange{120, 170}));
    EXPECT_EQ(MoveInto({100, 200}, {0, 1000}), (FrameRange{100, 200}));
}

}  // namespace
