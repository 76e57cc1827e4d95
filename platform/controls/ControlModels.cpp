/*
 * Implements the fader and push-button behaviour without drawing. A fader value is always clamped
 * into [Low, High]. It maps to the thumb's centre on a track inset by half the thumb from each
 * end. Drags keep a grab offset and the starting value so that Escape can restore it. The click
 * model tracks a press from inside the control until release.
 */
#include "platform/controls/ControlModels.h"

#include <algorithm>
#include <cmath>

void FaderModel::SetMinimum(LONG value) {
    minimum_ = value;
    // Re-clamps the current value into the new range; for example, raising the minimum to 50 moves
    // a value of 20 to 50.
    SetValue(value_);
}

void FaderModel::SetMaximum(LONG value) {
    maximum_ = value;
    SetValue(value_);
}

bool FaderModel::SetValue(LONG value) {
    LONG v = std::clamp(value, Low(), High());
    if (v == value_) return false;
    value_ = v;
    return true;
}

int FaderModel::ThumbLength(SIZE size) const {
    int across = IsVertical(size) ? size.cx : size.cy;
    // For a 200x30 horizontal fader, the cross size is 30, giving a thumb of 15 plus thumbExtra_;
    // the minimum is 6.
    return std::max(6, across / 2) + thumbExtra_;
}

namespace {
struct Track {
    int start;
    int end;
};
Track TrackOf(SIZE size, int thumb, bool vertical) {
    int length = vertical ? size.cy : size.cx;
    // The track is inset by half the thumb so that the thumb stays inside the control. With length
    // 200 and thumb 15, the track runs from 7 to 192; a control too short collapses it to one
    // point.
    int start = thumb / 2;
    int end = length - thumb / 2 - 1;
    if (end < start) end = start;
    return Track{start, end};
}
}  // namespace

int FaderModel::PositionOf(LONG value, SIZE size) const {
    bool vertical = IsVertical(size);
    Track t = TrackOf(size, ThumbLength(size), vertical);
    double span = static_cast<double>(High()) - Low();
    // When minimum equals maximum the span is 0, and the thumb sits at the track's start.
    double f = span > 0 ? (static_cast<double>(std::clamp(value, Low(), High())) - Low()) / span : 0.0;
    if (vertical) f = 1.0 - f;  // the top of the range at the top
    // For 0..100 on track 7..192, value 50 gives f 0.5 and a centre of 7 + lround(92.5) = 100.
    return t.start + static_cast<int>(std::lround(f * (t.end - t.start)));
}

LONG FaderModel::ValueAt(int pixel, SIZE size) const {
    bool vertical = IsVertical(size);
    Track t = TrackOf(size, ThumbLength(size), vertical);
    // A collapsed track maps every pixel to Low.
    if (t.end <= t.start) return Low();
    double f = (static_cast<double>(std::clamp(pixel, t.start, t.end)) - t.start) / (t.end - t.start);
    if (vertical) f = 1.0 - f;
    double v = Low() + f * (static_cast<double>(High()) - Low());
    return std::clamp(static_cast<LONG>(std::lround(v)), Low(), High());
}

RECT FaderModel::ThumbRect(SIZE size) const {
    int thumb = ThumbLength(size);
    int centre = PositionOf(value_, size);
    int from = centre - thumb / 2;
    if (IsVertical(size)) return RECT{1, from, size.cx - 1, from + thumb};
    return RECT{from, 1, from + thumb, size.cy - 1};
}

bool FaderModel::BeginDrag(POINT point, SIZE size) {
    dragging_ = true;
    dragStartValue_ = value_;
    RECT thumb = ThumbRect(size);
    int at = Axis(point, size);
    bool onThumb = point.x >= thumb.left && point.x < thumb.right && point.y >= thumb.top && point.y < thumb.bottom;
    if (onThumb) {
        // Remembers where on the thumb it was grabbed, so dragging moves the thumb without first
        // jumping its centre under the pointer.
        grabOffset_ = at - PositionOf(value_, size);
        return false;
    }
    grabOffset_ = 0;
    // A press on the track moves the thumb's centre to the pressed point.
    return SetValue(ValueAt(at, size));
}

bool FaderModel::Drag(POINT point, SIZE size) {
    if (!dragging_) return false;
    return SetValue(ValueAt(Axis(point, size) - grabOffset_, size));
}

bool FaderModel::CancelDrag() {
    if (!dragging_) return false;
    dragging_ = false;
    return SetValue(dragStartValue_);
}

bool FaderModel::Step(int steps) {
    // One line is a truncated hundredth of the range, at least 1: 0..1000 gives 10, and 0..50
    // gives 1.
    LONG line = std::max<LONG>(1, static_cast<LONG>((static_cast<double>(High()) - Low()) / 100.0));
    double target = static_cast<double>(value_) + static_cast<double>(steps) * line;
    // Clamped in double so that many steps cannot overflow LONG.
    target = std::clamp(target, static_cast<double>(Low()), static_cast<double>(High()));
    return SetValue(static_cast<LONG>(target));
}

void ClickModel::MouseDown(POINT point, SIZE size) {
    // A press outside the control starts no tracking, so its release is never a click.
    tracking_ = Inside(point, size);
    down_ = tracking_;
}

void ClickModel::MouseMove(POINT point, SIZE size) {
    if (tracking_) down_ = Inside(point, size);
}

bool ClickModel::MouseUp(POINT point, SIZE size) {
    // A press may leave the control and come back; only where it is released counts.
    bool click = tracking_ && Inside(point, size);
    tracking_ = down_ = false;
    return click;
}
