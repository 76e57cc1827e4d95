/*
 * Draws the whole multitrack display into a `Pixels` buffer in one `Render` pass and collects text
 * as `Label`s for the window layer to draw. `Render` builds a `Frame` that carries the model, the
 * peak source, the buffer, the label list, the time axis and the lane area's size to every drawing
 * helper. It then paints from back to front: lane backgrounds, regions, clips in two passes with
 * dragged clips last, curves, markers, the rubber band, the cursor and play lines, and finally the
 * scroll bar to the right of the lanes and the overview below them. Clips and curves are drawn
 * where the model's preview places them, so a drag in progress shows before it is applied.
 */
#include "platform/controls/MultitrackCtrlRaster.h"

#include <algorithm>
#include <cmath>

#include "platform/win/Color.h"

namespace mtdisplay {

// Each input is clamped to 0–240 before the conversion, and the result's bytes are swapped: a
// COLORREF of 0x00336699 (blue 33, green 66, red 99) becomes 0x996633.
Rgb HueColour(int hue, int luminance, int saturation) {
    const DWORD c = win::ColorHLSToRGB(WORD(std::clamp(hue, 0, 240)), WORD(std::clamp(luminance, 0, 240)),
                                       WORD(std::clamp(saturation, 0, 240)));
    // COLORREF is 0x00BBGGRR.
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// Every shape maps 0 to 0 and 1 to 1. 1 is a cosine S-curve, 2 linear, 3 quadratic, 4 logarithmic,
// and 0 or any other value a quarter sine. At t = 0.5 the sine gives about 0.707 and linear gives
// 0.5.
double CrossfadeGain(int shape, double t) {
    t = std::clamp(t, 0.0, 1.0);
    switch (shape) {
    case 1: return (1.0 - std::cos(M_PI * t)) / 2.0;
    case 2: return t;
    case 3: return t * t;
    case 4: return std::log10(1.0 + 9.0 * t);
    default: return std::sin(M_PI * t / 2.0);
    }
}

namespace {

constexpr Rgb kLaneEven = 0xF4F6FB;
constexpr Rgb kLaneOdd = 0xEEF2FA;
constexpr Rgb kLaneSelected = 0xDFE7F5;
constexpr Rgb kLaneLine = 0xC8D2E4;
constexpr Rgb kBelowLanes = 0xE8EEFF;
constexpr Rgb kCursor = 0x1C2430;
constexpr Rgb kPlay = 0xE0502A;
constexpr Rgb kMarker = 0xE08A00;
constexpr Rgb kRegion = 0xF4CF86;
constexpr Rgb kBand = 0x3A5A8C;
constexpr Rgb kBar = 0xE8EEFF;
constexpr Rgb kThumb = 0x9FB3CC;
constexpr Rgb kFrame = 0x7896B4;
constexpr Rgb kHatch = 0xA8A8A8;
constexpr Rgb kRecording = 0xD02828;
constexpr Rgb kCurveColours[kCurveCount] = {0x23884A, 0xC0502A, 0x6A44B8};

// Per-render context shared by the helpers. Columns [0, width) are the time area, with the scroll
// bar to their right; rows [0, bottom) are the lanes, with the overview below them.
struct Frame {
    const Model& model;
    IClipPeaks* peaks;
    Pixels& px;
    std::vector<Label>* labels;
    TimeAxis axis;
    int width;   // time columns
    int bottom;  // of the lanes
};

// Edges lie on rows y0 and y1 - 1 and columns x0 and x1 - 1, so the bounds are half-open like
// `Fill`.
void Outline(Pixels& px, int x0, int y0, int x1, int y1, Rgb c) {
    px.HSpan(x0, x1, y0, c);
    px.HSpan(x0, x1, y1 - 1, c);
    px.VSpan(x0, y0, y1 - 1, c);
    px.VSpan(x1 - 1, y0, y1 - 1, c);
}

void AddLabel(Frame& f, int x, int y, int width, const std::string& text, Rgb colour) {
    // Labels are dropped when the caller asked for none, the text is empty, or fewer than 8 pixels
    // are free.
    if (!f.labels || text.empty() || width < 8) return;
    f.labels->push_back(Label{x, y, width, text, colour});
}

void DrawWave(Frame& f, const Clip& clip, const ClipPlace& place, int a, int b, int top, int bottom, Rgb colour) {
    const int n = b - a;
    if (n <= 0 || bottom - top < 4 || !f.peaks) return;
    // Reused across calls on the same thread; it holds a (min, max) pair per column.
    static thread_local std::vector<float> buffer;
    buffer.resize(std::size_t(n) * 2);
    // The clip's source frames under columns [a, b).
    const std::int64_t first = f.axis.ColumnStart(a) - place.start + place.offset;
    const std::int64_t last = f.axis.ColumnStart(b) - place.start + place.offset;
    if (last <= first || !f.peaks->Peaks(clip.key, first, last, n, buffer.data())) return;
    // Positive peaks go up from the middle. For example, with top 20 and bottom 60, mid is 40 and
    // half is 20, so hi 0.5 reaches row 30 and lo -0.5 reaches row 50.
    const int mid = (top + bottom) / 2, half = (bottom - top) / 2;
    for (int i = 0; i < n; ++i) {
        const float lo = std::clamp(buffer[2 * std::size_t(i)], -1.0f, 1.0f);
        const float hi = std::clamp(buffer[2 * std::size_t(i) + 1], -1.0f, 1.0f);
        f.px.VSpan(a + i, mid - int(std::lround(hi * half)), mid - int(std::lround(lo * half)), colour);
    }
}

void DrawClip(Frame& f, int track, const Track& t, const Clip& clip) {
    const Model& m = f.model;
    // The preview place can differ from the clip's own while it is being dragged, including a
    // different lane (`toTrack`); colour and rows follow that lane.
    const ClipPlace place = m.Preview(track, clip);
    const int lane = place.toTrack;
    const int top = m.LaneTop(lane) + 2, bottom = m.LaneTop(lane) + m.LaneHeight(lane) - 2;
    if (bottom <= 0 || top >= f.bottom) return;
    const int left = f.axis.PixelOf(place.start);
    // Keeps at least one column, so a clip shorter than a pixel still shows.
    const int right = std::max(f.axis.PixelOf(place.end), left + 1);
    if (right <= 0 || left >= f.width) return;
    const int a = std::max(left, 0), b = std::min(right, f.width);
    const bool selected = m.IsSelected(clip.key);
    const int hue = m.Data().tracks[std::size_t(lane)].hue;
    const Rgb fill = clip.missing ? 0xE4E4E4 : HueColour(hue, 140, 200);
    const Rgb dark = HueColour(hue, 70, 200);
    const int clipBottom = std::min(bottom, f.bottom);
    f.px.Fill(a, std::max(top, 0), b, clipBottom, fill);
    // The name bar: dark when selected.
    const int barBottom = std::min(top + Model::kTitleHeight, clipBottom);
    f.px.Fill(a, std::max(top, 0), b, barBottom, selected ? dark : HueColour(hue, 170, 200));
    if (clip.missing) {
        // Hatched, with the file it wants.
        for (int x = a - (bottom - top); x < b; x += 8)
            for (int y = std::max(barBottom, 0); y < clipBottom; ++y) {
                const int hx = x + (y - barBottom);
                if (hx >= a && hx < b) f.px.data[std::size_t(y) * std::size_t(f.px.width) + std::size_t(hx)] = kHatch;
            }
        AddLabel(f, std::max(left, 0) + 4, barBottom + 3, b - std::max(left, 0) - 8, clip.fileName, 0x505050);
    } else {
        DrawWave(f, clip, place, a, b, barBottom + 2, clipBottom - 2, HueColour(hue, 60, 180));
    }
    // The crossfade over the clips before it: shaded, with its two gain lines.
    if (clip.fadeEnd > clip.start && place.toTrack == place.fromTrack && place.start == clip.start) {
        const int fa = std::max(left, 0), fb = std::min(std::max(f.axis.PixelOf(clip.fadeEnd), left + 1), f.width);
        f.px.Blend(fa, barBottom, fb, clipBottom, dark, 48);
        const int h = clipBottom - barBottom - 1;
        int prevIn = -1, prevOut = -1;
        for (int x = fa; x < fb && h > 0; ++x) {
            // Each column's share of the fade, from 0 at the clip start to about 1 at `fadeEnd`;
            // `CrossfadeGain` clamps anything past that.
            const double tt = double(f.axis.ColumnStart(x) - clip.start) / double(clip.fadeEnd - clip.start);
            // The rising line is this clip's gain and the falling line (1 - tt) is the gain of the
            // clip it fades over. For example, with h = 40 and the linear shape at tt = 0.5, both
            // lines reach 20 pixels above the bottom.
            const int yin = clipBottom - 1 - int(std::lround(CrossfadeGain(clip.shape, tt) * h));
            const int yout = clipBottom - 1 - int(std::lround(CrossfadeGain(clip.shape, 1.0 - tt) * h));
            // The first column only records its points; each later column joins to the one before.
            if (prevIn >= 0) {
                f.px.Line(x - 1, prevIn, x, yin, dark);
                f.px.Line(x - 1, prevOut, x, yout, dark);
            }
            prevIn = yin;
            prevOut = yout;
        }
    }
    // A clip being recorded: tinted, with the input level at the play position.
    if (t.recording && place.start <= t.levelPosition && t.levelPosition <= place.end + 1) {
        f.px.Blend(a, barBottom, b, clipBottom, kRecording, 40);
        const int x = f.axis.PixelOf(t.levelPosition);
        // The level bar is 3 pixels wide, ends at the position and rises with the level: 0.5 over
        // a 40-pixel body is 20 pixels.
        const int h = int(std::lround(std::clamp(t.level, 0.0f, 1.0f) * (clipBottom - barBottom)));
        if (x >= 0 && x < f.width) f.px.Fill(std::max(x - 3, 0), clipBottom - h, x, clipBottom, kRecording);
    }
    const Rgb border = selected ? kCursor : dark;
    Outline(f.px, left, top, right, bottom, border);
    // A selected clip gets a second outline one pixel inside, in the cursor colour.
    if (selected) Outline(f.px, left + 1, top + 1, right - 1, bottom - 1, border);
    const int nameX = std::max(left, 0) + 3;
    AddLabel(f, nameX, top + 1, std::min(right, f.width) - nameX - 2, clip.name, selected ? 0xFFFFFF : 0x202020);
}

void DrawCurve(Frame& f, int track, int index, const Curve& curve) {
    const Model& m = f.model;
    const Rgb colour = kCurveColours[index];
    int prev = -1;
    for (int x = 0; x < f.width; ++x) {
        // The line is sampled at every column's start frame, so it follows the curve at pixel
        // resolution.
        const int y = m.CurveY(track, CurveValueAt(curve, f.axis.ColumnStart(x)));
        if (prev >= 0) f.px.Line(x - 1, prev, x, y, colour);
        prev = y;
    }
    for (const CurvePoint& p : curve.points) {
        const int x = f.axis.PixelOf(p.position), y = m.CurveY(track, p.value);
        // Points up to 3 pixels outside still draw part of their 5×5 square; the fill is clamped
        // to the time area so it stays out of the scroll bar.
        if (x < -3 || x > f.width + 3) continue;
        f.px.Fill(std::max(x - 2, 0), y - 2, std::min(x + 3, f.width), y + 3, colour);
    }
}

void DrawLane(Frame& f, int track) {
    const Model& m = f.model;
    const Track& t = m.Data().tracks[std::size_t(track)];
    const int top = m.LaneTop(track), h = m.LaneHeight(track);
    if (top + h <= 0 || top >= f.bottom) return;
    // The selected track wins over the alternating even and odd shades.
    const Rgb back = track == m.SelectedTrack() ? kLaneSelected : (track % 2 ? kLaneOdd : kLaneEven);
    f.px.Fill(0, std::max(top, 0), f.width, std::min(top + h, f.bottom), back);
    if (t.recording) f.px.Blend(0, std::max(top, 0), f.width, std::min(top + h, f.bottom), kRecording, 16);
    // The separator is the lane's last row, drawn only if that row is inside the lanes area.
    if (top + h - 1 < f.bottom) f.px.HSpan(0, f.width, top + h - 1, kLaneLine);
}

void DrawCurves(Frame& f, int track) {
    const Model& m = f.model;
    const Track& t = m.Data().tracks[std::size_t(track)];
    const int top = m.LaneTop(track), h = m.LaneHeight(track);
    if (top + h <= 0 || top >= f.bottom) return;
    for (int c = 0; c < kCurveCount; ++c) {
        if (!t.curves[c].present) continue;
        // A preview curve, when the model has one, replaces the stored points for drawing.
        const Curve* preview = m.PreviewCurve(track, c);
        DrawCurve(f, track, c, preview ? *preview : t.curves[c]);
    }
}

void DrawTimeLine(Frame& f, std::int64_t frame, Rgb colour) {
    const int x = f.axis.PixelOf(frame);
    if (x >= 0 && x < f.width) f.px.VSpan(x, 0, f.bottom - 1, colour);
}

void DrawOverview(Frame& f) {
    const Model& m = f.model;
    const int top = f.bottom, height = m.Height() - top;
    if (height <= 0) return;
    f.px.Fill(0, top, m.Width(), m.Height(), kBar);
    f.px.HSpan(0, m.Width(), top, kFrame);
    // The clips of all tracks as thin bars over the whole extent.
    const std::int64_t extent = std::max<std::int64_t>(m.Extent(), 1);
    const int tracks = std::max<int>(int(m.Data().tracks.size()), 1);
    const int rowHeight = std::max((height - 6) / tracks, 1);
    for (int t = 0; t < int(m.Data().tracks.size()); ++t) {
        // Rows are clamped so that with many tracks the later ones stack at the bottom instead of
        // leaving the bar.
        const int y = top + 3 + std::min(t * rowHeight, height - 5);
        const Rgb colour = HueColour(m.Data().tracks[std::size_t(t)].hue, 110, 160);
        for (const Clip& c : m.Data().tracks[std::size_t(t)].clips) {
            // The 128-bit product keeps frame × width from overflowing. For example, with extent
            // 1,000,000 and width 500, a clip at 250,000 starts at column 125.
            const int a = int(std::int64_t(__int128(c.start) * f.width / extent));
            const int b = std::max(int(std::int64_t(__int128(c.end) * f.width / extent)), a + 1);
            f.px.Fill(a, y, std::min(b, f.width), y + std::max(rowHeight - 1, 1), colour);
        }
    }
    const auto [l, r] = m.OverviewThumb();
    f.px.Blend(l, top + 1, std::min(r, f.width), m.Height(), kThumb, 90);
    Outline(f.px, l, top + 1, std::min(r, f.width), m.Height(), kFrame);
}

void DrawScrollBar(Frame& f) {
    const Model& m = f.model;
    f.px.Fill(f.width, 0, m.Width(), f.bottom, kBar);
    f.px.VSpan(f.width, 0, f.bottom - 1, kLaneLine);
    const auto [top, bottom] = m.ScrollThumb();
    // The thumb is inset 3 pixels from the sides and 1 pixel from its ends, and is skipped when
    // empty.
    if (bottom > top) f.px.Fill(f.width + 3, top + 1, m.Width() - 3, bottom - 1, kThumb);
}

}  // namespace

void Render(const Model& m, IClipPeaks* peaks, const RenderState& state, Pixels& out, std::vector<Label>* labels) {
    out.Resize(m.Width(), m.Height());
    // A zero-sized buffer draws nothing, and no labels are added.
    if (out.width == 0 || out.height == 0) return;
    Frame f{m, peaks, out, labels, m.Axis(), m.AreaWidth(), m.LanesBottom()};
    out.Fill(0, 0, f.width, f.bottom, kBelowLanes);
    const auto& tracks = m.Data().tracks;
    for (int t = 0; t < int(tracks.size()); ++t) DrawLane(f, t);
    // Regions under the clips, markers over them.
    for (const AnchorMark& a : m.Data().anchors) {
        if (!a.region || a.length <= 0) continue;
        const int x0 = f.axis.PixelOf(a.position), x1 = f.axis.PixelOf(a.position + a.length);
        // Regions are blended before the clips, so the clips cover them.
        out.Blend(std::max(x0, 0), 0, std::min(std::max(x1, x0 + 1), f.width), f.bottom, kRegion, 70);
    }
    // Clips being dragged are drawn last, above the others.
    for (int pass = 0; pass < 2; ++pass)
        for (int t = 0; t < int(tracks.size()); ++t)
            for (const Clip& c : tracks[std::size_t(t)].clips) {
                const ClipPlace p = m.Preview(t, c);
                // A clip counts as moving when its preview differs from its stored track, start,
                // end or offset. Pass 0 draws the still clips and pass 1 the moving ones on top.
                const bool moving = !(p == ClipPlace{c.key, t, t, c.start, c.end, c.offset});
                if (moving == (pass == 1)) DrawClip(f, t, tracks[std::size_t(t)], c);
            }
    for (int t = 0; t < int(tracks.size()); ++t) DrawCurves(f, t);
    // Markers are dashed lines drawn over clips and curves; a region also gets one at its end.
    for (const AnchorMark& a : m.Data().anchors) {
        const int x = f.axis.PixelOf(a.position);
        if (x >= 0 && x < f.width) out.Dashed(x, 0, f.bottom - 1, kMarker, 4, 3);
        if (a.region) {
            const int xe = f.axis.PixelOf(a.position + a.length);
            if (xe >= 0 && xe < f.width) out.Dashed(xe, 0, f.bottom - 1, kMarker, 4, 3);
        }
    }
    int x0, y0, x1, y1;
    if (m.Band(&x0, &y0, &x1, &y1)) {
        // The band's corners are inclusive, hence the + 1 on both.
        out.Blend(x0, y0, x1 + 1, y1 + 1, kBand, 40);
        Outline(out, x0, y0, x1 + 1, y1 + 1, kBand);
    }
    DrawTimeLine(f, m.Cursor(), kCursor);
    // The play line is drawn after the cursor, so it shows on top where the two meet.
    if (state.playing) DrawTimeLine(f, state.playPosition, kPlay);
    DrawScrollBar(f);
    // The scroll bar and the overview are drawn last, outside the lanes area.
    DrawOverview(f);
}

}  // namespace mtdisplay
