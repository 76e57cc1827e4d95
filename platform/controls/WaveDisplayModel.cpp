/*
 * Holds the display's geometry and state logic. It converts between frames and pixel columns with
 * exact 128-bit rounding, lays out channel strips and value scales, and keeps view, selection and
 * cursor clamped to [0, length]. Mouse gestures run as Press, then any number of Move calls, then
 * Release or CancelGesture: Press saves selection, view, cursor and mask so a cancel can restore
 * them, and records the active gesture that Move and Release switch on. Zooming and scrolling all
 * end in SetView. Key handles the arrow keys and Escape and reports whether anything changed.
 */
#include "platform/controls/WaveDisplayModel.h"

#include <algorithm>
#include <cmath>

namespace wavedisplay {

namespace {

// A pixel count times a frame count can exceed 64 bits, so these products are formed in 128 bits
// before dividing.
__extension__ typedef __int128 i128;

// The only keys Key handles; any other key returns false.
constexpr unsigned kVkLeft = 0x25, kVkRight = 0x27, kVkEscape = 0x1B;

// Rounds towards negative infinity, where C++ division truncates towards zero: FloorDiv(-7, 2)
// gives q = -3 with remainder -1 and signs that differ, so -4. b must not be zero.
std::int64_t FloorDiv(i128 a, i128 b) {
    i128 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return static_cast<std::int64_t>(q);
}

// Ceiling through floor: CeilDiv(7, 2) = -FloorDiv(-7, 2) = 4.
std::int64_t CeilDiv(i128 a, i128 b) { return -FloorDiv(-a, b); }

}  // namespace

// Shifts r inside bounds and keeps its length; a range as long as bounds or longer becomes bounds.
// Only one side needs correcting, because r is shorter than bounds: {90, 110} in {0, 100} gives
// {80, 100}.
FrameRange MoveInto(FrameRange r, FrameRange bounds) {
    if (r.Length() >= bounds.Length()) return bounds;
    if (r.end > bounds.end) return {bounds.end - r.Length(), bounds.end};
    if (r.start < bounds.start) return {bounds.start, bounds.start + r.Length()};
    return r;
}

// ---- TimeAxis ----------------------------------------------------------------------

TimeAxis::TimeAxis(FrameRange view, int width) : view_(view), width_(width < 1 ? 1 : width) {
    // Width is at least 1 and the view is never empty, so the divisions below never divide by
    // zero.
    if (view_.end <= view_.start) view_.end = view_.start + 1;
}

// First frame of column x, ceil(x·length/width): view {0, 1000} at width 300 gives column 1 → 4.
std::int64_t TimeAxis::ColumnStart(int x) const {
    return view_.start + CeilDiv(i128(x) * view_.Length(), width_);
}

// Nearest frame to x, floor(x·length/width + 1/2) in integers: view {0, 1000}, width 300, x = 1
// gives floor(2300/600) = 3.
std::int64_t TimeAxis::FrameAt(int x) const {
    return view_.start + FloorDiv(i128(2) * x * view_.Length() + width_, i128(2) * width_);
}

// Floors frames that lie off-screen too, to negative or large columns. The clamp to ±2^30 leaves
// room for callers that add the area's left edge or a flag width without overflowing int.
int TimeAxis::PixelOf(std::int64_t f) const {
    const std::int64_t p = FloorDiv(i128(f - view_.start) * width_, view_.Length());
    constexpr std::int64_t kLimit = std::int64_t(1) << 30;
    return static_cast<int>(std::clamp(p, -kLimit, kLimit));
}

// Below 1 when fewer frames are visible than columns.
double TimeAxis::FramesPerPixel() const { return double(view_.Length()) / width_; }

// ---- strips and scales ----------------------------------------------------------------

StripLayout StripLayout::Make(int top, int bottom, int channels, int gap) {
    // Shares the height between the strips minus the gaps between them: top 0, bottom 100, 2
    // channels, gap 4 gives strips 48 high. With no channels, one strip's height is still
    // computed, but count stays 0, so StripAt finds nothing.
    StripLayout s;
    s.top = top;
    s.gap = gap;
    s.count = std::max(channels, 0);
    const int n = std::max(channels, 1);
    s.height = std::max((bottom - top - gap * (n - 1)) / n, 0);
    return s;
}

// Gives -1 above the strips, below the last strip and in the gaps between strips.
int StripLayout::StripAt(int y) const {
    if (y < top || height <= 0) return -1;
    const int c = (y - top) / (height + gap);
    if (c >= count) return -1;
    return y - StripTop(c) < height ? c : -1;
}

// Logarithmic only when both bounds are positive and maximum exceeds minimum; otherwise the scale
// is linear. Pixels is at least 1.
ValueScale::ValueScale(double minimum, double maximum, int origin, int pixels, bool reversed, bool logarithmic)
    : lo_(minimum), hi_(maximum), origin_(origin), pixels_(std::max(pixels, 1)), reversed_(reversed),
      log_(logarithmic && minimum > 0 && maximum > minimum) {}

double ValueScale::PixelOf(double value) const {
    double t;
    // Values below a millionth of the minimum are raised to that, so the logarithm never sees zero
    // or a negative value.
    if (log_)
        t = std::log(std::max(value, lo_ * 1e-6) / lo_) / std::log(hi_ / lo_);
    else
        t = hi_ == lo_ ? 0.0 : (value - lo_) / (hi_ - lo_);
    // The maximum lands on the last pixel, origin + pixels − 1; reversed puts it on origin.
    const double span = pixels_ - 1;
    return origin_ + (reversed_ ? (1.0 - t) * span : t * span);
}

// verticalZoom is a percentage, and anything below 1 counts as 1. Height 101 at 100 % puts
// amplitude 0.5 on row 25; at 200 % it reaches row 0, and larger values are clipped there.
int AmplitudeRow(float amplitude, int height, int verticalZoom) {
    if (height <= 1) return 0;
    const double zoom = std::max(verticalZoom, 1) / 100.0;
    // +full scale on row 0, −full scale on the last row, 0 in the middle.
    const double half = (height - 1) / 2.0;
    const double row = half - double(amplitude) * zoom * half;
    return static_cast<int>(std::lround(std::clamp(row, 0.0, double(height - 1))));
}

// A view that is empty or already covers the whole wave is returned unchanged.
FrameRange FollowPlayback(FrameRange view, std::int64_t position, std::int64_t length, ScrollMode mode) {
    const std::int64_t span = view.Length();
    const FrameRange all{0, length};
    if (span <= 0 || span >= length) return view;
    switch (mode) {
    case ScrollMode::None:
        return view;
    case ScrollMode::Page:
        if (position >= view.start && position < view.end) return view;
        // Jumps a page so the position becomes the left edge; near the end MoveInto pulls the page
        // back.
        return MoveInto({position, position + span}, all);
    case ScrollMode::KeepInView: {
        // Scroll just enough, keeping a twentieth of the view ahead of the cursor.
        const std::int64_t margin = span / 20;
        // View {0, 1000} has margin 50; position 960 exceeds 950, so the view becomes {10, 1010},
        // moved inside the wave.
        if (position > view.end - margin) return MoveInto({position + margin - span, position + margin}, all);
        if (position < view.start) return MoveInto({position, position + span}, all);
        return view;
    }
    case ScrollMode::Centre:
        // Centres the position except near either end, where MoveInto stops the view at the wave's
        // edge.
        return MoveInto({position - span / 2, position - span / 2 + span}, all);
    }
    // Reached only for a value outside the enumerators.
    return view;
}

int DisplayLayout::AreaBottom() const {
    // The wave area stops above the scroll bar when there is one, and never ends above kTopInset.
    return std::max(height - (scrollBar ? kScrollBarHeight + kScrollBarGap : kBottomInset), kTopInset);
}

// ---- the display's state ----------------------------------------------------------------

std::int64_t WaveDisplayModel::ClampFrame(std::int64_t f) const { return std::clamp<std::int64_t>(f, 0, length_); }

std::uint32_t WaveDisplayModel::AllChannels() const {
    // Shifting a 32-bit value by 32 is undefined, hence the special case. Two channels give 0b11,
    // and none give 0.
    return channels_ >= 32 ? 0xFFFFFFFFu : (1u << channels_) - 1u;
}

void WaveDisplayModel::SetLength(std::int64_t length) {
    // Measured against the old length. A view that showed the whole wave keeps showing all of it;
    // any other view keeps its span and moves inside, unless it is now too long, in which case it
    // becomes the whole wave.
    const bool wasWhole = view_.start == 0 && view_.end == length_;
    length_ = std::max<std::int64_t>(length, 0);
    if (wasWhole || view_.Length() <= 0)
        view_ = {0, length_};
    else
        view_ = MoveInto(view_, {0, length_});
    selection_ = {ClampFrame(selection_.start), ClampFrame(selection_.end)};
    cursor_ = ClampFrame(cursor_);
}

// One mask bit per channel limits the count to 32.
void WaveDisplayModel::SetChannels(int channels) { channels_ = std::clamp(channels, 0, 32); }

void WaveDisplayModel::SetSize(int width, int height) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
}

DisplayLayout WaveDisplayModel::Layout() const {
    DisplayLayout l;
    l.width = width_;
    l.height = height_;
    // The scroll bar is shown exactly when ZoomedIn reports true.
    l.scrollBar = ZoomedIn();
    return l;
}

void WaveDisplayModel::SetView(FrameRange v) {
    // Without content the view collapses to {0, 0}.
    if (length_ <= 0) {
        view_ = {0, 0};
        return;
    }
    v.start = ClampFrame(v.start);
    v.end = ClampFrame(v.end);
    // An empty range after clamping keeps the old span from its start: length 1000, old span 200,
    // {1200, 1300} clamps to {1000, 1000}, becomes {1000, 1200} and moves to {800, 1000}.
    if (v.end <= v.start) {
        const std::int64_t span = std::max<std::int64_t>(view_.Length(), 1);
        v = MoveInto({v.start, v.start + span}, {0, length_});
    }
    view_ = v;
}

void WaveDisplayModel::SetViewStart(std::int64_t start) {
    start = ClampFrame(start);
    // A start at or past the view's end moves the whole view to begin there, keeping its span.
    if (start < view_.end)
        SetView({start, view_.end});
    else
        SetView(MoveInto({start, start + std::max<std::int64_t>(view_.Length(), 1)}, {0, length_}));
}

void WaveDisplayModel::SetViewEnd(std::int64_t end) {
    end = ClampFrame(end);
    // An end at or before the view's start moves the whole view to end there.
    if (end > view_.start)
        SetView({view_.start, end});
    else
        SetView(MoveInto({end - std::max<std::int64_t>(view_.Length(), 1), end}, {0, length_}));
}

// The zoom centre is, in order: the middle of a non-empty selection that overlaps the view, then
// the cursor when it is in view, then the view's middle.
std::int64_t WaveDisplayModel::ZoomAnchor() const {
    if (!selection_.Empty() && selection_.end > view_.start && selection_.start < view_.end)
        return selection_.start + selection_.Length() / 2;
    if (cursor_ >= view_.start && cursor_ <= view_.end) return cursor_;
    return view_.start + view_.Length() / 2;
}

void WaveDisplayModel::SetSpanAround(std::int64_t anchor, double relative, std::int64_t span) {
    // The span is clamped between kMinVisible (or the length, when that is shorter) and the
    // length. The anchor keeps its relative place: anchor 500, relative 0.25, span 400 gives {400,
    // 800}.
    span = std::clamp<std::int64_t>(span, std::min(kMinVisible, length_), length_);
    const std::int64_t start = anchor - static_cast<std::int64_t>(std::llround(relative * double(span)));
    SetView(MoveInto({start, start + span}, {0, length_}));
}

void WaveDisplayModel::ZoomIn() {
    if (length_ <= 0) return;
    const std::int64_t a = ZoomAnchor();
    const double rel = view_.Length() > 0 ? double(a - view_.start) / double(view_.Length()) : 0.5;
    SetSpanAround(a, rel, view_.Length() / 2);
}

void WaveDisplayModel::ZoomOut() {
    if (length_ <= 0) return;
    const std::int64_t a = ZoomAnchor();
    const double rel = view_.Length() > 0 ? double(a - view_.start) / double(view_.Length()) : 0.5;
    // Doubling a view longer than half the wave would pass the length, so the view becomes the
    // whole wave instead.
    const std::int64_t span = view_.Length() > length_ / 2 ? length_ : view_.Length() * 2;
    SetSpanAround(a, rel, span);
}

void WaveDisplayModel::ZoomAt(int x, double factor) {
    if (length_ <= 0 || factor <= 0) return;
    const TimeAxis axis = Axis();
    // The frame under x stays under x, because rel is x's fraction of the width; a factor below 1
    // zooms in.
    const int px = std::clamp(x - DisplayLayout::kLeftInset, 0, axis.Width());
    const std::int64_t a = axis.FrameAt(px);
    const double rel = double(px) / axis.Width();
    SetSpanAround(a, rel, static_cast<std::int64_t>(std::llround(double(view_.Length()) * factor)));
}

void WaveDisplayModel::ScrollBy(double pages) {
    const std::int64_t delta = static_cast<std::int64_t>(std::llround(pages * double(view_.Length())));
    // A step that rounds to zero frames still moves one frame, so short views can scroll.
    ScrollTo(view_.start + (delta == 0 ? (pages < 0 ? -1 : 1) : delta));
}

void WaveDisplayModel::ScrollTo(std::int64_t start) {
    SetView(MoveInto({start, start + view_.Length()}, {0, length_}));
}

void WaveDisplayModel::SetSelectionStart(std::int64_t start) {
    start = ClampFrame(start);
    // A start past the end drags the end along.
    selection_ = {start, std::max(start, selection_.end)};
}

void WaveDisplayModel::SetSelectionEnd(std::int64_t end) {
    end = ClampFrame(end);
    // An end before the start drags the start along.
    selection_ = {std::min(end, selection_.start), end};
}

void WaveDisplayModel::SetSelection(FrameRange r) {
    // A reversed range is swapped, not rejected.
    r = {ClampFrame(std::min(r.start, r.end)), ClampFrame(std::max(r.start, r.end))};
    selection_ = r;
}

void WaveDisplayModel::SetCursor(std::int64_t cursor) { cursor_ = ClampFrame(cursor); }

// ---- mouse ----------------------------------------------------------------------------------

std::uint32_t WaveDisplayModel::MaskForPress(int y) const {
    // A press selects all channels unless channel selection is allowed and there are at least two
    // channels.
    if (!allowChannels_ || channels_ < 2) return AllChannels();
    const StripLayout s = Layout().Strips(channels_);
    const int c = s.StripAt(y);
    // The top quarter of a strip picks that channel alone; the rest picks them all.
    if (c >= 0 && y - s.StripTop(c) < s.height / 4) return 1u << c;
    return AllChannels();
}

std::uint32_t WaveDisplayModel::MaskForDrag(int y0, int y1) const {
    // Only a press that picked a single channel lets dragging change the mask.
    if (!channelZone_) return mask_;
    const StripLayout s = Layout().Strips(channels_);
    auto stripNear = [&](int y) {
        // Degenerate strips have no row height to divide by, so every row maps to strip 0.
        if (s.height + s.gap <= 0) return 0;
        // Rows in gaps or outside the strips count as the nearest strip, so each strip from the
        // press's to the pointer's joins the mask.
        return std::clamp((y - s.top) / (s.height + s.gap), 0, channels_ - 1);
    };
    int a = stripNear(y0), b = stripNear(y1);
    if (a > b) std::swap(a, b);
    std::uint32_t m = 0;
    for (int c = a; c <= b; ++c) m |= 1u << c;
    return m;
}

int WaveDisplayModel::AnchorAt(int x, int y) const {
    const DisplayLayout l = Layout();
    // Markers are hit only in the flag band at the top of the wave area.
    if (y < l.AreaTop() || y >= l.AreaTop() + kFlagBand) return -1;
    const TimeAxis axis = Axis();
    int best = -1, bestDistance = 4;
    for (std::size_t i = 0; i < anchors_.size(); ++i) {
        const int px = axis.PixelOf(anchors_[i].position) + l.AreaLeft();
        // The flag hangs to the right of its line.
        const int d = x >= px && x < px + 10 ? 0 : std::abs(x - px);
        if (d < bestDistance) {
            bestDistance = d;
            best = int(i);
        }
    }
    return best;
}

WaveDisplayModel::Gesture WaveDisplayModel::Press(int x, int y, bool shift) {
    gesture_ = Gesture::None;
    // Without content or width, no gesture starts and nothing is saved.
    if (length_ <= 0 || width_ <= 0) return gesture_;
    const DisplayLayout l = Layout();
    // CancelGesture restores these four.
    savedSelection_ = selection_;
    savedView_ = view_;
    savedCursor_ = cursor_;
    savedMask_ = mask_;
    pressX_ = x;
    pressY_ = y;
    if (l.scrollBar && y >= l.ScrollBarTop()) {
        const auto [left, right] = ScrollThumb();
        // A press on the thumb starts a thumb drag and remembers where in the thumb it was
        // grabbed, so the thumb does not jump to the pointer.
        if (x >= left && x < right) {
            thumbGrab_ = x - left;
            return gesture_ = Gesture::ScrollThumb;
        }
        ScrollBy(x < left ? -1.0 : 1.0);  // a page towards the press
        return gesture_ = Gesture::None;
    }
    const TimeAxis axis = Axis();
    // The frame under the press, clamped to the wave area.
    const std::int64_t f = axis.FrameAt(std::clamp(x - l.AreaLeft(), 0, axis.Width()));
    switch (mode_) {
    case EditMode::Zoom:
        anchorFrame_ = f;
        pendingZoom_ = {f, f};
        return gesture_ = Gesture::Zoom;
    case EditMode::Scrub:
        scrubPos_ = f;
        cursor_ = f;
        return gesture_ = Gesture::Scrub;
    case EditMode::Select:
        break;
    }
    // In select mode markers take the press before selection edges do.
    if (int a = AnchorAt(x, y); a >= 0) {
        anchorIndex_ = a;
        savedAnchorPos_ = anchors_[std::size_t(a)].position;
        return gesture_ = Gesture::MoveAnchor;
    }
    const int selLeft = axis.PixelOf(selection_.start) + l.AreaLeft();
    const int selRight = axis.PixelOf(selection_.end) + l.AreaLeft();
    channelZone_ = false;
    // Within 3 pixels of an edge, the opposite end becomes the fixed frame, and ExtendTo below
    // moves the grabbed edge to the press.
    if (!selection_.Empty() && std::abs(x - selLeft) <= 3 && !shift) {
        anchorFrame_ = selection_.end;  // grabbed the left edge
    } else if (!selection_.Empty() && std::abs(x - selRight) <= 3 && !shift) {
        anchorFrame_ = selection_.start;
    } else if (shift) {
        // Extend: the end farther from the press stays.
        anchorFrame_ = (f - selection_.start > selection_.end - f) ? selection_.start : selection_.end;
    } else if (dragAndDrop_ && !selection_.Empty() && x > selLeft && x < selRight) {
        // Nothing changes yet; Move turns this into DragOut after kDragThreshold pixels, or
        // Release treats it as a click.
        return gesture_ = Gesture::MaybeDragOut;
    } else {
        anchorFrame_ = f;
        const std::uint32_t m = MaskForPress(y);
        // Set only when the press picked a single channel, so a later drag can widen the mask
        // across strips.
        channelZone_ = m != AllChannels();
        mask_ = m;
        selection_ = {f, f};
        cursor_ = f;
    }
    gesture_ = Gesture::Select;
    ExtendTo(f);
    return gesture_;
}

void WaveDisplayModel::ExtendTo(std::int64_t f) {
    f = ClampFrame(f);
    selection_ = {std::min(anchorFrame_, f), std::max(anchorFrame_, f)};
    // The cursor follows the selection's start.
    cursor_ = selection_.start;
}

void WaveDisplayModel::Move(int x, int y) {
    const DisplayLayout l = Layout();
    const TimeAxis axis = Axis();
    // Past the edges the frame keeps counting, so a drag can reach beyond the view.
    auto frameAt = [&](int px) {
        const int rel = px - l.AreaLeft();
        // Beyond the area, frames are extrapolated at the view's frames per pixel, then clamped.
        if (rel < 0) return ClampFrame(view_.start + static_cast<std::int64_t>(rel * axis.FramesPerPixel()));
        if (rel > axis.Width())
            return ClampFrame(view_.end + static_cast<std::int64_t>((rel - axis.Width()) * axis.FramesPerPixel()));
        return axis.FrameAt(rel);
    };
    switch (gesture_) {
    case Gesture::Select:
        ExtendTo(frameAt(x));
        if (channelZone_) mask_ = MaskForDrag(pressY_, y);
        break;
    case Gesture::Scrub:
        scrubPos_ = frameAt(x);
        cursor_ = scrubPos_;
        break;
    case Gesture::Zoom: {
        const std::int64_t f = frameAt(x);
        pendingZoom_ = {std::min(anchorFrame_, f), std::max(anchorFrame_, f)};
        break;
    }
    case Gesture::MoveAnchor:
        // The marker moves with the mouse from where it was grabbed.
        if (anchorIndex_ >= 0 && std::size_t(anchorIndex_) < anchors_.size())
            anchors_[std::size_t(anchorIndex_)].position = ClampFrame(savedAnchorPos_ + frameAt(x) - frameAt(pressX_));
        break;
    case Gesture::MaybeDragOut:
        if (std::abs(x - pressX_) >= kDragThreshold || std::abs(y - pressY_) >= kDragThreshold)
            gesture_ = Gesture::DragOut;
        break;
    case Gesture::ScrollThumb: {
        const int track = std::max(width_, 1);
        // The thumb's left edge, taken as a fraction of the track width, gives the start frame.
        const std::int64_t start = static_cast<std::int64_t>(double(x - thumbGrab_) / track * double(length_));
        ScrollTo(start);
        break;
    }
    default:
        break;
    }
}

void WaveDisplayModel::Release(int x, int y) {
    const DisplayLayout l = Layout();
    const TimeAxis axis = Axis();
    switch (gesture_) {
    case Gesture::Select:
        // Select, Scrub and MoveAnchor apply the release position through Move before the gesture
        // ends.
        Move(x, y);
        break;
    case Gesture::Zoom: {
        const std::int64_t f = axis.FrameAt(std::clamp(x - l.AreaLeft(), 0, axis.Width()));
        // A release within 3 pixels of the press counts as a click, not a dragged range.
        if (std::abs(x - pressX_) < 3) {
            // A click zooms in around the clicked frame.
            SetSpanAround(f, double(std::clamp(x - l.AreaLeft(), 0, axis.Width())) / axis.Width(),
                          view_.Length() / 2);
        } else {
            SetView({std::min(anchorFrame_, f), std::max(anchorFrame_, f)});
        }
        break;
    }
    case Gesture::MaybeDragOut: {
        // No drag after all: a click inside the selection puts the cursor there.
        const std::int64_t f = axis.FrameAt(std::clamp(x - l.AreaLeft(), 0, axis.Width()));
        // A press that never became a drag collapses the selection at the click and picks the mask
        // as a new press would.
        selection_ = {f, f};
        cursor_ = f;
        mask_ = MaskForPress(y);
        break;
    }
    case Gesture::Scrub:
        Move(x, y);
        break;
    case Gesture::MoveAnchor:
        Move(x, y);
        break;
    default:
        break;
    }
    gesture_ = Gesture::None;
}

void WaveDisplayModel::CancelGesture() {
    if (gesture_ == Gesture::None) return;
    selection_ = savedSelection_;
    // The view is restored as well, undoing thumb drags and scrolling done during the gesture.
    view_ = savedView_;
    cursor_ = savedCursor_;
    mask_ = savedMask_;
    if (gesture_ == Gesture::MoveAnchor && anchorIndex_ >= 0 && std::size_t(anchorIndex_) < anchors_.size())
        anchors_[std::size_t(anchorIndex_)].position = savedAnchorPos_;
    gesture_ = Gesture::None;
}

std::int64_t WaveDisplayModel::AutoScrollStep(int x) const {
    const DisplayLayout l = Layout();
    // A twentieth of the view, at least one frame, towards the side the pointer left the area; 0
    // inside it.
    const std::int64_t step = std::max<std::int64_t>(view_.Length() / 20, 1);
    if (x < l.AreaLeft()) return -step;
    if (x >= l.AreaLeft() + l.AreaWidth()) return step;
    return 0;
}

std::pair<int, int> WaveDisplayModel::ScrollThumb() const {
    if (length_ <= 0 || width_ <= 0) return {0, width_};
    const double w = width_;
    // Width 600, length 1 000 000, view {500 000, 501 000} gives 300 and 301; the 12-pixel minimum
    // turns that into {294, 306}.
    int left = static_cast<int>(w * double(view_.start) / double(length_));
    int right = static_cast<int>(std::ceil(w * double(view_.end) / double(length_)));
    // A thumb stays big enough to grab.
    if (right - left < 12) {
        const int mid = (left + right) / 2;
        left = std::clamp(mid - 6, 0, std::max(width_ - 12, 0));
        right = std::min(left + 12, width_);
    }
    return {left, right};
}

// ---- keys ---------------------------------------------------------------------------------

bool WaveDisplayModel::Key(unsigned key, bool shift, bool control) {
    // Kept to report whether the key changed anything.
    const FrameRange oldSel = selection_, oldView = view_;
    const std::int64_t oldCursor = cursor_;
    // Frames per column, at least 1: a plain arrow moves ten columns' worth, and Shift moves one.
    const std::int64_t step = std::max<std::int64_t>(Axis().FramesPerPixel() >= 1 ? std::int64_t(Axis().FramesPerPixel()) : 1, 1);
    auto moveCursor = [&](std::int64_t to) {
        to = ClampFrame(to);
        if (shift) {
            // Shift moves the selection's end that touches the cursor.
            const std::int64_t fixed = (cursor_ == selection_.end && !selection_.Empty()) ? selection_.start
                                       : (cursor_ == selection_.start && !selection_.Empty()) ? selection_.end
                                                                                             : cursor_;
            selection_ = {std::min(fixed, to), std::max(fixed, to)};
        } else {
            selection_ = {to, to};
        }
        cursor_ = to;
        // A cursor that leaves the view is scrolled to its middle.
        if (to < view_.start || to > view_.end) ScrollTo(to - view_.Length() / 2);
    };
    switch (key) {
    case kVkLeft:
        // Ctrl scrolls a tenth of the view and leaves cursor and selection alone.
        if (control) ScrollBy(-0.1); else moveCursor(cursor_ - step * (shift ? 1 : 10));
        break;
    case kVkRight:
        if (control) ScrollBy(0.1); else moveCursor(cursor_ + step * (shift ? 1 : 10));
        break;
    case kVkEscape:
        CancelGesture();
        break;
    default:
        return false;
    }
    // True only when selection, view or cursor actually changed.
    return !(oldSel == selection_) || !(oldView == view_) || oldCursor != cursor_;
}

}  // namespace wavedisplay
