/*
 * Implements the painter over Cairo and Pango. Logical coordinates go through DeviceX/DeviceY, and
 * the rectangle helpers first reduce a rectangle, whatever its corner order, to a device top-left
 * point and a size. Text uses one Pango layout per painter, sized so that ascent plus descent
 * equals the requested cell, with a per-face ratio cached for all painters. A picture drawn
 * smaller on an image surface is scaled once into a process-wide cache of surfaces, keyed by
 * picture and pixel size. Each entry is stamped with the painter's paint number, so eviction never
 * drops a copy the current paint used.
 */
#include "cover/CoverPainter.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

namespace cover {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Cell height (ascent + descent) per unit of font size, by face and style. Sizes are
// chosen so that the cell is the height the text object asks for.
double CellRatio(PangoContext* context, const PangoFontDescription* description) {
    // The cache is shared by every painter and thread; the lock also covers the measurement below,
    // so each key is measured once.
    static std::mutex lock;
    static std::map<std::string, double> cache;
    // The key is Pango's text form of the description. Layout calls this before it sets a size, so
    // one measurement serves every size of a face and style.
    char* key = pango_font_description_to_string(description);
    std::string name = key;
    g_free(key);
    std::lock_guard<std::mutex> hold(lock);
    auto found = cache.find(name);
    if (found != cache.end()) return found->second;
    PangoFontDescription* probe = pango_font_description_copy(description);
    // Metrics are taken at an absolute size of 1000 device units. A face whose ascent plus descent
    // measures 1150 there gets ratio 1.15, and a 23-unit cell is then drawn at size 20.
    constexpr int kReference = 1000;
    pango_font_description_set_absolute_size(probe, kReference * PANGO_SCALE);
    PangoFontMetrics* metrics = pango_context_get_metrics(context, probe, nullptr);
    double cell = double(pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics)) / PANGO_SCALE;
    pango_font_metrics_unref(metrics);
    pango_font_description_free(probe);
    // A face reporting no height falls back to 1, so its size equals the cell instead of dividing
    // by zero in Layout.
    double ratio = cell > 0 ? cell / kReference : 1.0;
    cache[name] = ratio;
    return ratio;
}

CoverRect Ordered(const CoverPainter& p, const CoverRect& r, double& x, double& y, double& w, double& h) {
    // Rectangles are kept as drawn, so either corner may come out larger; min and fabs give the
    // device top-left and a non-negative size. For example, top 0 and bottom -500 at scale 0.1 and
    // origin 0 give y 0 and h 50.
    double x1 = p.DeviceX(r.left), x2 = p.DeviceX(r.right), y1 = p.DeviceY(r.top), y2 = p.DeviceY(r.bottom);
    x = std::min(x1, x2);
    y = std::min(y1, y2);
    w = std::fabs(x2 - x1);
    h = std::fabs(y2 - y1);
    return r;
}

}  // namespace

CoverPainter::CoverPainter(cairo_t* cr, double scale, double pixel) : cr_(cr), scale_(scale), pixel_(pixel) {
    // The counter gives each painter its own paint number; the screen-copy cache uses it to tell
    // copies used by this painter from older ones.
    static std::atomic<std::uint64_t> paints{0};
    paint_ = ++paints;
    layout_ = pango_cairo_create_layout(cr_);
    // Unhinted metrics: text measures the same at every zoom and on every surface.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout_), options);
    cairo_font_options_destroy(options);
    // At 72 dpi one point is one device unit.
    pango_cairo_context_set_resolution(pango_layout_get_context(layout_), 72.0);
}

CoverPainter::~CoverPainter() {
    if (layout_) g_object_unref(layout_);
}

void CoverPainter::Colour(COLORREF c) {
    // COLORREF is 0x00BBGGRR; each byte is split out and scaled to Cairo's 0…1 range.
    cairo_set_source_rgb(cr_, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

void CoverPainter::Pen(COLORREF c, bool dotted) {
    Colour(c);
    // The pen is one device pixel wide at every zoom, and antialiasing is off so that the hairline
    // lands on whole pixels instead of blurring over two.
    cairo_set_line_width(cr_, pixel_);
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    if (dotted) {
        // Dots and gaps are each one pixel long.
        double dash[] = {pixel_, pixel_};
        cairo_set_dash(cr_, dash, 2, 0);
    } else {
        cairo_set_dash(cr_, nullptr, 0, 0);
    }
}

void CoverPainter::ClipRect(const CoverRect& r) {
    double x, y, w, h;
    Ordered(*this, r, x, y, w, h);
    // Any path left by earlier calls is dropped first, so only this rectangle narrows the existing
    // clip.
    cairo_new_path(cr_);
    cairo_rectangle(cr_, x, y, w, h);
    cairo_clip(cr_);
}

static void EllipsePath(cairo_t* cr, double x, double y, double w, double h) {
    // A box with no width or height would make the scale below singular, so it adds nothing to the
    // path.
    if (w <= 0 || h <= 0) return;
    // Only the transform is bracketed: the arc is added in unit-circle space and keeps its shape
    // in the path after the restore.
    cairo_save(cr);
    cairo_translate(cr, x + w / 2, y + h / 2);
    cairo_scale(cr, w / 2, h / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
    cairo_close_path(cr);
    cairo_restore(cr);
}

void CoverPainter::ClipRing(const CoverRect& outer, const CoverRect& hole) {
    double x, y, w, h;
    cairo_new_path(cr_);
    Ordered(*this, outer, x, y, w, h);
    EllipsePath(cr_, x, y, w, h);
    Ordered(*this, hole, x, y, w, h);
    EllipsePath(cr_, x, y, w, h);
    // Even-odd turns the inner ellipse into a hole whichever way the arcs run; the clip does not
    // undo the fill rule, so it is set back to Cairo's default winding rule.
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(cr_);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
}

void CoverPainter::FillRect(const CoverRect& r, COLORREF colour) {
    double x, y, w, h;
    Ordered(*this, r, x, y, w, h);
    Colour(colour);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, x, y, w, h);
    cairo_fill(cr_);
}

void CoverPainter::Outline(const CoverRect& r, COLORREF colour, bool dotted, bool ellipse) {
    double x, y, w, h;
    Ordered(*this, r, x, y, w, h);
    // Saved so that the pen's width, dash and antialias settings do not carry over to later
    // drawing.
    cairo_save(cr_);
    Pen(colour, dotted);
    cairo_new_path(cr_);
    // The pen lies inside the shape, as the outline of a filled shape does.
    const double inX = x + pixel_ / 2, inY = y + pixel_ / 2, inW = std::max(0.0, w - pixel_), inH = std::max(0.0, h - pixel_);
    // With pixel 1, a box at x 0 and 100 wide is stroked along 0.5 … 99.5, so the one-pixel pen
    // covers exactly columns 0 to 99.
    if (ellipse)
        EllipsePath(cr_, inX, inY, inW, inH);
    else
        cairo_rectangle(cr_, inX, inY, inW, inH);
    cairo_stroke(cr_);
    cairo_restore(cr_);
}

void CoverPainter::Line(int x1, int y1, int x2, int y2, COLORREF colour, bool dotted) {
    cairo_save(cr_);
    Pen(colour, dotted);
    cairo_new_path(cr_);
    double half = pixel_ / 2;
    // x is snapped to the left edge of its device pixel plus half a pixel, so a vertical line
    // fills exactly one column; DeviceX 12.7 becomes 12.5. y is not snapped.
    cairo_move_to(cr_, std::floor(DeviceX(x1) / pixel_) * pixel_ + half, DeviceY(y1));
    cairo_line_to(cr_, std::floor(DeviceX(x2) / pixel_) * pixel_ + half, DeviceY(y2));
    cairo_stroke(cr_);
    cairo_restore(cr_);
}

void CoverPainter::Image(const CoverImage& image, const CoverRect& r) {
    if (image.width <= 0 || image.height <= 0) return;
    double x, y, w, h;
    Ordered(*this, r, x, y, w, h);
    if (w <= 0 || h <= 0) return;
    int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, image.width);
    // The surface borrows the picture's rows without copying them, so the rows must be packed at
    // exactly 4 bytes per pixel; a width Cairo would pad is not drawn.
    if (stride != image.width * 4) return;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(image.argb.data())), CAIRO_FORMAT_ARGB32,
        image.width, image.height, stride);
    cairo_save(cr_);
    cairo_translate(cr_, x, y);
    // This maps image pixels onto the device box: a 400×300 picture in a 200×150 box gets 0.5 on
    // both axes.
    cairo_scale(cr_, w / image.width, h / image.height);
    cairo_set_source_surface(cr_, surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_BEST);
    // Pad repeats the edge pixels outward, so the filtered border of a stretched picture does not
    // fade into transparency.
    cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, 0, 0, image.width, image.height);
    cairo_fill(cr_);
    cairo_restore(cr_);
    cairo_surface_destroy(surface);
}

namespace {

// Pictures as the screen last drew them, at that size; the newest first.
struct ScaledCopy {
    std::weak_ptr<const CoverImage> image;
    int width = 0, height = 0;
    cairo_surface_t* surface = nullptr;
    std::uint64_t paint = 0;
    std::size_t Bytes() const { return std::size_t(width) * std::size_t(height) * 4; }
};
// Kept by size, and never one the paint under way drew: a page of more pictures than a
// count would keep scaled every one of them again on every paint (a second each).
constexpr std::size_t kScaledCopyBytes = std::size_t(64) << 20;
std::vector<ScaledCopy>& ScaledCopies() {
    static auto* copies = new std::vector<ScaledCopy>;  // drawn on the window's thread only
    return *copies;
}

// Walks from the oldest copy at the back to the newest, keeping a running byte total. A copy
// stamped with `paint` is always kept; any other copy goes when its picture is gone or while the
// total is above the budget. With 80 MB held, the oldest unstamped copies go until 64 MB or less
// remain.
void DropScaledCopies(std::vector<ScaledCopy>& copies, std::uint64_t paint) {
    std::size_t bytes = 0;
    for (const ScaledCopy& c : copies) bytes += c.Bytes();
    // Counting down from size − 1 means an erase never shifts a copy that is still to be visited.
    for (std::size_t i = copies.size(); i-- > 0;) {
        ScaledCopy& c = copies[i];
        if (c.paint == paint || (bytes <= kScaledCopyBytes && !c.image.expired())) continue;
        bytes -= c.Bytes();
        cairo_surface_destroy(c.surface);
        copies.erase(copies.begin() + std::ptrdiff_t(i));
    }
}

}  // namespace

void CoverPainter::ScreenImage(const std::shared_ptr<const CoverImage>& image, const CoverRect& r) {
    if (!image || image->width <= 0 || image->height <= 0) return;
    double x, y, w, h;
    Ordered(*this, r, x, y, w, h);
    // The device size rounded to whole pixels is the copy's size, so every later draw at that size
    // finds the same copy.
    const long width = std::lround(w), height = std::lround(h);
    // Enlargements, empty sizes and targets that are not image surfaces go straight to Image; only
    // shrinking onto a pixel surface is cached.
    if (width <= 0 || height <= 0 || width > image->width || height > image->height ||
        cairo_surface_get_type(cairo_get_target(cr_)) != CAIRO_SURFACE_TYPE_IMAGE) {
        Image(*image, r);
        return;
    }
    auto& copies = ScaledCopies();
    auto found = std::find_if(copies.begin(), copies.end(), [&](const ScaledCopy& c) {
        // An entry matches only when it shares the picture's ownership and the picture is still
        // alive at that exact size.
        return c.width == width && c.height == height && !c.image.owner_before(image) && !image.owner_before(c.image) &&
               c.image.lock() == image;
    });
    if (found == copies.end()) {
        ScaledCopy copy{image, int(width), int(height), cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height)),
                        paint_};
        cairo_t* scaled = cairo_create(copy.surface);
        {
            // A nested painter at scale 1 and origin 0 maps the rectangle (0, 0)–(width, −height)
            // onto the whole new surface.
            CoverPainter painter(scaled, 1.0);
            painter.Image(*image, CoverRect{0, 0, int(width), -int(height)});
        }
        cairo_destroy(scaled);
        // New copies go to the front, and because the copy carries this paint's number the
        // eviction that follows keeps it.
        copies.insert(copies.begin(), copy);
        DropScaledCopies(copies, paint_);
        found = copies.begin();
    } else if (found != copies.begin()) {
        // A hit moves to the front, which keeps the vector ordered from most to least recently
        // used.
        std::rotate(copies.begin(), found, found + 1);
        found = copies.begin();
    }
    found->paint = paint_;
    // The copy is placed on whole pixels and sampled with the nearest filter, so it is copied
    // pixel for pixel with no second resampling.
    const double left = std::round(x), top = std::round(y);
    cairo_save(cr_);
    cairo_set_source_surface(cr_, found->surface, left, top);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, left, top, double(width), double(height));
    cairo_fill(cr_);
    cairo_restore(cr_);
}

PangoLayout* CoverPainter::Layout(const Font& font, const std::string& line) {
    PangoFontDescription* d = pango_font_description_new();
    // An empty face name falls back to Arial.
    pango_font_description_set_family(d, font.face.empty() ? "Arial" : font.face.c_str());
    pango_font_description_set_weight(d, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    double ratio = CellRatio(pango_layout_get_context(layout_), d);
    // This is the cell in device units, at least 1; a negative cell height draws like a positive
    // one.
    double cell = std::max(1.0, std::fabs(font.cellHeight * scale_));
    // Dividing by the face's ratio makes ascent plus descent come out at the cell. At scale 0.1 a
    // 500-unit cell is 50 device units, set as 50 / ratio.
    pango_font_description_set_absolute_size(d, cell / ratio * PANGO_SCALE);
    pango_layout_set_font_description(layout_, d);
    pango_font_description_free(d);
    // Width −1 turns wrapping off, so one line is laid out. The returned layout is shared, and the
    // next call to Layout changes it.
    pango_layout_set_width(layout_, -1);
    pango_layout_set_ellipsize(layout_, PANGO_ELLIPSIZE_NONE);
    pango_layout_set_text(layout_, line.c_str(), static_cast<int>(line.size()));
    return layout_;
}

CoverPainter::Extent CoverPainter::Measure(const Font& font, const std::string& line) {
    PangoLayout* layout = Layout(font, line);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    // Pango units are turned back into device units and then divided by the scale into logical
    // units. The height returned is the requested cell, not Pango's height.
    double w = double(logical.width) / PANGO_SCALE / scale_;
    return Extent{static_cast<int>(std::lround(w)), std::abs(font.cellHeight)};
}

void CoverPainter::Text(const Font& font, const std::string& line, int x, int y, int angle, COLORREF colour) {
    PangoLayout* layout = Layout(font, line);
    cairo_save(cr_);
    cairo_translate(cr_, DeviceX(x), DeviceY(y));
    // 900 reads top to bottom with the cell's top to the right: a clockwise quarter turn.
    int a = ((angle % 3600) + 3600) % 3600;
    // The angle is normalised to 0…3599, so −900 counts as 2700. The rotation is a / 1800 × π, and
    // 900 gives π/2, which is clockwise with y pointing down. Any other angle draws unrotated.
    if (a == 900 || a == 1800 || a == 2700) cairo_rotate(cr_, a / 1800.0 * kPi);
    Colour(colour);
    cairo_move_to(cr_, 0, 0);
    // The layout is updated to the rotated transform before it is shown.
    pango_cairo_update_layout(cr_, layout);
    pango_cairo_show_layout(cr_, layout);
    cairo_restore(cr_);
}

std::string CoverPainter::FitPath(const Font& font, const std::string& prefix, const std::string& path, int width) {
    auto fits = [&](const std::string& line) { return Measure(font, line).cx <= width; };
    if (fits(prefix + path)) return prefix + path;
    // Cut at character boundaries: the path's first and last characters stay around
    // the ellipsis, as many as fit.
    std::vector<std::size_t> starts;
    // Collects the byte offset of each UTF-8 character start (every byte not of the form 10xxxxxx)
    // plus the end, so that cuts never split a character.
    for (std::size_t i = 0; i < path.size(); ++i)
        if ((static_cast<unsigned char>(path[i]) & 0xC0) != 0x80) starts.push_back(i);
    starts.push_back(path.size());
    const std::size_t chars = starts.size() - 1;
    auto shortened = [&](std::size_t keep) {
        // The kept characters are split with the odd one in front: keeping 5 leaves 3 before the
        // ellipsis and 2 after it.
        const std::size_t head = (keep + 1) / 2, tail = keep / 2;
        return prefix + path.substr(0, starts[head]) + "\u2026" + path.substr(starts[chars - tail]);
    };
    // A binary search for the largest count that fits, on the assumption that width grows with the
    // count. shortened(0), the prefix and ellipsis alone, is returned even when it does not fit.
    std::size_t low = 0, high = chars;  // shortened(low) is the shortest; high never fits
    while (low + 1 < high) {
        const std::size_t mid = (low + high) / 2;
        (fits(shortened(mid)) ? low : high) = mid;
    }
    return shortened(low);
}

void CoverPainter::CentredText(const Font& font, const std::string& line, const CoverRect& r, COLORREF colour) {
    double x, y, w, h;
    Ordered(*this, r, x, y, w, h);
    PangoLayout* layout = Layout(font, line);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    cairo_save(cr_);
    Colour(colour);
    // The layout's logical box, not its ink, is centred in the device rectangle. A line wider than
    // the box starts left of it, so callers clip it.
    cairo_move_to(cr_, x + (w - double(logical.width) / PANGO_SCALE) / 2, y + (h - double(logical.height) / PANGO_SCALE) / 2);
    pango_cairo_update_layout(cr_, layout);
    pango_cairo_show_layout(cr_, layout);
    cairo_restore(cr_);
}

}  // namespace cover
