// The multitrack display without a window or an engine: what the session looks like
// (read from the mixer by the control), frames ↔ pixels, lanes and their scrolling,
// the clip selection with groups, hit testing and the mouse gestures, which end in one
// edit each for the control to make on the mixer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/ComTypes.h"
#include "platform/controls/WaveDisplayModel.h"

namespace mtdisplay {

using wavedisplay::AnchorMark;
using wavedisplay::FrameRange;
using wavedisplay::ScrollMode;
using wavedisplay::TimeAxis;

// The three automation curves of a track, in this order.
enum CurveIndex { kVolumeCurve = 0, kPanCurve = 1, kDepthCurve = 2, kCurveCount = 3 };

struct CurvePoint {
    std::int64_t position = 0;
    float value = 0.0f;
    friend bool operator==(const CurvePoint&, const CurvePoint&) = default;
};
// A curve value: kind byte, int32 count, then int64 position and float value per point,
// little-endian. Values run 0…2 with 1 the neutral value.
struct Curve {
    bool present = false;
    unsigned char kind = 1;
    std::vector<CurvePoint> points;  // ordered by position
};
// False for bytes that are no whole curve (too short, negative count, left-over bytes).
bool ParseCurve(const unsigned char* data, std::size_t size, Curve* out);
std::vector<unsigned char> CurveBytes(const Curve& curve);
// The value at `position` as playback applies it: held before the first and after the
// last point, linear between; 1 without points.
double CurveValueAt(const Curve& curve, std::int64_t position);
constexpr double kCurveTop = 2.0;  // the value drawn at a lane's top

struct Clip {
    std::int64_t key = 0;
    std::int64_t start = 0, end = 0;
    std::int64_t offset = 0;        // into the source
    std::int64_t sourceLength = 0;  // what the source holds
    std::int64_t fadeEnd = 0;       // the crossfade over earlier clips is [start, fadeEnd)
    int shape = 0;                  // crossfade shape
    std::int32_t group = 0;         // 0: in no group
    bool missing = false;           // its file could not be opened
    std::string name, fileName;
};

struct Track {
    std::string name;
    int hue = 0;
    int height = 80;  // lane height in pixels
    GUID type{};
    std::int32_t mixFlags = 0;  // TRACK_MUTE, TRACK_SOLO
    bool recording = false;
    std::int64_t levelPosition = 0;  // of the last recording level
    float level = 0.0f;
    Curve curves[kCurveCount];
    std::vector<Clip> clips;  // by start
};

struct Session {
    std::vector<Track> tracks;
    std::int64_t length = 0;
    int rate = 44100;
    std::vector<AnchorMark> anchors;
    std::string masterName;
    int masterHue = 120;
};

// The crossfade ends of clips sorted by start: each overlaps the clips before it up to
// the end of the latest of them.
void SetFadeEnds(std::vector<Clip>& clips);

// What lies under a point of the display.
struct Hit {
    enum Kind { None, Lane, Clip, ClipStart, ClipEnd, Crossfade, CurvePoint, CurveLine, VScroll, Footer } kind = None;
    int track = -1;
    std::int64_t key = 0;  // the clip (for a crossfade: the later one)
    int curve = -1;
    int point = -1;
};

// One clip's place after an edit.
struct ClipPlace {
    std::int64_t key = 0;
    int fromTrack = 0, toTrack = 0;
    std::int64_t start = 0, end = 0, offset = 0;
    friend bool operator==(const ClipPlace&, const ClipPlace&) = default;
};

// What a gesture asks of the session when it ends.
struct Edit {
    enum Kind { None, Move, Trim, CurveChange } kind = None;
    std::vector<ClipPlace> clips;  // Move, Trim
    int track = -1, curve = -1;    // CurveChange
    Curve value;
};

class Model {
public:
    static constexpr int kMinLane = 40;
    static constexpr int kDefaultLane = 80;
    static constexpr int kFooter = 40;       // the overview bar; beside the header's master row
    static constexpr int kScrollWidth = 16;  // the lanes' scroll bar at the right
    static constexpr int kEdgeGrab = 4;      // pixels inside a clip's edge that trim it
    static constexpr int kPointGrab = 4;
    static constexpr int kDragThreshold = 3;
    static constexpr int kTitleHeight = 14;  // the clip's name bar

    // Window and content.
    void SetSize(int width, int height);
    int Width() const { return width_; }
    int Height() const { return height_; }
    int AreaWidth() const;    // time columns, left of the scroll bar
    int LanesBottom() const;  // the footer starts here
    TimeAxis Axis() const { return TimeAxis(view_, AreaWidth() > 0 ? AreaWidth() : 1); }
    // Keeps view, cursor, selected track and selection valid for the new content.
    void SetSession(Session session);
    const Session& Data() const { return session_; }
    // The time the overview spans: the session and a bit, at least the view.
    std::int64_t Extent() const;

    // The visible range; at least kMinFrames long, never before 0.
    FrameRange View() const { return view_; }
    void SetView(FrameRange view);
    void SetViewStart(std::int64_t start);
    void SetViewEnd(std::int64_t end);
    void ZoomIn();
    void ZoomOut();
    void ZoomAt(int x, double factor);
    void ScrollBy(double pages);
    // The widest view: the session's length (a minute when shorter) and a tenth more.
    std::int64_t MaxVisible() const;
    std::int64_t MinVisible() const;

    std::int64_t Cursor() const { return cursor_; }
    void SetCursor(std::int64_t frame) { cursor_ = frame < 0 ? 0 : frame; }
    int SelectedTrack() const { return selectedTrack_; }
    void SetSelectedTrack(int index);
    std::int64_t SnapLength() const { return snap_; }
    void SetSnapLength(std::int64_t frames) { snap_ = frames < 1 ? 1 : frames; }
    // The nearest multiple of the snap length.
    std::int64_t Snap(std::int64_t frame) const;

    // Lanes, scrolled by ScrollY pixels.
    int ScrollY() const { return scrollY_; }
    void SetScrollY(int y);
    int MaxScrollY() const;
    int LaneTop(int track) const;  // client y
    int LaneHeight(int track) const;
    int TrackAt(int y) const;  // −1 outside every lane
    // The scroll bar's thumb [top, bottom) in client pixels; empty when all lanes fit.
    std::pair<int, int> ScrollThumb() const;
    // The overview's thumb [left, right).
    std::pair<int, int> OverviewThumb() const;

    // The selection, as clip keys in the order chosen.
    const std::vector<std::int64_t>& Selection() const { return selection_; }
    bool IsSelected(std::int64_t key) const;
    void Select(std::int64_t key, bool selected);  // only that clip
    // The clip with the members of its group: replace the selection, add, or toggle.
    enum class SelectMode { Replace, Add, Toggle };
    void SelectGroup(std::int64_t key, SelectMode mode);
    void ClearSelection() { selection_.clear(); }
    // The clip's track and its index there; false when no track holds it.
    bool Find(std::int64_t key, int* track, int* index) const;
    const Clip* FindClip(std::int64_t key, int* track = nullptr) const;

    Hit HitTest(int x, int y) const;
    // The curve's client y at a value, and back.
    int CurveY(int track, double value) const;
    double CurveValueAtY(int track, int y) const;

    enum class Gesture { None, ClickClip, MoveClips, TrimStart, TrimEnd, RubberBand, MovePoint, ScrollLanes, ScrollTime };
    // Mouse in client pixels: what the press starts. A press on an empty lane sets the
    // cursor and the selected track at once.
    Gesture Press(int x, int y, bool shift, bool control);
    void Move(int x, int y);
    // The edit the gesture makes (None for a click or a band).
    Edit Release(int x, int y);
    void Cancel();  // back to how things were at the press
    Gesture Active() const { return gesture_; }
    // While a gesture runs: where a clip is drawn (its own place otherwise).
    ClipPlace Preview(int track, const Clip& clip) const;
    // The rubber band in client pixels (x0, y0, x1, y1), while one is drawn.
    bool Band(int* x0, int* y0, int* x1, int* y1) const;
    // The curve being edited as it looks now (null when none).
    const Curve* PreviewCurve(int track, int curve) const;
    // A double click on a curve point: the curve without it.
    bool RemovePoint(int x, int y, Edit* edit) const;

    void SetScrollMode(ScrollMode mode) { scrollMode_ = mode; }
    ScrollMode GetScrollMode() const { return scrollMode_; }
    // Moves the view as playback at `position` wants it.
    void FollowPlayback(std::int64_t position);

private:
    std::int64_t FrameAt(int x) const { return Axis().FrameAt(x); }
    void ClampView();
    void ClampScroll();
    std::vector<std::int64_t> GroupOf(std::int64_t key) const;
    void UpdateMove(int x, int y);
    void UpdateTrim(int x);
    void UpdateBand(int x, int y);
    int TrackDelta(int y) const;

    Session session_;
    int width_ = 0, height_ = 0;
    FrameRange view_{0, 60LL * 44100};
    std::int64_t cursor_ = 0;
    int selectedTrack_ = -1;
    std::int64_t snap_ = 1;
    int scrollY_ = 0;
    std::vector<std::int64_t> selection_;
    ScrollMode scrollMode_ = ScrollMode::KeepInView;

    Gesture gesture_ = Gesture::None;
    int pressX_ = 0, pressY_ = 0, lastX_ = 0, lastY_ = 0;
    bool pressShift_ = false, pressControl_ = false, moved_ = false;
    std::int64_t grabbed_ = 0;  // the clip pressed
    std::vector<std::int64_t> savedSelection_;
    std::int64_t moveDelta_ = 0;
    int trackDelta_ = 0;
    ClipPlace trim_{};
    int curveTrack_ = -1, curveIndex_ = -1, pointIndex_ = -1;
    Curve editedCurve_;
    int grabOffset_ = 0;  // scroll thumbs
};

}  // namespace mtdisplay
