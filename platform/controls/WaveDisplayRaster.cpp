/*
 * Paints the WaveDisplayModel's state into a Pixels buffer of packed 0xRRGGBB values, leaving text
 * to the host. The Pixels primitives clip every shape to the buffer, so the drawing steps can pass
 * coordinates that reach past the edges. Render sizes the buffer from the model's layout and
 * builds one Frame holding the strip layout, the time axis and the area's left edge and width. It
 * then runs the drawing steps in a fixed order, each painting over the ones before: backgrounds,
 * grid, wave, zoom band, markers, cursor, strip frames and scroll bar. Marker names are returned
 * as TextItem entries for the host to draw.
 */
#include "platform/controls/WaveDisplayRaster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace wavedisplay {

// ---- Pixels --------------------------------------------------------------------------------

void Pixels::Resize(int w, int h) {
    // Negative sizes become an empty buffer; every pixel is reset to zero.
    width = std::max(w, 0);
    height = std::max(h, 0);
    data.assign(std::size_t(width) * std::size_t(height), 0);
}

void Pixels::Fill(int x0, int y0, int x1, int y1, Rgb c) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, width);
    y1 = std::min(y1, height);
    for (int y = y0; y < y1; ++y) std::fill_n(&data[std::size_t(y) * std::size_t(width) + std::size_t(x0)], std::max(x1 - x0, 0), c);
}

void Pixels::Blend(int x0, int y0, int x1, int y1, Rgb c, int alpha) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, width);
    y1 = std::min(y1, height);
    // Alpha runs from 0 (keep the pixel) to 256 (take c). With a = 200, a channel of 0 blended
    // with 255 gives (0·56 + 255·200) >> 8 = 199.
    const int a = std::clamp(alpha, 0, 256), b = 256 - a;
    const Rgb cr = (c >> 16) & 0xFF, cg = (c >> 8) & 0xFF, cb = c & 0xFF;
    for (int y = y0; y < y1; ++y) {
        Rgb* row = &data[std::size_t(y) * std::size_t(width)];
        for (int x = x0; x < x1; ++x) {
            const Rgb p = row[x];
            const Rgb r = (((p >> 16) & 0xFF) * b + cr * a) >> 8;
            const Rgb g = (((p >> 8) & 0xFF) * b + cg * a) >> 8;
            const Rgb bl = ((p & 0xFF) * b + cb * a) >> 8;
            row[x] = (r << 16) | (g << 8) | bl;
        }
    }
}

void Pixels::VSpan(int x, int y0, int y1, Rgb c) {
    if (x < 0 || x >= width) return;
    // Both ends are inclusive, and they may be given in either order.
    if (y0 > y1) std::swap(y0, y1);
    y0 = std::max(y0, 0);
    y1 = std::min(y1, height - 1);
    for (int y = y0; y <= y1; ++y) data[std::size_t(y) * std::size_t(width) + std::size_t(x)] = c;
}

void Pixels::HSpan(int x0, int x1, int y, Rgb c) {
    if (y < 0 || y >= height) return;
    Fill(x0, y, x1, y + 1, c);
}

void Pixels::Line(int x0, int y0, int x1, int y1, Rgb c) {
    // Bresenham; lines here are short, between neighbouring samples.
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    // Caps the walk at 65536 steps, however far apart the ends are.
    for (int guard = 0; guard < 1 << 16; ++guard) {
        if (x0 >= 0 && x0 < width && y0 >= 0 && y0 < height) data[std::size_t(y0) * std::size_t(width) + std::size_t(x0)] = c;
        // Pixels outside the buffer are skipped, but the walk goes on so a line may enter the
        // buffer later.
        if (x0 == x1 && y0 == y1) break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

void Pixels::Dashed(int x, int y0, int y1, Rgb c, int on, int off) {
    // Dashes of `on` pixels, then gaps of `off`: with on 4 and off 3 from y0 = 10 the dashes cover
    // rows 10–13, 17–20 and so on, the last one cut at y1.
    for (int y = y0; y <= y1; y += on + off) VSpan(x, y, std::min(y + on - 1, y1), c);
}

// ---- rendering -------------------------------------------------------------------------------

namespace {

// Lets DrawGrid multiply a selection length of many hours by a line index without overflowing 64
// bits.
__extension__ typedef __int128 i128;

// Holds what every drawing step needs. Axis columns count from 0, and `left` is added to turn them
// into buffer x.
struct Frame {
    const WaveDisplayModel& model;
    const RenderState& state;
    Pixels& px;
    DisplayLayout layout;
    StripLayout strips;
    TimeAxis axis;
    int channels;
    int left, width;
};

// Column range [a, b) of a frame range, clipped to the area.
std::pair<int, int> Columns(const Frame& f, FrameRange r) {
    int a = f.axis.PixelOf(r.start), b = f.axis.PixelOf(r.end);
    // Example: at 1000 frames per pixel, the range [5000, 5200) maps to a == b, so it still gets
    // one column.
    if (r.end > r.start && b == a) b = a + 1;  // a non-empty range shows at least one column
    return {std::clamp(a, 0, f.width), std::clamp(b, 0, f.width)};
}

// Order matters: the selection is painted over the half-scale lines, and the zero line is drawn
// last so it stays visible inside the selection.
void DrawStripBackgrounds(Frame& f) {
    const Palette& pal = f.state.palette;
    const FrameRange sel = f.model.Selection();
    const auto [sa, sb] = Columns(f, sel);
    for (int c = 0; c < f.strips.count; ++c) {
        const int top = f.strips.StripTop(c), bottom = f.strips.StripBottom(c);
        f.px.Fill(f.left, top, f.left + f.width, bottom, pal.strip);
        const int h = f.strips.height;
        // Faint lines at half scale, then the zero line.
        for (float level : {0.5f, -0.5f}) {
            const int row = AmplitudeRow(level, h, f.model.VerticalZoom());
            // Skipped when the vertical zoom clamps the half-scale row onto the strip's top or
            // bottom edge.
            if (row > 0 && row < h - 1) f.px.HSpan(f.left, f.left + f.width, top + row, pal.levelLine);
        }
        if (!sel.Empty() && sb > sa) {
            // Bit c of the channel mask decides whether this strip's part of the selection is
            // drawn as chosen.
            const bool chosen = (f.model.ChannelMask() >> c) & 1u;
            f.px.Fill(f.left + sa, top, f.left + sb, bottom, chosen ? pal.selection : pal.selectionOtherChannel);
        }
        const int mid = top + AmplitudeRow(0.0f, h, f.model.VerticalZoom());
        f.px.HSpan(f.left, f.left + f.width, mid, pal.centreLine);
    }
}

// Colour of the wave in column x of channel c.
Rgb WaveColour(const Frame& f, int c, int x, std::pair<int, int> sel) {
    const bool inSel = x >= sel.first && x < sel.second && !f.model.Selection().Empty();
    const bool chosen = (f.model.ChannelMask() >> c) & 1u;
    return inSel && chosen ? f.state.palette.selectionWave : f.state.palette.wave;
}

void DrawPeaks(Frame& f, IWaveSource* source) {
    const int ch = f.channels;
    // Laid out per column, then per channel, as a (min, max) pair. When the source fails, the
    // strips show a flat line at zero.
    std::vector<float> peaks(std::size_t(f.width) * std::size_t(ch) * 2, 0.0f);
    if (source && !source->Peaks(f.model.View(), f.width, ch, peaks.data())) std::fill(peaks.begin(), peaks.end(), 0.0f);
    const auto sel = Columns(f, f.model.Selection());
    // Audio ends inside the view when the view reaches past it; nothing is drawn there.
    const int lastColumn = std::clamp(f.axis.PixelOf(f.model.Length()) + 1, 0, f.width);
    for (int c = 0; c < ch; ++c) {
        const int top = f.strips.StripTop(c), h = f.strips.height;
        int prevTop = -1, prevBottom = -1;
        for (int x = 0; x < lastColumn; ++x) {
            const float* mm = &peaks[(std::size_t(x) * std::size_t(ch) + std::size_t(c)) * 2];
            int yTop = AmplitudeRow(mm[1], h, f.model.VerticalZoom());
            int yBottom = AmplitudeRow(mm[0], h, f.model.VerticalZoom());
            // Puts the rows in order, so the VSpan goes from the higher row number down to the
            // lower whichever way AmplitudeRow maps the min and max.
            if (yTop > yBottom) std::swap(yTop, yBottom);
            // Join steep neighbours so the outline has no gaps.
            if (prevTop >= 0) {
                // Stretches this column's span to touch the previous one: a jump from rows 10–12
                // to rows 30–31 becomes 13–31.
                if (yTop > prevBottom + 1) yTop = prevBottom + 1;
                if (yBottom < prevTop - 1) yBottom = prevTop - 1;
            }
            f.px.VSpan(f.left + x, top + yTop, top + yBottom, WaveColour(f, c, x, sel));
            prevTop = yTop;
            prevBottom = yBottom;
        }
    }
}

void DrawSampleLine(Frame& f, IWaveSource* source) {
    const int ch = f.channels;
    const FrameRange view = f.model.View();
    // One frame beyond each edge, so the line runs out of the picture.
    const std::int64_t first = std::max<std::int64_t>(view.start - 1, 0);
    const std::int64_t last = std::min(view.end + 1, f.model.Length());
    if (last <= first) return;
    const std::int64_t count = last - first;
    // One value per frame and channel, interleaved by channel.
    std::vector<float> samples(std::size_t(count) * std::size_t(ch), 0.0f);
    if (source && !source->Samples(first, count, ch, samples.data())) std::fill(samples.begin(), samples.end(), 0.0f);
    const double pixelsPerFrame = 1.0 / f.axis.FramesPerPixel();
    const auto sel = Columns(f, f.model.Selection());
    // Once a frame is 6 or more pixels wide, each sample also gets a 3×3 dot.
    const bool dots = pixelsPerFrame >= 6.0;
    for (int c = 0; c < ch; ++c) {
        const int top = f.strips.StripTop(c), h = f.strips.height;
        int px = 0, py = 0;
        for (std::int64_t i = 0; i < count; ++i) {
            // A frame's point sits in the middle of the columns it covers.
            const int x = f.axis.PixelOf(first + i) + static_cast<int>(pixelsPerFrame / 2);
            const int y = top + AmplitudeRow(samples[std::size_t(i) * std::size_t(ch) + std::size_t(c)], h, f.model.VerticalZoom());
            const Rgb colour = WaveColour(f, c, std::clamp(x, 0, f.width - 1), sel);
            if (i > 0) {
                // Clip to the strip's columns by drawing into a scratch area check.
                if (!((px < 0 && x < 0) || (px >= f.width && x >= f.width)))
                    f.px.Line(f.left + std::clamp(px, -1, f.width), py, f.left + std::clamp(x, -1, f.width), y, colour);
            }
            if (dots && x >= 0 && x < f.width) f.px.Fill(f.left + x - 1, y - 1, f.left + x + 2, y + 2, colour);
            px = x;
            py = y;
        }
    }
    // The line may have crossed the inset; repaint it.
    f.px.Fill(0, 0, f.left, f.px.height, f.state.palette.background);
}

void DrawGrid(Frame& f) {
    const FrameRange sel = f.model.Selection();
    const int n = f.state.gridLines;
    // The grid splits the selection into n + 1 equal parts. For a selection [0, 1000) with n = 3,
    // lines go at 250, 500 and 750.
    if (n <= 0 || sel.Empty()) return;
    for (int i = 1; i <= n; ++i) {
        const std::int64_t at = sel.start + static_cast<std::int64_t>((static_cast<i128>(sel.Length()) * i) / (n + 1));
        const int x = f.axis.PixelOf(at);
        if (x < 0 || x >= f.width) continue;
        for (int c = 0; c < f.strips.count; ++c)
            f.px.Dashed(f.left + x, f.strips.StripTop(c), f.strips.StripBottom(c) - 1, f.state.palette.grid, 2, 2);
    }
}

void DrawAnchors(Frame& f, std::vector<TextItem>* texts) {
    const Palette& pal = f.state.palette;
    const int top = f.strips.StripTop(0);
    // Markers reach from the first strip's top to the last strip's bottom row, crossing the gaps
    // between strips.
    const int bottom = f.strips.count > 0 ? f.strips.StripBottom(f.strips.count - 1) - 1 : top;
    for (const AnchorMark& a : f.model.Anchors()) {
        const int x = f.axis.PixelOf(a.position);
        if (a.region && a.length > 0) {
            const auto [ra, rb] = Columns(f, FrameRange{a.position, a.position + a.length});
            // A region shows as a band over the upper half of the flag band, blended at alpha 200,
            // plus a dashed line at its end.
            if (rb > ra) f.px.Blend(f.left + ra, top, f.left + rb, top + WaveDisplayModel::kFlagBand / 2, pal.region, 200);
            const int xe = f.axis.PixelOf(a.position + a.length);
            if (xe >= 0 && xe < f.width) f.px.Dashed(f.left + xe, top, bottom, pal.marker, 4, 3);
        }
        // A marker up to kNameReach pixels left of the view still draws its partly clipped flag
        // and its name. Its dashed line is drawn only when its own column is visible.
        if (x < -WaveDisplayModel::kNameReach || x >= f.width) continue;
        if (x >= 0) f.px.Dashed(f.left + x, top, bottom, pal.marker, 4, 3);
        // A flag to grab, with the name beside it.
        f.px.Fill(f.left + x, top, f.left + x + 8, top + 8, pal.marker);
        // The name goes 10 pixels right of the marker, just past the 8-pixel flag.
        if (texts && !a.name.empty()) texts->push_back(TextItem{f.left + x + 10, top, a.name, pal.marker, pal.strip});
    }
}

void DrawCursor(Frame& f) {
    const bool playing = f.state.playing;
    // During playback the play position is drawn instead of the edit cursor.
    const std::int64_t at = playing ? f.state.playPosition : f.model.Cursor();
    const int x = f.axis.PixelOf(at);
    // x == width is allowed, so a cursor at the view's end frame shows in the last column.
    if (x < 0 || x > f.width) return;
    const int xx = f.left + std::min(x, f.width - 1);
    for (int c = 0; c < f.strips.count; ++c)
        f.px.VSpan(xx, f.strips.StripTop(c), f.strips.StripBottom(c) - 1, playing ? f.state.palette.playCursor : f.state.palette.cursor);
}

void DrawZoomBand(Frame& f) {
    const FrameRange z = f.model.PendingZoom();
    if (z.Empty()) return;
    const auto [a, b] = Columns(f, z);
    for (int c = 0; c < f.strips.count; ++c) {
        // Blended lightly, at alpha 90, so the wave stays visible under the band.
        f.px.Blend(f.left + a, f.strips.StripTop(c), f.left + b, f.strips.StripBottom(c), f.state.palette.zoomBand, 90);
    }
}

void DrawFrames(Frame& f) {
    const Rgb c = f.state.palette.frame;
    for (int s = 0; s < f.strips.count; ++s) {
        // The frame sits one row above and one row below the strip, and one column left of the
        // area, drawn in the inset or in the gap.
        const int top = f.strips.StripTop(s) - 1, bottom = f.strips.StripBottom(s);
        // The frame lies just outside the strip, in the inset or the gap.
        f.px.HSpan(f.left - 1, f.left + f.width, top, c);
        f.px.HSpan(f.left - 1, f.left + f.width, bottom, c);
        f.px.VSpan(f.left - 1, top, bottom, c);
    }
}

void DrawScrollBar(Frame& f) {
    if (!f.layout.scrollBar) return;
    const Palette& pal = f.state.palette;
    const int top = f.layout.ScrollBarTop(), h = DisplayLayout::kScrollBarHeight;
    f.px.Fill(0, top, f.px.width, top + h, pal.scrollTrack);
    const auto [a, b] = f.model.ScrollThumb();
    // The thumb is inset one pixel at each end and four rows from the track's top and bottom. The
    // two extra rows drawn next are two pixels shorter at each end.
    f.px.Fill(a + 1, top + 4, b - 1, top + h - 4, pal.scrollThumb);
    // Rounded ends.
    f.px.Fill(a + 2, top + 3, b - 2, top + 4, pal.scrollThumb);
    f.px.Fill(a + 2, top + h - 4, b - 2, top + h - 3, pal.scrollThumb);
}

}  // namespace

void Render(const WaveDisplayModel& model, IWaveSource* source, const RenderState& state, Pixels& out,
            std::vector<TextItem>* texts) {
    const DisplayLayout layout = model.Layout();
    out.Resize(layout.width, layout.height);
    // A zero-sized window still gets its buffer resized, but nothing is drawn.
    if (out.width == 0 || out.height == 0) return;
    out.Fill(0, 0, out.width, out.height, state.palette.background);
    // At least one strip is laid out, so a display with no channels still shows an empty strip.
    const int channels = std::max(model.Channels(), 1);
    Frame f{model, state, out, layout, layout.Strips(channels), model.Axis(), channels, layout.AreaLeft(), layout.AreaWidth()};
    // Nothing is drawn beyond the background when the window is too small to hold a strip or a
    // column.
    if (f.strips.height <= 0 || f.width <= 0) return;
    DrawStripBackgrounds(f);
    DrawGrid(f);
    if (model.Length() > 0 && model.Channels() > 0) {
        // When frames are dense (at or above kSampleLineBelow frames per pixel) min/max peaks per
        // column are drawn; when they are sparser each sample is joined by lines.
        if (f.axis.FramesPerPixel() < kSampleLineBelow)
            DrawSampleLine(f, source);
        else
            DrawPeaks(f, source);
    }
    DrawZoomBand(f);
    DrawAnchors(f, texts);
    DrawCursor(f);
    DrawFrames(f);
    DrawScrollBar(f);
}

}  // namespace wavedisplay
