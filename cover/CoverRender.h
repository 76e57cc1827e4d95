// Drawing a cover through the painter: a canvas's objects clipped to its shape, the
// fold lines and disc guides, the selection marks, and the printed page. The view,
// the print preview, the printer and the PDF and PNG renderings share these.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cover/CoverPainter.h"
#include "cover/InlayraDoc.h"
#include "cover/PaperSettings.h"

class wxPrintData;

namespace cover {

// v × zoom, truncated toward zero.
int Zoomed(int v, float zoom);

// The canvas's shape: a rectangle, or for the disc the ellipse minus the hole.
void ClipToCanvas(CoverPainter& p, const CCanvas& canvas, float zoom);
// Fills the canvas's rectangle white (the view's canvas area).
void DrawCanvasArea(CoverPainter& p, const CCanvas& canvas, float zoom);
// Pictures decoded for a print ahead of it, by their objects.
using PrintedImages = std::map<const CImageObj*, std::shared_ptr<const CoverImage>>;

// Every object in z-order, clipped to the canvas shape. Texts take their fields from `doc`.
// `forPrint`: images come from `printed`, else from their files at the device's resolution.
void DrawObjects(CoverPainter& p, CInlayraDoc& doc, const CCanvas& canvas, float zoom, bool forPrint = false,
                 const PrintedImages* printed = nullptr);
void DrawFoldLines(CoverPainter& p, const CCanvas& canvas, float zoom);
void DrawSelection(CoverPainter& p, const CCanvas& canvas, float zoom);
// Handle i (0 … 7) of an object as a square of device pixels relative to the canvas
// origin, for a painter of `pixelsPerUnit`.
RECT GetHandleRect(const CBaseObject& object, int i, float zoom, double pixelsPerUnit);

// A text's size as drawn at zoom 1: the widest line and the sum of the line heights,
// in 1/100 mm (fields substituted, empty lines left out).
struct TextBlockSize {
    int widthMax = 0;
    int heightSum = 0;
};
TextBlockSize MeasureTextBlock(CInlayraDoc& doc, const CTextObj& text);

// The page: each canvas whose print flag is set, at its position from the printable
// area's top-left corner (the painter's origin), objects only.
void PrintPage(CoverPainter& p, CInlayraDoc& doc, const PaperSettings& settings, const PrintedImages* printed = nullptr);

// A picture a print shows, taken from the document on the window's thread, so that its
// decode needs nothing of the document.
struct PrintedPicture {
    const CImageObj* object = nullptr;
    std::string path;
    std::shared_ptr<const CoverImage> screen;
    double width = 0, height = 0;  // its printed size in printer pixels
};
// The pictures of the printed canvases, printed at `dpi`.
std::vector<PrintedPicture> PicturesToPrint(CInlayraDoc& doc, const PaperSettings& settings, double dpi);
// The pixels on the longer side a picture of `fileWidth` × `fileHeight` carries printed at
// `width` × `height` printer pixels: the printer's, at most the file's own (0: the file's
// own). A file of unknown size takes the printed size's longer side.
int PrintedImageSide(double width, double height, int fileWidth, int fileHeight);
// Decodes each picture from its file at the printer's resolution for its printed size,
// the same whether the screen holds a copy of it or not, calling `goOn` with the share
// done (0 … 1) as it reads; false from it stops, and the result is then empty with
// `cancelled` set. Runs on any thread.
PrintedImages DecodePrintedImages(const std::vector<PrintedPicture>& pictures, const std::function<bool(double)>& goOn,
                                  bool& cancelled);

// The same page as a one-page PDF or a PNG picture of `dpi`; the sheet is the record's
// paper size (A4 when it names none). False when the file could not be written.
bool RenderPagePdf(CInlayraDoc& doc, const PaperSettings& settings, const std::string& path);
bool RenderPagePng(CInlayraDoc& doc, const PaperSettings& settings, double dpi, const std::string& path);
// The PNG's pixels in memory: 0x00RRGGBB, rows top-down.
struct PageImage {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;
};
PageImage RenderPageImage(CInlayraDoc& doc, const PaperSettings& settings, double dpi);
// The sheet in 0.1 mm, portrait or landscape as the record says.
void SheetSize(const PaperSettings& settings, int& width, int& length);

// The record's four printer fields from and to wx's print data: orientation 1/2, paper
// code 9/1/5 for A4/Letter/Legal, other sizes as a custom size (the record in 0.1 mm).
void PaperFromPrintData(const wxPrintData& data, PaperSettings& settings);
void PaperToPrintData(const PaperSettings& settings, wxPrintData& data);

// Images decode through wxImage (BMP, JPEG, PNG).
void InstallImageDecoder();

}  // namespace cover
