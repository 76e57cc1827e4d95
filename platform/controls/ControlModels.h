// The behaviour of the program's controls without any drawing: value ranges, the
// mapping between values and pixels, dragging, keys and clicks. The control objects
// turn window messages into calls on these; tests drive them directly.
#pragma once

#include "platform/win/WinTypes.h"

// A fader: a value in a range, shown as a thumb on a track along the control's long
// side. Vertical faders have the top of the range at the top.
class FaderModel {
public:
    void SetMinimum(LONG value);
    void SetMaximum(LONG value);
    // Clamped into the range; true when the value changed.
    bool SetValue(LONG value);
    LONG Minimum() const { return minimum_; }
    LONG Maximum() const { return maximum_; }
    LONG Value() const { return value_; }
    // The range's ends whichever way round minimum and maximum were given.
    LONG Low() const { return minimum_ < maximum_ ? minimum_ : maximum_; }
    LONG High() const { return minimum_ < maximum_ ? maximum_ : minimum_; }

    void SetThumbExtra(int pixels) { thumbExtra_ = pixels < 0 ? 0 : pixels; }
    static bool IsVertical(SIZE size) { return size.cy > size.cx; }
    int ThumbLength(SIZE size) const;
    // The thumb's centre along the track for `value`, in pixels along the long side.
    int PositionOf(LONG value, SIZE size) const;
    // The value whose thumb centre is at `pixel`, clamped into the range.
    LONG ValueAt(int pixel, SIZE size) const;
    // The thumb's rectangle in control coordinates.
    RECT ThumbRect(SIZE size) const;

    // Mouse: a press on the thumb grabs it where it was hit; a press on the track
    // moves the thumb's centre there. Each returns true when the value changed.
    bool BeginDrag(POINT point, SIZE size);
    bool Drag(POINT point, SIZE size);
    void EndDrag() { dragging_ = false; }
    // Escape during a drag: back to the value the drag started from.
    bool CancelDrag();
    bool Dragging() const { return dragging_; }
    // Keys and wheel: `steps` lines of 1/100 of the range (at least 1).
    bool Step(int steps);
    bool ToLow() { return SetValue(Low()); }
    bool ToHigh() { return SetValue(High()); }

private:
    int Axis(POINT p, SIZE size) const { return IsVertical(size) ? p.y : p.x; }
    LONG minimum_ = 0;
    LONG maximum_ = 100;
    LONG value_ = 0;
    int thumbExtra_ = 0;
    bool dragging_ = false;
    int grabOffset_ = 0;
    LONG dragStartValue_ = 0;
};

// A push: pressed inside, released inside makes a click; leaving while held shows
// the button up again, coming back shows it down.
class ClickModel {
public:
    void MouseDown(POINT point, SIZE size);
    void MouseMove(POINT point, SIZE size);
    // True when this release is a click.
    bool MouseUp(POINT point, SIZE size);
    void Cancel() { tracking_ = down_ = false; }
    bool Down() const { return down_; }
    bool Tracking() const { return tracking_; }

private:
    static bool Inside(POINT p, SIZE s) { return p.x >= 0 && p.y >= 0 && p.x < s.cx && p.y < s.cy; }
    bool tracking_ = false;
    bool down_ = false;
};
