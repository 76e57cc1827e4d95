/*
 * Draws the cover model through a CoverPainter for the screen, printers, PDF and PNG pages, and
 * installs the decoder that fills CoverImage. Each canvas is clipped to its outline (a ring for
 * the disc), and its objects are then drawn in stored order. Rectangles are drawn directly, images
 * according to whether the output is screen or print, and text line by line after field
 * substitution, placed by alignment and quarter-turn angle. PrintPage moves the origin to each
 * enabled canvas's place on the sheet; DecodePrintedImages can decode the pictures for print
 * beforehand and pass them in by object. The installed decoder tries a reduced JPEG decode first,
 * otherwise reads the file through wxImage, then scales it and premultiplies it.
 */
#include "cover/CoverRender.h"

#include <cairo-pdf.h>
#include <wx/cmndata.h>
#include <wx/image.h>
#include <wx/wfstream.h>
#include <wx/log.h>
#include <wx/paper.h>

#include <fcntl.h>

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include "cover/CoverResources.h"
#include "platform/ui/Resources.h"
#include "platform/win/Text.h"

namespace cover {

namespace {

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kBlack = 0;
constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kFoldColour = 0x808080;
constexpr COLORREF kSelectionColour = 0xC0C0C0;
constexpr COLORREF kPendingFill = 0xE8E8E8;
constexpr int kPlaceholderPoints = 10;

// A point is 1/72 inch and a unit 1/100 mm, or 2540 to the inch. For example, 10 points give 352
// units (352.8 truncated).
int PointsToUnits(double points) { return static_cast<int>(points * 2540.0 / 72.0); }

CoverRect ZoomedRect(const CoverRect& r, float z) {
    return CoverRect{Zoomed(r.left, z), Zoomed(r.top, z), Zoomed(r.right, z), Zoomed(r.bottom, z)};
}

void DrawRectangle(CoverPainter& p, const CRectangleObj& o, float z) {
    CoverRect r = ZoomedRect(o.m_rect, z);
    // kNoColour skips that part, so a rectangle can be fill only, outline only or neither.
    if (o.m_crFill != kNoColour) p.FillRect(r, o.m_crFill);
    if (o.m_crPen != kNoColour) p.FrameRect(r, o.m_crPen);
}

// `forPrint`: from `printed` or the file at the device's resolution, not from the screen's copy.
void DrawImage(CoverPainter& p, const CImageObj& o, float z, bool forPrint, const PrintedImages* printed) {
    CoverRect r = ZoomedRect(o.m_rect, z);
    // A picture decoded beforehand for this object is used first; a null entry falls through to
    // the object's own copies.
    if (forPrint && printed)
        if (auto found = printed->find(&o); found != printed->end() && found->second) {
            p.Image(*found->second, r);
            return;
        }
    // A pending object still prints, because ImageForSide decodes it from its file on this thread.
    if (o.HasImage() || (forPrint && o.IsPending())) {
        if (!forPrint) {
            p.ScreenImage(o.m_image, r);
            return;
        }
        // The device's pixels over the printed size; a PDF of its own takes the file's.
        const double w = std::fabs(p.DeviceX(r.right) - p.DeviceX(r.left)), h = std::fabs(p.DeviceY(r.top) - p.DeviceY(r.bottom));
        // This is the larger device side in device pixels. A 40 mm side printed at 600 dpi spans
        // about 944.9 pixels, so 945 are asked for.
        const double side = std::max(w, h) / p.PixelSize();
        // 0 asks for the file's own size: always for a PDF made for its own sake, and whenever the
        // side reaches Cairo's limit.
        const int wanted = !p.ImagesAtFilePixels() && side < kMaxImageSide ? std::max(1, int(std::ceil(side))) : 0;
        if (auto image = o.ImageForSide(wanted)) p.Image(*image, r);
        return;
    }
    if (o.IsPending()) {
        // Its picture is still being decoded; it takes the place at once.
        p.FillRect(r, kPendingFill);
        return;
    }
    // A missing or refused picture becomes a white box with a black frame and a red message naming
    // the path.
    p.FillRect(r, kWhite);
    p.FrameRect(r, kBlack);
    // "Quellbilddatei fehlt: " stays whole; only the path gives way.
    std::string prefix = o.IsRefused() ? FormatPercentArgs(LoadResString(IDS_IMAGE_TOO_LARGE_PLACEHOLDER),
                                                           {std::to_string(o.RefusedWidth()), std::to_string(o.RefusedHeight())})
                                       : LoadResString(IDS_MISSING_IMAGE);
    // The message may hold one "%s" for the path. Whatever follows it is joined to the path, so
    // FitPath can shorten path and suffix together while the text before it stays whole.
    const std::size_t at = prefix.find("%s");
    const std::string suffix = at == std::string::npos ? std::string() : prefix.substr(at + 2);
    if (at != std::string::npos) prefix.erase(at);
    CoverPainter::Font font;
    font.cellHeight = PointsToUnits(kPlaceholderPoints);
    // The width is in logical units at this zoom, as FitPath measures.
    const int width = std::abs(r.right - r.left);
    const std::string text = p.FitPath(font, prefix, o.m_strPath + suffix, width);
    p.Save();
    // Clipped so that a message that still does not fit, such as one with a long prefix, stays
    // inside the box.
    p.ClipRect(r);
    p.CentredText(font, text, r, kRed);
    p.Restore();
}

CoverPainter::Font TextFont(const LOGFONTW& lf, float z) {
    CoverPainter::Font font;
    font.face = FaceName(lf);
    // The stored height is the size in points; no size draws at 1 point.
    font.cellHeight = PointsToUnits((lf.lfHeight > 0 ? lf.lfHeight : 1) * static_cast<double>(z));
    // A weight of 600 or more draws bold; the painter knows only bold or normal.
    font.bold = lf.lfWeight >= 600;
    font.italic = lf.lfItalic != 0;
    return font;
}

void DrawText(CoverPainter& p, CInlayraDoc& doc, const CTextObj& o, float z) {
    p.Save();
    const CoverRect r = ZoomedRect(o.m_rect, z);
    p.ClipRect(r);
    const LOGFONTW& lf = o.m_logFont;
    const CoverPainter::Font font = TextFont(lf, z);
    const int angle = lf.lfEscapement;
    const int L = r.left, T = r.top, R = r.right, B = r.bottom;
    // A is the length a line can run along: the height for angles that are not multiples of 1800,
    // otherwise the width. A 4000×1000 box at 900 gives A = 1000.
    const int A = angle % 1800 != 0 ? T - B : R - L;
    const std::string text = doc.SubstituteFields(o.m_strText);
    int offset = 0;
    std::size_t start = 0;
    // Setting start to text.size() + 1 ends the loop after the last piece. A text ending in "\n"
    // still visits one empty last piece, which is then skipped.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        // A "\r" left by Windows line ends is trimmed, so it is neither measured nor drawn.
        std::string line(win::Trim(std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start), "\r\n"));
        start = end == std::string::npos ? text.size() + 1 : end + 1;
        // Skipping leaves offset unchanged, so an empty line takes no room.
        if (line.empty()) continue;
        CoverPainter::Extent e = p.Measure(font, line);
        // n is the shift along the line. Centred takes half the spare length and right takes all
        // of it; bit 0 wins when both bits are set. A line longer than A gets a negative shift.
        int n = (o.m_nAlign & 1) ? (A - e.cx) / 2 : (o.m_nAlign & 2) ? A - e.cx : 0;
        // offset moves each line one cell further along the cell's own downward direction.
        // Unrotated, the cell's top-left is at (L + n, T − offset).
        int x = L + n, y = T - offset;
        switch (angle) {
        // At 900 the text reads downward: the first cell's top touches R, later lines step left,
        // and n runs down from T. At 1800 the text starts at the bottom-right and reads leftward.
        // At 2700 it starts at the bottom-left, reads upward, and later lines step right.
        case 900: x = R - offset, y = T - n; break;
        case 1800: x = R - n, y = B + offset; break;
        case 2700: x = L + offset, y = B + n; break;
        default: break;
        }
        // Any other escapement is placed by the default case and drawn unrotated.
        p.Text(font, line, x, y, angle == 900 || angle == 1800 || angle == 2700 ? angle : 0, o.m_crText);
        offset += e.cy;
    }
    p.Restore();
}

CoverRect CanvasRect(const CCanvas& c, float z) { return CoverRect{0, 0, Zoomed(c.m_nWidth, z), -Zoomed(c.m_nHeight, z)}; }

}  // namespace

// Returns the widest line and the sum of the lines' cells, in logical units, for the text after
// field substitution.
TextBlockSize MeasureTextBlock(CInlayraDoc& doc, const CTextObj& text) {
    // Measured as drawn at zoom 1 with one pixel per unit; empty lines take no room
    // when drawn, so they take none here.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    TextBlockSize size;
    {
        CoverPainter p(cr, 1.0);
        const CoverPainter::Font font = TextFont(text.m_logFont, 1.0f);
        const std::string all = doc.SubstituteFields(text.m_strText);
        std::size_t start = 0;
        while (start <= all.size()) {
            std::size_t end = all.find('\n', start);
            std::string line(win::Trim(std::string_view(all).substr(start, end == std::string::npos ? std::string::npos : end - start), "\r\n"));
            start = end == std::string::npos ? all.size() + 1 : end + 1;
            if (line.empty()) continue;
            CoverPainter::Extent e = p.Measure(font, line);
            size.widthMax = std::max(size.widthMax, e.cx);
            size.heightSum += e.cy;
        }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return size;
}

// The product is truncated toward zero after a float multiplication, so large values keep only
// float's 24-bit precision. 2147483520 is the largest float below 2^31.
int Zoomed(int v, float zoom) {
    // Clamped: a float beyond int's range has no defined conversion.
    const float f = static_cast<float>(v) * zoom;
    // !(f > …) also catches NaN, which compares false with everything; f != f singles NaN out and
    // maps it to 0.
    if (!(f > -2147483520.0f)) return f != f ? 0 : INT32_MIN;
    if (f >= 2147483520.0f) return INT32_MAX;
    return static_cast<int>(f);
}

void ClipToCanvas(CoverPainter& p, const CCanvas& canvas, float zoom) {
    CoverRect outer = CanvasRect(canvas, zoom);
    const auto* disc = dynamic_cast<const CDiscCanvas*>(&canvas);
    // A canvas of the disc kind that is not a CDiscCanvas has no hole size, so it is clipped as a
    // plain rectangle.
    if (canvas.m_nKind != CANVAS_DISC || !disc) {
        p.ClipRect(outer);
        return;
    }
    // The hole is centred: on a 12000-wide disc with a 1500 hole, its sides lie at 5250 and 6750.
    const int W = canvas.m_nWidth, H = canvas.m_nHeight, d = disc->m_nHole;
    CoverRect hole{Zoomed((W - d) / 2, zoom), Zoomed(-(H - d) / 2, zoom), Zoomed((W + d) / 2, zoom),
                   Zoomed(-(H + d) / 2, zoom)};
    p.ClipRing(outer, hole);
}

void DrawCanvasArea(CoverPainter& p, const CCanvas& canvas, float zoom) { p.FillRect(CanvasRect(canvas, zoom), kWhite); }

void DrawObjects(CoverPainter& p, CInlayraDoc& doc, const CCanvas& canvas, float zoom, bool forPrint, const PrintedImages* printed) {
    // Saved so that the canvas clip is undone after the objects.
    p.Save();
    ClipToCanvas(p, canvas, zoom);
    for (const auto& o : canvas.m_objects) {
        // m_nKind chooses the drawing, and the cast confirms the object is of that class; a
        // mismatch or an unknown kind draws nothing.
        switch (o->m_nKind) {
        case OBJ_RECTANGLE:
            if (auto r = dynamic_cast<const CRectangleObj*>(o.get())) DrawRectangle(p, *r, zoom);
            break;
        case OBJ_IMAGE:
            if (auto i = dynamic_cast<const CImageObj*>(o.get())) DrawImage(p, *i, zoom, forPrint, printed);
            break;
        case OBJ_TEXT:
            if (auto t = dynamic_cast<const CTextObj*>(o.get())) DrawText(p, doc, *t, zoom);
            break;
        default: break;
        }
    }
    p.Restore();
}

void DrawFoldLines(CoverPainter& p, const CCanvas& canvas, float zoom) {
    const int w = Zoomed(canvas.m_nWidth, zoom), h = Zoomed(canvas.m_nHeight, zoom);
    for (std::int32_t f : canvas.m_folds) {
        // On the disc each fold is drawn as a dotted ellipse inset by f on all four sides; on
        // other canvases it is a dotted vertical line at x = f across the full height.
        int inset = Zoomed(f, zoom);
        if (canvas.m_nKind == CANVAS_DISC)
            p.FrameEllipse(CoverRect{inset, -inset, w - inset, -h + inset}, kFoldColour, true);
        else
            p.Line(inset, -h, inset, 0, kFoldColour, true);
    }
}

RECT GetHandleRect(const CBaseObject& o, int i, float zoom, double pixelsPerUnit) {
    // Handle positions are in device pixels relative to the origin, with y flipped to grow
    // downward.
    auto px = [&](int v) { return static_cast<int>(Zoomed(v, zoom) * pixelsPerUnit); };
    const int x1 = px(o.m_rect.left), y1 = -px(o.m_rect.top), x2 = px(o.m_rect.right), y2 = -px(o.m_rect.bottom);
    // There are eight handles, in the rectangle's corner order as drawn: the top row left to
    // right, then the middle left and right, then the bottom row. The right and bottom handles sit
    // one pixel in.
    POINT points[8] = {{x1, y1}, {(x1 + x2) / 2, y1}, {x2 - 1, y1},         {x1, (y1 + y2) / 2},
                       {x2 - 1, (y1 + y2) / 2}, {x1, y2 - 1}, {(x1 + x2) / 2, y2 - 1}, {x2 - 1, y2 - 1}};
    // An index outside 0…7 is clamped to the nearest handle.
    POINT pt = points[std::clamp(i, 0, 7)];
    // A 7×7 square around the point: (100, 50) gives 97,47 to 104,54, with right − left = 7.
    return RECT{pt.x - 3, pt.y - 3, pt.x + 4, pt.y + 4};
}

void DrawSelection(CoverPainter& p, const CCanvas& canvas, float zoom) {
    for (const auto& o : canvas.m_objects) {
        if (!o->m_bSelected) continue;
        p.FrameRect(ZoomedRect(o->m_rect, zoom), kSelectionColour, true);
        for (int i = 0; i < 8; ++i) {
            // p.Scale() is device units per logical unit, so the handle comes out in device units.
            // It is drawn offset by the origin, outside the painter's y flip.
            RECT h = GetHandleRect(*o, i, zoom, p.Scale());
            cairo_t* cr = p.Cairo();
            cairo_save(cr);
            cairo_set_source_rgb(cr, 0xC0 / 255.0, 0xC0 / 255.0, 0xC0 / 255.0);
            cairo_rectangle(cr, p.OriginX() + h.left, p.OriginY() + h.top, h.right - h.left, h.bottom - h.top);
            cairo_fill(cr);
            cairo_restore(cr);
        }
    }
}

void PrintPage(CoverPainter& p, CInlayraDoc& doc, const PaperSettings& settings, const PrintedImages* printed) {
    const double cornerX = p.OriginX(), cornerY = p.OriginY();
    // k indexes bPrint, nPosX/nPosY and FindCanvas alike; each switched-on slot draws at its own
    // place on the sheet.
    for (int k = 0; k < 4; ++k) {
        if (!settings.bPrint[k]) continue;
        // Positions are 0.1 mm to the right and down; logical units are 0.01 mm.
        p.SetOrigin(cornerX + p.Scale() * settings.nPosX[k] * 10.0, cornerY + p.Scale() * settings.nPosY[k] * 10.0);
        // Always drawn at zoom 1 and for print.
        if (const CCanvas* canvas = doc.FindCanvas(k)) DrawObjects(p, doc, *canvas, 1.0f, true, printed);
        // The origin goes back to the sheet's corner before the next canvas, so positions never
        // add up.
        p.SetOrigin(cornerX, cornerY);
    }
}

// Collects every image on a printed canvas that holds or awaits a picture, with its printed size
// in device pixels: the ordered rectangle in 1/100 mm times dpi / 2540. A 4000-unit (40 mm) side
// at 300 dpi gives 472.4 pixels.
std::vector<PrintedPicture> PicturesToPrint(CInlayraDoc& doc, const PaperSettings& settings, double dpi) {
    std::vector<PrintedPicture> out;
    for (int k = 0; k < 4; ++k) {
        const CCanvas* canvas = settings.bPrint[k] ? doc.FindCanvas(k) : nullptr;
        if (!canvas) continue;
        for (const auto& o : canvas->m_objects)
            if (auto* image = o->m_nKind == OBJ_IMAGE ? dynamic_cast<const CImageObj*>(o.get()) : nullptr)
                if (image->HasImage() || image->IsPending()) {
                    const CoverRect r = image->m_rect.Ordered();
                    out.push_back({image, image->m_strPath, image->m_image, (double(r.right) - r.left) * dpi / 2540.0,
                                   (double(r.top) - r.bottom) * dpi / 2540.0});
                }
    }
    return out;
}

// Returns the pixel side to decode at, or 0 for the file's own size. With the file's size known,
// the scale is the larger stretch of the two axes, and at 1 or more the file's pixels are all that
// is needed. For example, a 4000×3000 file printed at 472×354 has scale 0.118, giving a side of
// 472.
int PrintedImageSide(double width, double height, int fileWidth, int fileHeight) {
    double side = std::max(width, height);
    if (fileWidth > 0 && fileHeight > 0) {
        // A picture stretched out of its proportions needs the pixels of its more enlarged side.
        const double scale = std::max(width / fileWidth, height / fileHeight);
        if (scale >= 1) return 0;
        side = scale * std::max(fileWidth, fileHeight);
    }
    // The small epsilon keeps float noise from raising an exact side by one, so 472.0000001 stays
    // 472.
    side = std::ceil(side - 1e-6);
    // A side at Cairo's limit or beyond also asks for the file's own size.
    if (side >= kMaxImageSide) return 0;
    return std::max(1, int(side));
}

PrintedImages DecodePrintedImages(const std::vector<PrintedPicture>& pictures, const std::function<bool(double)>& goOn,
                                  bool& cancelled) {
    cancelled = false;
    PrintedImages out;
    // count is at least 1, so an empty list does not divide by zero; picture i reports progress
    // from i / count to (i + 1) / count.
    const double count = double(std::max<std::size_t>(1, pictures.size()));
    for (std::size_t i = 0; i < pictures.size() && !cancelled; ++i) {
        const PrintedPicture& p = pictures[i];
        // While this picture decodes, the decoder's reports reach goOn scaled into the picture's
        // share. Once goOn says no, cancelled stays true and every later ask answers false without
        // calling goOn.
        ImageDecodeWatch watch([&](double done) { return !(cancelled = cancelled || !goOn((double(i) + done) / count)); });
        cancelled = cancelled || !goOn(double(i) / count);
        if (cancelled) break;
        int fileWidth = p.screen ? p.screen->fileWidth : 0, fileHeight = p.screen ? p.screen->fileHeight : 0;
        if (!p.screen && !ReadImageSize(p.path, fileWidth, fileHeight)) fileWidth = fileHeight = 0;
        // The result is keyed by the object's address, which DrawImage looks up. A null result is
        // stored too, and DrawImage then falls back to the object.
        out[p.object] = CImageObj::ImageForPrint(p.path, p.screen, PrintedImageSide(p.width, p.height, fileWidth, fileHeight));
    }
    // A final report of 1.0 is made. A cancel at any point, this one included, discards everything
    // decoded.
    cancelled = cancelled || !goOn(1.0);
    if (cancelled) out.clear();
    return out;
}

// Sizes are in 0.1 mm. The named papers override the stored size; other papers use the stored
// size, or A4 where it is unset. Orientation 2 is landscape and swaps width and length.
void SheetSize(const PaperSettings& s, int& width, int& length) {
    width = s.nPaperWidth > 0 ? s.nPaperWidth : 2100;
    length = s.nPaperLength > 0 ? s.nPaperLength : 2970;
    switch (s.nPaperSize) {
    case kPaperA4: width = 2100, length = 2970; break;
    case kPaperLetter: width = 2159, length = 2794; break;
    case kPaperLegal: width = 2159, length = 3556; break;
    default: break;
    }
    if (s.nOrientation == 2) std::swap(width, length);
}

bool RenderPagePdf(CInlayraDoc& doc, const PaperSettings& settings, const std::string& path) {
    int w = 0, l = 0;
    SheetSize(settings, w, l);
    const double pointsPerUnit = 72.0 / 2540.0;
    // The sheet is given in points: tenths of a millimetre times 10 give units, and units times 72
    // / 2540 give points. A4's 2100 becomes about 595.3 points.
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), w * 10 * pointsPerUnit, l * 10 * pointsPerUnit);
    cairo_t* cr = cairo_create(surface);
    {
        // One pixel is 72 / 254 points, that is 1/254 inch or 0.1 mm, so outlines and folds print
        // as 0.1 mm hairlines.
        CoverPainter painter(cr, pointsPerUnit, 72.0 / 254.0);
        painter.SetImagesAtFilePixels(true);
        PrintPage(painter, doc, settings);
    }
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    // After finish, the status also reports any failure to write the file.
    bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

namespace {
// The page at `dpi` on a white image surface; the caller destroys it.
cairo_surface_t* RenderSurface(CInlayraDoc& doc, const PaperSettings& settings, double dpi) {
    int w = 0, l = 0;
    SheetSize(settings, w, l);
    const double pixelsPerUnit = dpi / 2540.0;
    // Rounded to the nearest pixel: A4 at 300 dpi gives 2480 × 3508.
    int pw = static_cast<int>(w * 10 * pixelsPerUnit + 0.5), ph = static_cast<int>(l * 10 * pixelsPerUnit + 0.5);
    // RGB24 has no alpha. A new image surface starts cleared, so the page is painted white first.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, pw, ph);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    {
        CoverPainter painter(cr, pixelsPerUnit);
        PrintPage(painter, doc, settings);
    }
    cairo_destroy(cr);
    // Flushed so that the caller can read the pixels directly.
    cairo_surface_flush(surface);
    return surface;
}
}  // namespace

PageImage RenderPageImage(CInlayraDoc& doc, const PaperSettings& settings, double dpi) {
    cairo_surface_t* surface = RenderSurface(doc, settings, dpi);
    PageImage page;
    page.width = cairo_image_surface_get_width(surface);
    page.height = cairo_image_surface_get_height(surface);
    // Rows may be padded, so each row is copied by the surface's stride into the packed page.
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    page.rgb.resize(static_cast<std::size_t>(page.width) * page.height);
    for (int y = 0; y < page.height; ++y)
        std::memcpy(&page.rgb[static_cast<std::size_t>(y) * page.width], data + static_cast<std::size_t>(y) * stride,
                    static_cast<std::size_t>(page.width) * 4);
    // RGB24 leaves the top byte unused; masking it leaves 0x00RRGGBB words.
    for (auto& p : page.rgb) p &= 0xFFFFFF;
    cairo_surface_destroy(surface);
    return page;
}

bool RenderPagePng(CInlayraDoc& doc, const PaperSettings& settings, double dpi, const std::string& path) {
    cairo_surface_t* surface = RenderSurface(doc, settings, dpi);
    bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

void PaperFromPrintData(const wxPrintData& data, PaperSettings& settings) {
    // 2 is landscape and 1 portrait, as SheetSize reads them.
    settings.nOrientation = static_cast<std::int16_t>(data.GetOrientation() == wxLANDSCAPE ? 2 : 1);
    const wxPaperSize id = data.GetPaperId();
    wxSize tenths(0, 0);
    // The paper database gives sizes in tenths of a millimetre. Where it has none, the print
    // data's size in millimetres is multiplied by ten.
    if (id != wxPAPER_NONE && wxThePrintPaperDatabase)
        if (wxPrintPaperType* type = wxThePrintPaperDatabase->FindPaperType(id)) tenths = type->GetSize();
    if (tenths.x <= 0 || tenths.y <= 0) tenths = data.GetPaperSize() * 10;
    // The printer codes: 9 A4, 1 Letter, 5 Legal; any other paper counts as its size.
    settings.nPaperSize = id == wxPAPER_A4 ? kPaperA4 : id == wxPAPER_LETTER ? kPaperLetter : id == wxPAPER_LEGAL ? kPaperLegal : 0;
    settings.nPaperWidth = static_cast<std::int16_t>(tenths.x);
    settings.nPaperLength = static_cast<std::int16_t>(tenths.y);
}

void PaperToPrintData(const PaperSettings& settings, wxPrintData& data) {
    data.SetOrientation(settings.nOrientation == 2 ? wxLANDSCAPE : wxPORTRAIT);
    switch (settings.nPaperSize) {
    case kPaperA4: data.SetPaperId(wxPAPER_A4); break;
    case kPaperLetter: data.SetPaperId(wxPAPER_LETTER); break;
    case kPaperLegal: data.SetPaperId(wxPAPER_LEGAL); break;
    default:
        data.SetPaperId(wxPAPER_NONE);
        // Integer division drops the last tenth, so a stored width of 2105 becomes 210 mm.
        data.SetPaperSize(wxSize(settings.nPaperWidth / 10, settings.nPaperLength / 10));  // millimetres
        break;
    }
}

namespace {
// The file as wxImage reads it, asking ImageDecodeGoesOn as it goes: a stop fails the read.
// Opened by its bytes: a name that is no UTF-8 has no wxString.
class WatchedFileStream : public wxFileInputStream {
public:
    // The path's bytes go to open(2) unchanged; O_CLOEXEC keeps the descriptor out of child
    // processes.
    explicit WatchedFileStream(const std::string& path)
        : wxFileInputStream(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), size_(GetLength()) {}

protected:
    size_t OnSysRead(void* buffer, size_t size) override {
        // The share read so far is asked for before every read from the file, and stays 0 when the
        // length is unknown. On a stop the read returns nothing and sets a read error, which ends
        // the stream.
        if (!ImageDecodeGoesOn(size_ > 0 ? std::min(1.0, double(read_) / double(size_)) : 0.0)) {
            m_lasterror = wxSTREAM_READ_ERROR;
            return 0;
        }
        const size_t n = wxFileInputStream::OnSysRead(buffer, size);
        read_ += n;
        return n;
    }

private:
    wxFileOffset size_;
    wxFileOffset read_ = 0;
};
}  // namespace

// A JPEG wanted at a fraction of its size: libjpeg scales it by 1/2, 1/4 or 1/8 as it
// decodes, which spares most of the decode and of the averaging after it (a camera's
// picture for the screen or a printed 40 mm). Empty where it does not apply or fails; the
// caller then reads the file in full. `fileWidth` and `fileHeight` get the file's size.
struct JpegFailure {
    // The manager comes first, so libjpeg's error pointer, which points at it, can be cast back to
    // the whole struct to reach the jump buffer.
    jpeg_error_mgr manager;
    jmp_buf back;
};
std::optional<wxImage> ReadJpegScaled(const std::string& path, int maxSide, int& fileWidth, int& fileHeight) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    // maxSide 0 asks for the full size, which this path never serves.
    if (!file || maxSide <= 0) return std::nullopt;
    unsigned char magic[2] = {};
    // Only files that begin with the JPEG start marker FF D8 are tried. The file is then rewound
    // so that libjpeg reads it from the first byte.
    if (std::fread(magic, 1, 2, file.get()) != 2 || magic[0] != 0xFF || magic[1] != 0xD8) return std::nullopt;
    std::rewind(file.get());
    jpeg_decompress_struct jpeg{};
    JpegFailure failure{};
    jpeg.err = jpeg_std_error(&failure.manager);
    // libjpeg's fatal errors jump back to the setjmp below instead of exiting, and its messages
    // are silenced.
    failure.manager.error_exit = [](j_common_ptr c) { longjmp(reinterpret_cast<JpegFailure*>(c->err)->back, 1); };
    failure.manager.output_message = [](j_common_ptr) {};
    // Set before setjmp and not changed after it: still valid when a failure jumps back.
    wxImage* volatile image = nullptr;
    // Reached again after any libjpeg error or a stop: the partial image and the decoder are
    // freed, and the caller falls back to a full read.
    if (setjmp(failure.back)) {
        delete image;
        jpeg_destroy_decompress(&jpeg);
        return std::nullopt;
    }
    jpeg_create_decompress(&jpeg);
    jpeg_stdio_src(&jpeg, file.get());
    jpeg_read_header(&jpeg, TRUE);
    const int side = int(std::max(jpeg.image_width, jpeg.image_height));
    unsigned denominator = 1;
    while (denominator < 8 && (side + int(denominator) * 2 - 1) / (int(denominator) * 2) >= maxSide) denominator *= 2;
    // When even half the side is below maxSide no reduction applies, and the full read handles the
    // file.
    if (denominator == 1) {
        jpeg_destroy_decompress(&jpeg);
        return std::nullopt;
    }
    // Set once a reduced decode is chosen. If it fails later, the full read sets them again.
    fileWidth = int(jpeg.image_width), fileHeight = int(jpeg.image_height);
    jpeg.scale_num = 1;
    jpeg.scale_denom = denominator;
    // Three bytes per pixel, matching wxImage's RGB buffer, so rows decode straight into it.
    jpeg.out_color_space = JCS_RGB;
    jpeg_start_decompress(&jpeg);
    image = new wxImage(int(jpeg.output_width), int(jpeg.output_height), false);
    const std::size_t stride = std::size_t(jpeg.output_width) * 3;
    while (jpeg.output_scanline < jpeg.output_height) {
        // A stop jumps into the same cleanup as a libjpeg error.
        if (!ImageDecodeGoesOn(double(jpeg.output_scanline) / jpeg.output_height)) longjmp(failure.back, 1);
        JSAMPROW row = image->GetData() + stride * jpeg.output_scanline;
        jpeg_read_scanlines(&jpeg, &row, 1);
    }
    jpeg_finish_decompress(&jpeg);
    jpeg_destroy_decompress(&jpeg);
    std::optional<wxImage> out(std::move(*image));
    delete image;
    return out;
}

void InstallImageDecoder() {
    // The handlers are registered once per process, and only those not yet present.
    static bool handlers = [] {
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
        if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) wxImage::AddHandler(new wxJPEGHandler);
        if (!wxImage::FindHandler(wxBITMAP_TYPE_BMP)) wxImage::AddHandler(new wxBMPHandler);
        return true;
    }();
    (void)handlers;
    SetImageDecoder([](const std::string& path, int maxSide) -> std::shared_ptr<const CoverImage> {
        wxLogNull quiet;  // a file that is no image is shown as missing, not reported
        auto out = std::make_shared<CoverImage>();
        wxImage image;
        // A reduced JPEG decode fills in the file's size itself; otherwise the file is read in
        // full and its size is taken from the result.
        if (std::optional<wxImage> scaled = ReadJpegScaled(path, maxSide, out->fileWidth, out->fileHeight)) {
            image = std::move(*scaled);
        } else {
            WatchedFileStream file(path);
            // A failure to open, read or recognise the file yields null, the result for a file
            // that does not decode.
            if (!file.IsOk() || !image.LoadFile(file) || !image.IsOk()) return nullptr;
            out->fileWidth = image.GetWidth();
            out->fileHeight = image.GetHeight();
        }
        // Scaled only while still larger than maxSide. The target keeps the file's proportions
        // with its longer side at maxSide: a 6000×4000 file at 2048 becomes 2048×1365, even when
        // it comes from a 3000×2000 reduced JPEG.
        if (maxSide > 0 && std::max(image.GetWidth(), image.GetHeight()) > maxSide) {
            const double k = double(maxSide) / std::max(out->fileWidth, out->fileHeight);
            const int w = std::max(1, int(std::lround(out->fileWidth * k))), h = std::max(1, int(std::lround(out->fileHeight * k)));
            // Averaged over each pixel's box: a picture made smaller keeps its fine lines' tone.
            image = image.Scale(w, h, wxIMAGE_QUALITY_BOX_AVERAGE);
            if (!image.IsOk()) return nullptr;
        }
        out->width = image.GetWidth();
        out->height = image.GetHeight();
        out->argb.resize(static_cast<std::size_t>(out->width) * out->height);
        const unsigned char* rgb = image.GetData();
        const unsigned char* alpha = image.HasAlpha() ? image.GetAlpha() : nullptr;
        // Converted to Cairo's premultiplied ARGB32: each channel is multiplied by alpha over 255
        // and rounded, and a picture without alpha is opaque. Red 200 at alpha 128 gives (25600 +
        // 127) / 255 = 100.
        for (std::size_t i = 0; i < out->argb.size(); ++i) {
            unsigned a = alpha ? alpha[i] : 255;
            auto pre = [a](unsigned c) { return (c * a + 127) / 255; };
            // Alpha goes in the top byte and red in bits 16–23, since Cairo reads ARGB32 as native
            // 32-bit words.
            out->argb[i] = (a << 24) | (pre(rgb[i * 3]) << 16) | (pre(rgb[i * 3 + 1]) << 8) | pre(rgb[i * 3 + 2]);
        }
        return out;
    });
}

}  // namespace cover
