// The one painter of the cover designer: screen, preview, printer, PDF and PNG all
// draw through it, over a Cairo context (on screen the one of wx's Cairo graphics
// context). Callers speak in logical units of 1/100 mm with y growing upwards; the
// painter turns them into device units with y downwards, so text is never mirrored.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>

#include "cover/CoverModel.h"

typedef struct _PangoLayout PangoLayout;

namespace cover {

class CoverPainter {
public:
    // device x = originX + scale × x, device y = originY − scale × y; `pixel` is the size
    // of one device pixel in device units (1 on screen and PNG, 72 / dpi in a PDF).
    CoverPainter(cairo_t* cr, double scale, double pixel = 1.0);
    ~CoverPainter();
    CoverPainter(const CoverPainter&) = delete;
    CoverPainter& operator=(const CoverPainter&) = delete;

    cairo_t* Cairo() const { return cr_; }
    double Scale() const { return scale_; }
    void SetOrigin(double x, double y) { ox_ = x, oy_ = y; }
    double OriginX() const { return ox_; }
    double OriginY() const { return oy_; }
    double DeviceX(double x) const { return ox_ + scale_ * x; }
    double DeviceY(double y) const { return oy_ - scale_ * y; }
    double PixelSize() const { return pixel_; }
    // Printed images carry the device's resolution over their printed size (at most
    // their own pixels); a PDF made for its own sake carries every pixel of the files.
    bool ImagesAtFilePixels() const { return filePixels_; }
    void SetImagesAtFilePixels(bool value) { filePixels_ = value; }

    void Save() { cairo_save(cr_); }
    void Restore() { cairo_restore(cr_); }
    // Narrows the clip to a rectangle, or to an ellipse minus a second one (the disc).
    void ClipRect(const CoverRect& r);
    void ClipRing(const CoverRect& outer, const CoverRect& hole);

    void FillRect(const CoverRect& r, COLORREF colour);
    // A 1-pixel outline, solid or dotted.
    void FrameRect(const CoverRect& r, COLORREF colour, bool dotted = false) { Outline(r, colour, dotted, false); }
    void FrameEllipse(const CoverRect& r, COLORREF colour, bool dotted = false) { Outline(r, colour, dotted, true); }
    void Line(int x1, int y1, int x2, int y2, COLORREF colour, bool dotted = false);
    // The image stretched over the rectangle with high-quality scaling.
    void Image(const CoverImage& image, const CoverRect& r);
    // The same on the screen: a picture made smaller is scaled once for the size it is
    // drawn at and kept, so that moving it (a drag, a nudge) only copies its pixels.
    void ScreenImage(const std::shared_ptr<const CoverImage>& image, const CoverRect& r);

    // A font for text of cell height `cellHeight` logical units (ascent + descent).
    struct Font {
        std::string face = "Arial";
        int cellHeight = 0;
        bool bold = false;
        bool italic = false;
    };
    // A line's width and cell height in logical units.
    struct Extent {
        int cx = 0;
        int cy = 0;
    };
    Extent Measure(const Font& font, const std::string& line);
    // Draws a line with its text cell's top-left corner at (x, y), turned clockwise by
    // `angle` tenths of a degree: 900 reads top to bottom, 2700 bottom to top.
    void Text(const Font& font, const std::string& line, int x, int y, int angle, COLORREF colour);
    // `prefix` + `path`, the middle of the path replaced by "…" as far as needed for the
    // line to be at most `width` logical units wide; the prefix is never cut.
    std::string FitPath(const Font& font, const std::string& prefix, const std::string& path, int width);
    // One line centred in the rectangle.
    void CentredText(const Font& font, const std::string& line, const CoverRect& r, COLORREF colour);

private:
    PangoLayout* Layout(const Font& font, const std::string& line);
    void Outline(const CoverRect& r, COLORREF colour, bool dotted, bool ellipse);
    void Colour(COLORREF c);
    void Pen(COLORREF c, bool dotted);

    cairo_t* cr_;
    double scale_;
    double pixel_;
    double ox_ = 0, oy_ = 0;
    bool filePixels_ = false;
    PangoLayout* layout_ = nullptr;
    std::uint64_t paint_;  // which painter drew a kept screen copy last
};

}  // namespace cover
