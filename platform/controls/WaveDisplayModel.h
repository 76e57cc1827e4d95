// The waveform display without any drawing: frames ↔ pixels, the visible range and
// its zoom steps, the selection and cursor, channel strips, mouse gestures in the
// three edit modes and the scrolling that follows playback. Positions are 64-bit
// frame counts; pixel maths go through 128-bit products so a wave of many hours
// (beyond 2^31 frames) maps exactly.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace wavedisplay {

struct FrameRange {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t Length() const { return end - start; }
    bool Empty() const { return end <= start; }
    bool Contains(std::int64_t f) const { return f >= start && f < end; }
    friend bool operator==(const FrameRange&, const FrameRange&) = default;
};

// A range moved into `bounds` keeping its length; one longer than `bounds` becomes it.
FrameRange MoveInto(FrameRange r, FrameRange bounds);

// A visible range spread over `width` pixel columns. Column x shows the frames
// [ColumnStart(x), ColumnStart(x + 1)); when frames are wider than pixels a frame
// covers the columns [PixelOf(f), PixelOf(f + 1)).
class TimeAxis {
public:
    TimeAxis() = default;
    TimeAxis(FrameRange view, int width);
    FrameRange View() const { return view_; }
    int Width() const { return width_; }
    // First frame of column x (the smallest frame whose pixel is x).
    std::int64_t ColumnStart(int x) const;
    // The frame boundary nearest to pixel x: where a click at x puts the cursor.
    std::int64_t FrameAt(int x) const;
    // The column of frame f; frames outside the view give pixels outside [0, width),
    // clamped to ±2^30 so callers can add to them safely.
    int PixelOf(std::int64_t f) const;
    double FramesPerPixel() const;

private:
    FrameRange view_{0, 1};
    int width_ = 1;
};

// Channel strips stacked in [top, bottom) with `gap` pixels between them; strip c
// starts at top + c·(height + gap). The level ruler lays out its scales the same way.
struct StripLayout {
    int top = 0;
    int height = 0;  // of each strip
    int gap = 8;
    int count = 0;
    static StripLayout Make(int top, int bottom, int channels, int gap);
    int StripTop(int c) const { return top + c * (height + gap); }
    int StripBottom(int c) const { return StripTop(c) + height; }
    // The strip under y, or -1 (a gap, above or below all strips).
    int StripAt(int y) const;
};

// Values in [minimum, maximum] along `pixels` pixels from `origin`; the maximum sits at
// the first pixel when `reversed` (vertical scales: high values at the top).
class ValueScale {
public:
    ValueScale(double minimum, double maximum, int origin, int pixels, bool reversed, bool logarithmic = false);
    double PixelOf(double value) const;  // unrounded
    bool Logarithmic() const { return log_; }

private:
    double lo_, hi_;
    int origin_, pixels_;
    bool reversed_, log_;
};

// Amplitude of a sample (±1.0 full scale) → row inside a strip of `height` rows, at a
// vertical zoom in percent (100: full scale fills the strip). Rows outside the strip
// are clamped onto its edges.
int AmplitudeRow(float amplitude, int height, int verticalZoom);

enum class EditMode { Select, Zoom, Scrub };

enum class ScrollMode { None = 0, Page = 1, KeepInView = 2, Centre = 3 };

// The view that playback at `position` wants under the scroll mode; the visible
// length stays, and the result lies inside [0, length].
FrameRange FollowPlayback(FrameRange view, std::int64_t position, std::int64_t length, ScrollMode mode);

// Geometry of the display's window: where the strips and the scroll bar are. The
// insets line the strips up with the rulers beside and above the display in the
// wave view (level ruler margins 37/7 against the display at y 35 and 4 px above
// the view's bottom; time ruler one pixel to the right of the display). With the
// scroll bar the host moves the level ruler's bottom margin to the scroll-bar
// height + 6, so the strips then end kScrollBarGap pixels above the bar.
struct DisplayLayout {
    static constexpr int kLeftInset = 1;
    static constexpr int kTopInset = 2;
    static constexpr int kBottomInset = 3;
    static constexpr int kScrollBarHeight = 16;
    static constexpr int kScrollBarGap = 2;
    static constexpr int kStripGap = 8;
    int width = 0, height = 0;
    bool scrollBar = false;  // shown while the view is not the whole wave
    int AreaLeft() const { return kLeftInset; }
    int AreaWidth() const { return width > kLeftInset ? width - kLeftInset : 0; }
    int AreaTop() const { return kTopInset; }
    int AreaBottom() const;
    int ScrollBarTop() const { return height - kScrollBarHeight; }
    StripLayout Strips(int channels) const { return StripLayout::Make(AreaTop(), AreaBottom(), channels, kStripGap); }
};

// A marker or region as the display sees it.
struct AnchorMark {
    std::int64_t key = 0;
    std::int64_t position = 0;
    std::int64_t length = 0;  // regions and loops; 0 for a marker
    bool region = false;
    std::string name;
};

// The display's state and its answers to the user's gestures. The control object
// feeds it window messages in client pixels and turns the changes into events.
class WaveDisplayModel {
public:
    // Content.
    void SetLength(std::int64_t length);  // keeps view, selection and cursor inside
    std::int64_t Length() const { return length_; }
    void SetChannels(int channels);
    int Channels() const { return channels_; }
    void SetSize(int width, int height);
    DisplayLayout Layout() const;
    TimeAxis Axis() const { return TimeAxis(view_, Layout().AreaWidth()); }

    // The visible range. Setting one end keeps the other where it can; the range
    // always lies in [0, length] and is at least one frame long when the wave is.
    FrameRange View() const { return view_; }
    void SetViewStart(std::int64_t start);
    void SetViewEnd(std::int64_t end);
    void SetView(FrameRange view);
    bool ZoomedIn() const { return view_.start > 0 || view_.end < length_; }
    // Halves (doubles) the visible length around the zoom anchor: the selection's
    // centre when a selection is visible, else the cursor when visible, else the
    // centre of the view. Zooming in stops at kMinVisible frames.
    static constexpr std::int64_t kMinVisible = 10;
    void ZoomIn();
    void ZoomOut();
    // Zooms by `factor` (< 1 in) keeping the frame under pixel x where it is.
    void ZoomAt(int x, double factor);
    // Scrolls by a fraction of the visible length (negative: to the left).
    void ScrollBy(double pages);
    void ScrollTo(std::int64_t start);

    // Selection [start, end) and cursor, inside [0, length].
    FrameRange Selection() const { return selection_; }
    // A start beyond the end drags the end along; an end before the start likewise.
    void SetSelectionStart(std::int64_t start);
    void SetSelectionEnd(std::int64_t end);
    void SetSelection(FrameRange r);
    std::int64_t Cursor() const { return cursor_; }
    void SetCursor(std::int64_t cursor);
    std::uint32_t ChannelMask() const { return mask_; }
    void SetChannelMask(std::uint32_t mask) { mask_ = mask; }
    std::uint32_t AllChannels() const;

    void SetMode(EditMode m) { mode_ = m; }
    EditMode Mode() const { return mode_; }
    void SetAllowChannelSelection(bool on) { allowChannels_ = on; }
    bool AllowChannelSelection() const { return allowChannels_; }
    void SetDragAndDrop(bool on) { dragAndDrop_ = on; }
    void SetVerticalZoom(int percent) { verticalZoom_ = percent < 1 ? 1 : percent; }
    int VerticalZoom() const { return verticalZoom_; }

    void SetAnchors(std::vector<AnchorMark> anchors) { anchors_ = std::move(anchors); }
    const std::vector<AnchorMark>& Anchors() const { return anchors_; }

    // What a press starts.
    enum class Gesture {
        None,
        Select,       // dragging out a selection
        Zoom,         // dragging out a range to zoom to (a plain click zooms in)
        Scrub,        // the scrub position follows the mouse
        MoveAnchor,   // dragging a marker (the flag band at the top of the strips)
        MaybeDragOut, // pressed inside the selection with drag and drop on
        DragOut,      // the selection is being dragged out of the display
        ScrollThumb,  // dragging the scroll bar's thumb
    };
    // Mouse in client pixels. shift extends the selection.
    Gesture Press(int x, int y, bool shift);
    void Move(int x, int y);
    void Release(int x, int y);
    void CancelGesture();  // Esc: back to how things were at the press
    Gesture Active() const { return gesture_; }
    // Marker being dragged (its index in Anchors()) and its new position.
    int DraggedAnchor() const { return anchorIndex_; }
    std::int64_t ScrubPosition() const { return scrubPos_; }
    // The range a zoom-mode drag has spanned so far (empty while none).
    FrameRange PendingZoom() const { return gesture_ == Gesture::Zoom ? pendingZoom_ : FrameRange{}; }
    // The band at the top of the strips where marker flags are grabbed.
    static constexpr int kFlagBand = 14;
    // Pixels before the view from which a marker's flag and name still reach into it.
    static constexpr int kNameReach = 60;
    // Pixels the mouse moves before a press becomes a drag out of the display.
    static constexpr int kDragThreshold = 5;
    // While selecting past the left or right edge: frames to scroll per tick.
    std::int64_t AutoScrollStep(int x) const;

    // Keys (virtual key codes of the window layer): arrows move the cursor (Shift
    // extends the selection, Ctrl scrolls), Esc cancels a gesture. The host's
    // accelerators take Home, End and the page keys before they get here.
    // True when something changed.
    bool Key(unsigned key, bool shift, bool control);

    // The scroll bar's thumb [left, right) in pixels along the bar.
    std::pair<int, int> ScrollThumb() const;

private:
    std::int64_t ClampFrame(std::int64_t f) const;
    std::int64_t ZoomAnchor() const;
    void SetSpanAround(std::int64_t anchor, double relative, std::int64_t span);
    std::uint32_t MaskForPress(int y) const;
    std::uint32_t MaskForDrag(int y0, int y1) const;
    void ExtendTo(std::int64_t f);
    int AnchorAt(int x, int y) const;

    std::int64_t length_ = 0;
    int channels_ = 0;
    int width_ = 0, height_ = 0;
    FrameRange view_{};
    FrameRange selection_{};
    std::int64_t cursor_ = 0;
    std::uint32_t mask_ = 0xFFFFFFFFu;
    EditMode mode_ = EditMode::Select;
    bool allowChannels_ = true;
    bool dragAndDrop_ = true;
    int verticalZoom_ = 100;
    std::vector<AnchorMark> anchors_;

    Gesture gesture_ = Gesture::None;
    std::int64_t anchorFrame_ = 0;  // fixed end of a selection drag
    int pressX_ = 0, pressY_ = 0;
    bool channelZone_ = false;  // the press chose channels
    FrameRange savedSelection_{}, savedView_{};
    std::int64_t savedCursor_ = 0;
    std::uint32_t savedMask_ = 0;
    int anchorIndex_ = -1;
    std::int64_t savedAnchorPos_ = 0;
    std::int64_t scrubPos_ = 0;
    int thumbGrab_ = 0;
    FrameRange pendingZoom_{};
};

}  // namespace wavedisplay
