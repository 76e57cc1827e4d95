/*
 * Model holds the state of a multitrack display without a window: the session content, the visible
 * frame range, the vertical lane scroll, the clip selection and one running mouse gesture. The
 * free functions read and write curves as little-endian bytes, interpolate them, and work out
 * crossfade ends. Press hit-tests the point and picks a gesture. Move updates only preview state
 * (moveDelta_, trackDelta_, trim_, editedCurve_, the band selection), which Preview, PreviewCurve
 * and Band read for drawing. Release turns the gesture into one Edit and leaves session_
 * unchanged, while Cancel restores the selection saved at the press.
 */
#include "platform/controls/MultitrackCtrlModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mtdisplay {

// ---- curves ---------------------------------------------------------------------------------

namespace {

// Builds the value lowest byte first, so the result does not depend on host byte order and `p`
// needs no alignment. A 4-byte type goes through a uint32 so that memcpy takes the right four
// bytes on any host. Only 4- and 8-byte types are used here.
template <class T>
T ReadLittle(const unsigned char* p) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= std::uint64_t(p[i]) << (8 * i);
    T out;
    if constexpr (sizeof(T) == 4) {
        const std::uint32_t w = std::uint32_t(v);
        std::memcpy(&out, &w, 4);
    } else {
        std::memcpy(&out, &v, sizeof(T));
    }
    return out;
}

// Mirror of ReadLittle: copies the value's bits into an integer, then emits them lowest byte
// first.
template <class T>
void WriteLittle(std::vector<unsigned char>& out, T value) {
    std::uint64_t v = 0;
    if constexpr (sizeof(T) == 4) {
        std::uint32_t w;
        std::memcpy(&w, &value, 4);
        v = w;
    } else {
        std::memcpy(&v, &value, sizeof(T));
    }
    for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

}  // namespace

// Layout: byte 0 is the kind, bytes 1–4 the count, then 12 bytes per point (8 position, 4 value).
// For example, a count of 2 needs exactly 29 bytes. On failure `*out` is left as it was. The
// stable sort keeps points with equal positions in file order; CurveValueAt and the point
// insertion in Press rely on this ordering.
bool ParseCurve(const unsigned char* data, std::size_t size, Curve* out) {
    if (!data || size < 5) return false;
    const std::int32_t count = ReadLittle<std::int32_t>(data + 1);
    if (count < 0 || size != 5 + 12 * std::size_t(count)) return false;
    Curve c;
    c.present = true;
    c.kind = data[0];
    c.points.reserve(std::size_t(count));
    for (std::int32_t i = 0; i < count; ++i) {
        const unsigned char* p = data + 5 + 12 * std::size_t(i);
        c.points.push_back({ReadLittle<std::int64_t>(p), ReadLittle<float>(p + 8)});
    }
    std::stable_sort(c.points.begin(), c.points.end(),
                     [](const CurvePoint& a, const CurvePoint& b) { return a.position < b.position; });
    *out = std::move(c);
    return true;
}

// Writes the layout ParseCurve reads, with points in their stored order; `present` is not written.
std::vector<unsigned char> CurveBytes(const Curve& curve) {
    std::vector<unsigned char> out;
    out.push_back(curve.kind);
    WriteLittle<std::int32_t>(out, std::int32_t(curve.points.size()));
    for (const CurvePoint& p : curve.points) {
        WriteLittle<std::int64_t>(out, p.position);
        WriteLittle<float>(out, p.value);
    }
    return out;
}

// Here `position` lies strictly between the first and last points, so upper_bound lands on a point
// after the first. `a` is the last point at or before `position`. Example: with points (0, 1.0)
// and (100, 2.0), position 25 gives t = 0.25 and a value of 1.25.
double CurveValueAt(const Curve& curve, std::int64_t position) {
    const auto& pts = curve.points;
    if (pts.empty()) return 1.0;
    if (position <= pts.front().position) return pts.front().value;
    if (position >= pts.back().position) return pts.back().value;
    auto next = std::upper_bound(pts.begin(), pts.end(), position,
                                 [](std::int64_t p, const CurvePoint& c) { return p < c.position; });
    const CurvePoint& b = *next;
    const CurvePoint& a = *(next - 1);
    if (b.position == a.position) return b.value;
    const double t = double(position - a.position) / double(b.position - a.position);
    return a.value + (b.value - a.value) * t;
}

// `earlierEnd` is the latest end among the clips already seen, so the clips must be sorted by
// start. A clip that starts before it fades until that end, or until its own end if that comes
// first. Otherwise fadeEnd equals start, which HitTest reads as no crossfade. Example: A [0,100)
// gets 0, B [80,150) gets 100, and C [120,130) gets 130.
void SetFadeEnds(std::vector<Clip>& clips) {
    std::int64_t earlierEnd = INT64_MIN;
    for (Clip& c : clips) {
        c.fadeEnd = c.start < earlierEnd ? std::min(c.end, earlierEnd) : c.start;
        earlierEnd = std::max(earlierEnd, c.end);
    }
}

// ---- size, content, view ------------------------------------------------------------------

void Model::SetSize(int width, int height) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    // MinVisible depends on AreaWidth, so the view is checked again after a resize.
    ClampView();
    // LanesBottom changes with the height, and MaxScrollY changes with it.
    ClampScroll();
}

// Both widths are floored at 0 for windows smaller than the scroll bar or footer.
int Model::AreaWidth() const { return std::max(width_ - kScrollWidth, 0); }
int Model::LanesBottom() const { return std::max(height_ - kFooter, 0); }

void Model::SetSession(Session session) {
    session_ = std::move(session);
    // Keys whose clips are gone are dropped from both lists, so neither drawing nor Cancel sees
    // them.
    std::erase_if(selection_, [this](std::int64_t key) { return !FindClip(key); });
    std::erase_if(savedSelection_, [this](std::int64_t key) { return !FindClip(key); });
    const int count = int(session_.tracks.size());
    if (count == 0)
        selectedTrack_ = -1;
    else
        selectedTrack_ = std::clamp(selectedTrack_, 0, count - 1);
    // A point drag whose track vanished, or a trim whose clip vanished, is stopped. A clip move
    // goes on with whichever selected clips remain.
    if (curveTrack_ >= count && gesture_ == Gesture::MovePoint) gesture_ = Gesture::None;
    if ((gesture_ == Gesture::TrimStart || gesture_ == Gesture::TrimEnd) && !FindClip(trim_.key)) gesture_ = Gesture::None;
    // New lanes may have different heights, so the scroll offset is clamped again.
    ClampScroll();
}

std::int64_t Model::MaxVisible() const {
    // A rate below 1 counts as 1. Example: length 0 at 44100 gives a base of 2,646,000, so the
    // result is 2,910,600.
    const std::int64_t base = std::max<std::int64_t>(session_.length, 60LL * std::max(session_.rate, 1));
    return base + base / 10;
}

// Example: a width of 816 leaves an area of 800, so the minimum is 100 frames.
std::int64_t Model::MinVisible() const { return std::max<std::int64_t>(AreaWidth() / 8, 8); }

std::int64_t Model::Extent() const { return std::max(view_.end, MaxVisible()); }

void Model::ClampView() {
    // A view before 0 is shifted to start at 0 and keeps its length.
    if (view_.start < 0) view_ = {0, view_.end - view_.start};
    if (view_.Length() < MinVisible()) view_.end = view_.start + MinVisible();
}

void Model::SetView(FrameRange view) {
    view_ = view;
    ClampView();
}

// The end stays unless the view would become shorter than MinVisible.
void Model::SetViewStart(std::int64_t start) {
    start = std::max<std::int64_t>(start, 0);
    view_.start = start;
    if (view_.end - start < MinVisible()) view_.end = start + MinVisible();
}

void Model::SetViewEnd(std::int64_t end) {
    // A view that is too short grows backwards from `end`; when that would pass 0, it starts at 0
    // and the end becomes MinVisible.
    if (end - view_.start < MinVisible()) {
        view_.start = std::max<std::int64_t>(end - MinVisible(), 0);
        end = view_.start + MinVisible();
    }
    view_.end = end;
}

// Keeps the frame under `x` at the same fraction of the width. If the frame at x = 25 of 100
// pixels is 250 and the view is [0,1000) with factor 0.5, then span = 500 and start = 250 − 125,
// giving [125,625). Clamping the start at 0 can move the anchor away from `x`.
void Model::ZoomAt(int x, double factor) {
    const std::int64_t anchor = FrameAt(x);
    const double relative = AreaWidth() > 0 ? double(x) / AreaWidth() : 0.5;
    const std::int64_t len = view_.Length();
    std::int64_t span = std::int64_t(std::llround(double(len) * factor));
    // Zooming out stops at the widest view (or where the view already is when wider).
    if (factor > 1) span = std::min(span, std::max(MaxVisible(), len));
    span = std::max(span, MinVisible());
    std::int64_t start = anchor - std::int64_t(std::llround(relative * double(span)));
    start = std::max<std::int64_t>(start, 0);
    view_ = {start, start + span};
}

void Model::ZoomIn() {
    // Zooms about the cursor when it is visible, otherwise about the middle of the view.
    const std::int64_t anchor = cursor_ >= view_.start && cursor_ < view_.end ? cursor_ : (view_.start + view_.end) / 2;
    ZoomAt(Axis().PixelOf(anchor), 0.5);
}

void Model::ZoomOut() {
    const std::int64_t anchor = cursor_ >= view_.start && cursor_ < view_.end ? cursor_ : (view_.start + view_.end) / 2;
    ZoomAt(Axis().PixelOf(anchor), 2.0);
}

// The length stays fixed, and the start is clamped so the view stays within Extent.
void Model::ScrollBy(double pages) {
    const std::int64_t len = view_.Length();
    std::int64_t start = view_.start + std::int64_t(std::llround(pages * double(len)));
    start = std::clamp<std::int64_t>(start, 0, std::max<std::int64_t>(Extent() - len, 0));
    view_ = {start, start + len};
}

void Model::SetSelectedTrack(int index) {
    const int count = int(session_.tracks.size());
    selectedTrack_ = count == 0 ? -1 : std::clamp(index, 0, count - 1);
}

std::int64_t Model::Snap(std::int64_t frame) const {
    if (snap_ <= 1) return frame;
    // `down` is the floor multiple, also for negative frames. With a snap of 10, −13 gives down =
    // −20.
    const std::int64_t down = frame >= 0 ? frame / snap_ * snap_ : -((-frame + snap_ - 1) / snap_) * snap_;
    // Rounds to the nearest multiple, with ties going up. With a snap of 10, 15 gives 20, 14 gives
    // 10 and −13 gives −10.
    return frame - down >= snap_ - (frame - down) ? down + snap_ : down;
}

void Model::FollowPlayback(std::int64_t position) {
    view_ = wavedisplay::FollowPlayback(view_, position, Extent(), scrollMode_);
}

// ---- lanes ------------------------------------------------------------------------------------

int Model::LaneHeight(int track) const {
    if (track < 0 || track >= int(session_.tracks.size())) return 0;
    // Out-of-range tracks count as 0 pixels high; real lanes are never shorter than kMinLane.
    return std::max(session_.tracks[std::size_t(track)].height, kMinLane);
}

int Model::LaneTop(int track) const {
    // Sums the lanes above `track`. An index past the end gives the bottom of the last lane.
    int y = -scrollY_;
    for (int i = 0; i < track && i < int(session_.tracks.size()); ++i) y += LaneHeight(i);
    return y;
}

int Model::TrackAt(int y) const {
    // Rows in the footer never belong to a lane, even when lanes extend below it.
    if (y < 0 || y >= LanesBottom()) return -1;
    int top = -scrollY_;
    for (int i = 0; i < int(session_.tracks.size()); ++i) {
        const int h = LaneHeight(i);
        if (y >= top && y < top + h) return i;
        top += h;
    }
    return -1;
}

int Model::MaxScrollY() const {
    int total = 0;
    for (int i = 0; i < int(session_.tracks.size()); ++i) total += LaneHeight(i);
    // The lanes' total height minus the visible height, never below 0.
    return std::max(total - LanesBottom(), 0);
}

void Model::SetScrollY(int y) { scrollY_ = std::clamp(y, 0, MaxScrollY()); }
void Model::ClampScroll() { SetScrollY(scrollY_); }

std::pair<int, int> Model::ScrollThumb() const {
    const int bar = LanesBottom(), max = MaxScrollY();
    if (max <= 0 || bar <= 0) return {0, 0};
    const int total = bar + max;
    // The thumb's share of the bar is bar/total, and it is at least 12 pixels long. Example: bar
    // 200 and max 200 give total 400 and a length of 100; at scroll 100 the top is 50, giving
    // [50,150).
    const int len = std::clamp(int(std::int64_t(bar) * bar / total), std::min(12, bar), bar);
    const int top = int(std::int64_t(scrollY_) * (bar - len) / max);
    return {top, top + len};
}

std::pair<int, int> Model::OverviewThumb() const {
    const int w = AreaWidth();
    const std::int64_t extent = std::max<std::int64_t>(Extent(), 1);
    // The 128-bit product keeps frame × width from overflowing on long sessions.
    const int left = int(std::int64_t(__int128(view_.start) * w / extent));
    const int right = int(std::int64_t(__int128(view_.end) * w / extent));
    // The thumb is at least 6 pixels wide, so it stays clickable at wide extents.
    return {left, std::max(right, left + 6)};
}

// ---- selection ----------------------------------------------------------------------------------

bool Model::IsSelected(std::int64_t key) const {
    return std::find(selection_.begin(), selection_.end(), key) != selection_.end();
}

void Model::Select(std::int64_t key, bool selected) {
    const bool has = IsSelected(key);
    // Adds only keys of existing clips, and never twice.
    if (selected && !has && FindClip(key)) selection_.push_back(key);
    if (!selected && has) std::erase(selection_, key);
}

// The pressed key comes first, followed by the other group members in track order. Unknown keys
// give an empty list, and group 0 means the clip alone.
std::vector<std::int64_t> Model::GroupOf(std::int64_t key) const {
    const Clip* clip = FindClip(key);
    if (!clip) return {};
    if (clip->group == 0) return {key};
    std::vector<std::int64_t> keys{key};
    for (const Track& t : session_.tracks)
        for (const Clip& c : t.clips)
            if (c.group == clip->group && c.key != key) keys.push_back(c.key);
    return keys;
}

void Model::SelectGroup(std::int64_t key, SelectMode mode) {
    const std::vector<std::int64_t> keys = GroupOf(key);
    if (keys.empty()) return;
    if (mode == SelectMode::Replace) selection_.clear();
    // Toggle decides for the whole group from the pressed clip: selected means all are removed,
    // otherwise all are added.
    const bool remove = mode == SelectMode::Toggle && IsSelected(key);
    for (std::int64_t k : keys) Select(k, !remove);
}

// A linear scan over all tracks; the first match wins.
bool Model::Find(std::int64_t key, int* track, int* index) const {
    for (std::size_t t = 0; t < session_.tracks.size(); ++t) {
        const auto& clips = session_.tracks[t].clips;
        for (std::size_t i = 0; i < clips.size(); ++i)
            if (clips[i].key == key) {
                if (track) *track = int(t);
                if (index) *index = int(i);
                return true;
            }
    }
    return false;
}

const Clip* Model::FindClip(std::int64_t key, int* track) const {
    int t = -1, i = -1;
    // Key 0 is never looked up, since default clips and hits use 0 for none.
    if (key == 0 || !Find(key, &t, &i)) return nullptr;
    if (track) *track = t;
    return &session_.tracks[std::size_t(t)].clips[std::size_t(i)];
}

// ---- hit testing --------------------------------------------------------------------------------

int Model::CurveY(int track, double value) const {
    // Value kCurveTop maps to top + 2 and value 0 to top + 2 + (h − 5). Example: with h = 80, the
    // value 1 maps to top + 40 (37.5 rounded).
    const int top = LaneTop(track), h = LaneHeight(track);
    const double v = std::clamp(value, 0.0, kCurveTop);
    return top + 2 + int(std::lround((1.0 - v / kCurveTop) * (h - 5)));
}

double Model::CurveValueAtY(int track, int y) const {
    // The inverse of CurveY. The height is at least 1 so the division is defined.
    const int top = LaneTop(track), h = std::max(LaneHeight(track) - 5, 1);
    return std::clamp((1.0 - double(y - top - 2) / h) * kCurveTop, 0.0, kCurveTop);
}

// Order of tests: scroll bar, footer, then each curve's points and line, then clips, then the
// empty lane. Curves therefore win over clips, and an earlier curve's line wins over a later
// curve's points. A line counts within 2 pixels.
Hit Model::HitTest(int x, int y) const {
    Hit hit;
    if (x >= AreaWidth() && y < LanesBottom()) {
        hit.kind = Hit::VScroll;
        return hit;
    }
    if (y >= LanesBottom()) {
        hit.kind = Hit::Footer;
        return hit;
    }
    const int track = TrackAt(y);
    if (track < 0 || x < 0) return hit;
    hit.track = track;
    const Track& t = session_.tracks[std::size_t(track)];
    const TimeAxis axis = Axis();
    for (int c = 0; c < kCurveCount; ++c) {
        const Curve& curve = t.curves[c];
        if (!curve.present) continue;
        for (std::size_t p = 0; p < curve.points.size(); ++p) {
            const int px = axis.PixelOf(curve.points[p].position), py = CurveY(track, curve.points[p].value);
            if (std::abs(x - px) <= kPointGrab && std::abs(y - py) <= kPointGrab) {
                hit.kind = Hit::CurvePoint;
                hit.curve = c;
                hit.point = int(p);
                return hit;
            }
        }
        if (std::abs(y - CurveY(track, CurveValueAt(curve, axis.FrameAt(x)))) <= 2) {
            hit.kind = Hit::CurveLine;
            hit.curve = c;
            return hit;
        }
    }
    // Later clips lie on top.
    for (auto it = t.clips.rbegin(); it != t.clips.rend(); ++it) {
        const int left = axis.PixelOf(it->start);
        // A clip is at least one pixel wide, so it can always be hit.
        const int right = std::max(axis.PixelOf(it->end), left + 1);
        if (x < left || x >= right) continue;
        hit.key = it->key;
        // Edge trimming applies only to clips at least 12 pixels wide, which leaves a middle to
        // grab for moving.
        if (right - left >= 3 * kEdgeGrab) {
            if (x < left + kEdgeGrab) {
                hit.kind = Hit::ClipStart;
                return hit;
            }
            if (x >= right - kEdgeGrab) {
                hit.kind = Hit::ClipEnd;
                return hit;
            }
        }
        // The left part up to the fadeEnd pixel is the crossfade over earlier clips.
        hit.kind = it->fadeEnd > it->start && x < std::max(axis.PixelOf(it->fadeEnd), left + 1) ? Hit::Crossfade : Hit::Clip;
        return hit;
    }
    hit.kind = Hit::Lane;
    return hit;
}

// ---- gestures -------------------------------------------------------------------------------------

Model::Gesture Model::Press(int x, int y, bool shift, bool control) {
    // Resets all per-gesture state. The saved selection serves Cancel and additive bands.
    gesture_ = Gesture::None;
    pressX_ = lastX_ = x;
    pressY_ = lastY_ = y;
    pressShift_ = shift;
    pressControl_ = control;
    moved_ = false;
    savedSelection_ = selection_;
    moveDelta_ = 0;
    trackDelta_ = 0;
    const Hit hit = HitTest(x, y);
    switch (hit.kind) {
    case Hit::VScroll: {
        auto [top, bottom] = ScrollThumb();
        // No thumb means all lanes fit, so there is no gesture.
        if (bottom <= top) return gesture_;
        if (y < top || y >= bottom) {
            // Outside the thumb: the thumb jumps under the mouse.
            const int len = bottom - top;
            const int bar = LanesBottom();
            // Centres the thumb on `y`. Example: bar 200, length 100, max 200 and y = 180 give
            // 260, which SetScrollY clamps to 200.
            SetScrollY(bar > len ? int(std::int64_t(y - len / 2) * MaxScrollY() / (bar - len)) : 0);
            top = ScrollThumb().first;
        }
        grabOffset_ = y - top;
        return gesture_ = Gesture::ScrollLanes;
    }
    case Hit::Footer: {
        auto [left, right] = OverviewThumb();
        if (x < left || x >= right) {
            const std::int64_t len = view_.Length();
            // Maps the pixel to a frame across the whole extent and centres the view there,
            // keeping its length.
            const std::int64_t centre = std::int64_t(__int128(x) * Extent() / std::max(AreaWidth(), 1));
            const std::int64_t start = std::clamp<std::int64_t>(centre - len / 2, 0, std::max<std::int64_t>(Extent() - len, 0));
            view_ = {start, start + len};
            left = OverviewThumb().first;
        }
        grabOffset_ = x - left;
        return gesture_ = Gesture::ScrollTime;
    }
    case Hit::CurvePoint:
    case Hit::CurveLine: {
        curveTrack_ = hit.track;
        curveIndex_ = hit.curve;
        // The point is edited on a copy; the session changes only through the Edit that Release
        // returns.
        editedCurve_ = session_.tracks[std::size_t(hit.track)].curves[hit.curve];
        if (hit.kind == Hit::CurvePoint) {
            pointIndex_ = hit.point;
        } else {
            // A click on the line adds a point there.
            const CurvePoint p{Snap(FrameAt(x)), float(CurveValueAtY(hit.track, y))};
            auto at = std::upper_bound(editedCurve_.points.begin(), editedCurve_.points.end(), p.position,
                                       [](std::int64_t v, const CurvePoint& c) { return v < c.position; });
            // Inserts after points at the same position. `moved_` is set so a click without a drag
            // still yields an edit.
            pointIndex_ = int(editedCurve_.points.insert(at, p) - editedCurve_.points.begin());
            moved_ = true;
        }
        return gesture_ = Gesture::MovePoint;
    }
    case Hit::ClipStart:
    case Hit::ClipEnd: {
        int track = -1;
        // HitTest found this key, so `c` is not null here.
        const Clip* c = FindClip(hit.key, &track);
        if (!IsSelected(hit.key)) SelectGroup(hit.key, shift || control ? SelectMode::Add : SelectMode::Replace);
        selectedTrack_ = track;
        grabbed_ = hit.key;
        // The trim starts from the clip's current place.
        trim_ = {c->key, track, track, c->start, c->end, c->offset};
        return gesture_ = hit.kind == Hit::ClipStart ? Gesture::TrimStart : Gesture::TrimEnd;
    }
    case Hit::Clip:
    case Hit::Crossfade:
        grabbed_ = hit.key;
        selectedTrack_ = hit.track;
        // A plain click on an already selected clip keeps the selection so a drag moves all of it;
        // Release narrows it when there was no drag.
        if (control)
            SelectGroup(hit.key, SelectMode::Toggle);
        else if (shift)
            SelectGroup(hit.key, SelectMode::Add);
        else if (!IsSelected(hit.key))
            SelectGroup(hit.key, SelectMode::Replace);
        return gesture_ = Gesture::ClickClip;
    case Hit::Lane:
    case Hit::None:
        // Presses right of the area (the scroll bar column of the footer) start nothing.
        if (x < 0 || x >= AreaWidth()) return gesture_;
        // The cursor is snapped and never set below 0.
        cursor_ = std::max<std::int64_t>(Snap(FrameAt(x)), 0);
        if (hit.track >= 0) selectedTrack_ = hit.track;
        if (!shift && !control) selection_.clear();
        return gesture_ = Gesture::RubberBand;
    }
    return gesture_;
}

int Model::TrackDelta(int y) const {
    const int count = int(session_.tracks.size());
    if (count == 0) return 0;
    // Rows above the lanes count as the first track, and all others outside a lane as the last.
    auto trackOf = [&](int yy) {
        const int t = TrackAt(yy);
        if (t >= 0) return t;
        return yy < LaneTop(0) ? 0 : count - 1;
    };
    const int delta = trackOf(y) - trackOf(pressY_);
    if (delta == 0) return 0;
    // Every selected clip must land on a track of its own track's type.
    for (std::int64_t key : selection_) {
        int from = -1;
        if (!FindClip(key, &from)) continue;
        const int to = from + delta;
        if (to < 0 || to >= count) return 0;
        if (session_.tracks[std::size_t(to)].type != session_.tracks[std::size_t(from)].type) return 0;
    }
    return delta;
}

void Model::UpdateMove(int x, int y) {
    const Clip* grabbed = FindClip(grabbed_);
    if (!grabbed) return;
    const std::int64_t moved = FrameAt(x) - FrameAt(pressX_);
    // The shift comes from the grabbed clip so that its start snaps, and every selected clip moves
    // by the same amount. Example: snap 100, start 250 and a drag of 120 frames give Snap(370) =
    // 400, so delta = 150.
    std::int64_t delta = Snap(grabbed->start + moved) - grabbed->start;
    std::int64_t earliest = INT64_MAX;
    for (std::int64_t key : selection_)
        if (const Clip* c = FindClip(key)) earliest = std::min(earliest, c->start);
    // The earliest selected clip stops at frame 0.
    if (earliest != INT64_MAX) delta = std::max(delta, -earliest);
    moveDelta_ = delta;
    trackDelta_ = TrackDelta(y);
}

void Model::UpdateTrim(int x) {
    const Clip* c = FindClip(trim_.key);
    if (!c) return;
    const std::int64_t moved = FrameAt(x) - FrameAt(pressX_);
    if (gesture_ == Gesture::TrimStart) {
        // Never before the source's first frame, nor before 0.
        const std::int64_t lower = std::max<std::int64_t>(c->start - c->offset, 0);
        // The start stays at least one frame before the end.
        const std::int64_t start = std::clamp<std::int64_t>(Snap(c->start + moved), lower, std::max(c->end - 1, lower));
        trim_.start = start;
        // The offset moves with the start so the audio stays in place. Example: start 1000, offset
        // 200 and a drag of −500 give a lower bound of 800, so start = 800 and offset = 0.
        trim_.offset = c->offset + (start - c->start);
    } else {
        // The end stops where the source runs out, but is always at least start + 1.
        const std::int64_t upper = std::max(c->start + (c->sourceLength - c->offset), c->start + 1);
        trim_.end = std::clamp<std::int64_t>(Snap(c->end + moved), c->start + 1, upper);
    }
}

void Model::UpdateBand(int x, int y) {
    // Rebuilt from the press's selection on each move, so a shrinking band drops clips again. With
    // Shift or Control held, the band only adds.
    selection_ = pressShift_ || pressControl_ ? savedSelection_ : std::vector<std::int64_t>{};
    const TimeAxis axis = Axis();
    const int x0 = std::min(x, pressX_), x1 = std::max(x, pressX_);
    const int y0 = std::min(y, pressY_), y1 = std::max(y, pressY_);
    for (int t = 0; t < int(session_.tracks.size()); ++t) {
        const int top = LaneTop(t), bottom = top + LaneHeight(t);
        if (bottom <= y0 || top > y1) continue;
        for (const Clip& c : session_.tracks[std::size_t(t)].clips) {
            const int left = axis.PixelOf(c.start), right = std::max(axis.PixelOf(c.end), left + 1);
            // Selects single clips, not their groups, when their pixels meet the band and their
            // lane overlaps it vertically.
            if (right > x0 && left <= x1) Select(c.key, true);
        }
    }
}

void Model::Move(int x, int y) {
    lastX_ = x;
    lastY_ = y;
    if (gesture_ == Gesture::None) return;
    // Nothing happens until the mouse leaves a 3-pixel box; after that, `moved_` stays set.
    if (!moved_ && std::abs(x - pressX_) < kDragThreshold && std::abs(y - pressY_) < kDragThreshold) return;
    moved_ = true;
    switch (gesture_) {
    case Gesture::ClickClip:
        if (!IsSelected(grabbed_)) return;  // a Ctrl click took it out: no drag
        gesture_ = Gesture::MoveClips;
        UpdateMove(x, y);
        break;
    case Gesture::MoveClips:
        UpdateMove(x, y);
        break;
    case Gesture::TrimStart:
    case Gesture::TrimEnd:
        UpdateTrim(x);
        break;
    case Gesture::RubberBand:
        UpdateBand(x, y);
        break;
    case Gesture::MovePoint: {
        auto& pts = editedCurve_.points;
        if (pointIndex_ < 0 || pointIndex_ >= int(pts.size())) return;
        // Between its neighbours, so the order stays.
        const std::int64_t lower = pointIndex_ > 0 ? pts[std::size_t(pointIndex_ - 1)].position : 0;
        const std::int64_t upper = pointIndex_ + 1 < int(pts.size()) ? pts[std::size_t(pointIndex_ + 1)].position : INT64_MAX;
        CurvePoint& p = pts[std::size_t(pointIndex_)];
        p.position = std::clamp<std::int64_t>(Snap(FrameAt(x)), lower, upper);
        p.value = float(CurveValueAtY(curveTrack_, y));
        break;
    }
    case Gesture::ScrollLanes: {
        const auto [top, bottom] = ScrollThumb();
        const int len = bottom - top, bar = LanesBottom();
        // Inverse of the thumb mapping in ScrollThumb, with the grab offset keeping the thumb
        // fixed under the mouse.
        if (bar > len) SetScrollY(int(std::int64_t(y - grabOffset_) * MaxScrollY() / (bar - len)));
        break;
    }
    case Gesture::ScrollTime: {
        const std::int64_t len = view_.Length();
        // Pixel to frame across the extent, as in the footer press.
        std::int64_t start = std::int64_t(__int128(x - grabOffset_) * Extent() / std::max(AreaWidth(), 1));
        start = std::clamp<std::int64_t>(start, 0, std::max<std::int64_t>(Extent() - len, 0));
        view_ = {start, start + len};
        break;
    }
    case Gesture::None:
        break;
    }
}

Edit Model::Release(int x, int y) {
    // Processes the release position first so the final mouse position counts.
    Move(x, y);
    Edit edit;
    switch (gesture_) {
    case Gesture::ClickClip:
        // A plain click on a clip of a larger selection selects that clip alone.
        if (!moved_ && !pressShift_ && !pressControl_) SelectGroup(grabbed_, SelectMode::Replace);
        break;
    case Gesture::MoveClips:
        if (moveDelta_ == 0 && trackDelta_ == 0) break;
        edit.kind = Edit::Move;
        // One place per selected clip that still exists, in selection order, with its current
        // track as fromTrack.
        for (std::int64_t key : selection_) {
            int track = -1;
            const Clip* c = FindClip(key, &track);
            if (!c) continue;
            edit.clips.push_back({key, track, track + trackDelta_, c->start + moveDelta_, c->end + moveDelta_, c->offset});
        }
        break;
    case Gesture::TrimStart:
    case Gesture::TrimEnd: {
        const Clip* c = FindClip(trim_.key);
        // No edit when the trim ends where the clip already is.
        if (c && (trim_.start != c->start || trim_.end != c->end)) {
            edit.kind = Edit::Trim;
            edit.clips.push_back(trim_);
        }
        break;
    }
    case Gesture::MovePoint:
        if (moved_) {
            edit.kind = Edit::CurveChange;
            edit.track = curveTrack_;
            edit.curve = curveIndex_;
            edit.value = editedCurve_;
        }
        break;
    default:
        break;
    }
    // Bands and scroll drags end here with a None edit; their selection and view stay.
    gesture_ = Gesture::None;
    return edit;
}

// Only the selection is restored; view, scroll and cursor changes made during the gesture stay.
void Model::Cancel() {
    if (gesture_ == Gesture::None) return;
    selection_ = savedSelection_;
    gesture_ = Gesture::None;
}

// Mirrors the places Release would produce for a move or trim.
ClipPlace Model::Preview(int track, const Clip& c) const {
    if (gesture_ == Gesture::MoveClips && IsSelected(c.key))
        return {c.key, track, track + trackDelta_, c.start + moveDelta_, c.end + moveDelta_, c.offset};
    if ((gesture_ == Gesture::TrimStart || gesture_ == Gesture::TrimEnd) && c.key == trim_.key) return trim_;
    return {c.key, track, track, c.start, c.end, c.offset};
}

bool Model::Band(int* x0, int* y0, int* x1, int* y1) const {
    // No band is drawn before the drag threshold is passed.
    if (gesture_ != Gesture::RubberBand || !moved_) return false;
    *x0 = std::min(pressX_, lastX_);
    *x1 = std::max(pressX_, lastX_);
    *y0 = std::min(pressY_, lastY_);
    *y1 = std::max(pressY_, lastY_);
    return true;
}

const Curve* Model::PreviewCurve(int track, int curve) const {
    if (gesture_ != Gesture::MovePoint || track != curveTrack_ || curve != curveIndex_) return nullptr;
    return &editedCurve_;
}

// Builds the edit from a copy; the session is unchanged, and `edit` is left as it was when no
// point is hit.
bool Model::RemovePoint(int x, int y, Edit* edit) const {
    const Hit hit = HitTest(x, y);
    if (hit.kind != Hit::CurvePoint) return false;
    edit->kind = Edit::CurveChange;
    edit->track = hit.track;
    edit->curve = hit.curve;
    edit->value = session_.tracks[std::size_t(hit.track)].curves[hit.curve];
    edit->value.points.erase(edit->value.points.begin() + hit.point);
    return true;
}

}  // namespace mtdisplay
