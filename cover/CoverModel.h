// The cover's object model: canvases (booklet front and back, inlay, disc label), the
// rectangles, texts and images on them, and the disc's track records.
//
// Lengths are 1/100 mm; each canvas has its origin at its top-left corner with y
// growing upwards, so points on it have 0 <= x <= width and -height <= y <= 0.
// Rectangles are kept as drawn (not normalised). Colours are 0x00BBGGRR; kNoColour
// means no outline or no fill.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Object.h"
#include "platform/win/WinTypes.h"

namespace cover {

constexpr COLORREF kNoColour = 0xFFFFFFFF;

enum ObjectKind : std::int32_t { OBJ_RECTANGLE = 0, OBJ_IMAGE = 1, OBJ_TEXT = 2 };
enum CanvasKind : std::int32_t { CANVAS_BOOKLET_FRONT = 0, CANVAS_BOOKLET_BACK = 1, CANVAS_INLAY = 2, CANVAS_DISC = 3 };

struct CoverRect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    // A copy with left <= right and bottom <= top (y grows upwards).
    CoverRect Ordered() const;
    // min(l,r) <= x < max(l,r) and min(t,b) <= y < max(t,b).
    bool Contains(std::int32_t x, std::int32_t y) const;
    void Offset(std::int32_t dx, std::int32_t dy) { left += dx, right += dx, top += dy, bottom += dy; }
    friend bool operator==(const CoverRect&, const CoverRect&) = default;
};

// The font record exactly as files store it (92 bytes).
#pragma pack(push, 1)
struct LOGFONTW {
    std::int32_t lfHeight = 0;  // the size in points
    std::int32_t lfWidth = 0;
    std::int32_t lfEscapement = 0;  // tenths of a degree: 0, 900, 1800, 2700
    std::int32_t lfOrientation = 0;
    std::int32_t lfWeight = 0;
    std::uint8_t lfItalic = 0, lfUnderline = 0, lfStrikeOut = 0, lfCharSet = 0;
    std::uint8_t lfOutPrecision = 0, lfClipPrecision = 0, lfQuality = 0, lfPitchAndFamily = 0;
    char16_t lfFaceName[32] = {};
};
#pragma pack(pop)
static_assert(sizeof(LOGFONTW) == 92);

// The face name up to its terminator (or all 32 units when a file left none).
std::string FaceName(const LOGFONTW& font);
// Sets the face name, cut to 31 units, zero-filled behind.
void SetFaceName(LOGFONTW& font, const std::string& name);

class CBaseObject : public CObject {
public:
    CBaseObject() = default;
    explicit CBaseObject(ObjectKind kind, const CoverRect& rect = {}) : m_nKind(kind), m_rect(rect) {}
    virtual std::unique_ptr<CBaseObject> Clone() const { return std::make_unique<CBaseObject>(*this); }
    // The class name files store.
    virtual const char* ClassName() const { return "CBaseObject"; }

    std::int32_t m_nKind = OBJ_RECTANGLE;
    CoverRect m_rect;
    bool m_bSelected = false;  // never stored
};

class CRectangleObj : public CBaseObject {
public:
    CRectangleObj() : CBaseObject(OBJ_RECTANGLE) {}
    CRectangleObj(const CoverRect& rect, COLORREF pen, COLORREF fill)
        : CBaseObject(OBJ_RECTANGLE, rect), m_crPen(pen), m_crFill(fill) {}
    std::unique_ptr<CBaseObject> Clone() const override { return std::make_unique<CRectangleObj>(*this); }
    const char* ClassName() const override { return "CRectangleObj"; }

    COLORREF m_crPen = 0;
    COLORREF m_crFill = 0;
};

class CTextObj : public CBaseObject {
public:
    CTextObj() : CTextObj(CoverRect{}) {}
    explicit CTextObj(const CoverRect& rect);
    std::unique_ptr<CBaseObject> Clone() const override { return std::make_unique<CTextObj>(*this); }
    const char* ClassName() const override { return "CTextObj"; }

    std::string m_strText;  // lines separated by "\n"; may hold "<field>" placeholders
    COLORREF m_crText = 0;
    std::int32_t m_nAlign = 0;  // bit 0 centred, bit 1 right
    LOGFONTW m_logFont;
};

// A decoded picture: premultiplied ARGB32 rows, top-down (as Cairo takes them). The
// rows may be a smaller copy of the file's picture; fileWidth × fileHeight is the file's.
struct CoverImage {
    int width = 0;
    int height = 0;
    int fileWidth = 0;
    int fileHeight = 0;
    std::vector<std::uint32_t> argb;
};
// Decodes a file into an image no larger than `maxSide` pixels on either side (the
// proportions kept; 0: the file's own size); empty result when it cannot. The drawing
// layer installs one; without it images stay unloaded.
using ImageDecoder = std::function<std::shared_ptr<const CoverImage>(const std::string& path, int maxSide)>;
void SetImageDecoder(ImageDecoder decoder);

// The screen shows images from a copy of at most this many pixels a side; print decodes
// the file again at the resolution the device needs.
constexpr int kDisplayImageSide = 2048;
// Pictures beyond these bounds are refused before anything is decoded: 100 million
// pixels would take 400 MB decoded, and Cairo takes no side longer than 32767.
constexpr std::int64_t kMaxImagePixels = 100'000'000;
constexpr int kMaxImageSide = 32767;
// The pixel size a PNG, JPEG or BMP file states in its header; false for other files.
bool ReadImageSize(const std::string& path, int& width, int& height);
// Decoding a file this large shows the wait cursor.
constexpr std::int64_t kWaitCursorPixels = 4'000'000;

// A decoder asks this now and then with the share of the file read so far (0 … 1); false
// means stop and fail. On a thread that set nothing it is always true.
bool ImageDecodeGoesOn(double done);
// What ImageDecodeGoesOn answers on this thread while it lives.
class ImageDecodeWatch {
public:
    explicit ImageDecodeWatch(std::function<bool(double done)> goOn);
    ~ImageDecodeWatch();
    ImageDecodeWatch(const ImageDecodeWatch&) = delete;
    ImageDecodeWatch& operator=(const ImageDecodeWatch&) = delete;

private:
    std::function<bool(double)> previous_;
};

// A picture decoded off the window's thread, for the objects that wait for it.
struct DecodedImage {
    std::string path;       // as the objects waiting for it hold it
    std::string foundPath;  // where it decoded: `path`, or the file beside the document
    std::shared_ptr<const CoverImage> image;  // null: it did not decode
    int refusedWidth = 0, refusedHeight = 0;
};
using ImageArrival = std::function<void(const DecodedImage&)>;

// While one lives on a thread, CImageObj::SetPath there looks only at the file and its
// header (a refusal is known at once) and leaves the decode to a worker thread; each
// result reaches `arrival` on the user-interface loop, unless that has gone by then.
class DecodeImagesLater {
public:
    explicit DecodeImagesLater(std::weak_ptr<ImageArrival> arrival);
    ~DecodeImagesLater();
    DecodeImagesLater(const DecodeImagesLater&) = delete;
    DecodeImagesLater& operator=(const DecodeImagesLater&) = delete;

private:
    std::weak_ptr<ImageArrival> previous_;
};
// Drops the decodes not begun, stops the one under way and waits for the worker (which
// no longer holds them back then).
void StopImageDecodes();
// While held, the decodes left to the worker wait: the program holds them until its
// window has first been drawn, so that they never come before the window.
void HoldImageDecodes(bool hold);
// Tests: called on the worker's thread as it takes up each decode.
void SetImageDecodeGate(std::function<void()> gate);
// Whether a decode is queued or under way.
bool ImageDecodesPending();

class CImageObj : public CBaseObject {
public:
    CImageObj() : CBaseObject(OBJ_IMAGE) {}
    CImageObj(const std::string& path, const CoverRect& rect, const std::string& documentFolder = {});
    std::unique_ptr<CBaseObject> Clone() const override { return std::make_unique<CImageObj>(*this); }
    const char* ClassName() const override { return "CImageObj"; }

    // Stores the path and decodes its display copy, once for every object that shows the
    // same unchanged file (undo steps among them). When it does not decode, the file of
    // the same base name (after the last "\" or "/") in `documentFolder` is tried; found
    // there, the path becomes that file. Only regular files are opened; pictures beyond
    // the bounds are not decoded (RefusedWidth/Height say their size).
    void SetPath(const std::string& path, const std::string& documentFolder = {});
    bool HasImage() const { return m_image != nullptr; }
    // Waiting for its picture from the worker (see DecodeImagesLater).
    bool IsPending() const { return m_bPending; }
    // A picture from the worker: taken when this object waits for that path.
    bool Arrived(const DecodedImage& decoded);
    // The file's size in pixels.
    int ImageWidth() const { return m_image ? m_image->fileWidth : 0; }
    int ImageHeight() const { return m_image ? m_image->fileHeight : 0; }
    bool IsRefused() const { return m_nRefusedWidth > 0; }
    int RefusedWidth() const { return m_nRefusedWidth; }
    int RefusedHeight() const { return m_nRefusedHeight; }
    // The picture with at most `maxSide` pixels a side (0: the file's own size), decoded
    // again from the file when the display copy is smaller; the display copy when the
    // file no longer decodes.
    std::shared_ptr<const CoverImage> ImageForSide(int maxSide) const { return ImageForSide(m_strPath, m_image, m_bPending, maxSide); }
    // The same from what an object holds, on any thread; a picture still pending
    // decodes from its file.
    static std::shared_ptr<const CoverImage> ImageForSide(const std::string& path, const std::shared_ptr<const CoverImage>& screen,
                                                          bool pending, int maxSide);
    // The picture as print takes it, on any thread: decoded from the file with at most
    // `maxSide` pixels a side (0: the file's own), whatever the screen holds; the screen's
    // copy only where it is the whole file and no more is wanted, or where the file no
    // longer decodes.
    static std::shared_ptr<const CoverImage> ImageForPrint(const std::string& path, const std::shared_ptr<const CoverImage>& screen,
                                                           int maxSide);

    std::string m_strPath;
    std::shared_ptr<const CoverImage> m_image;  // never stored
    int m_nRefusedWidth = 0, m_nRefusedHeight = 0;  // never stored
    bool m_bPending = false;                        // never stored
};

class CCanvas : public CObject {
public:
    CCanvas() = default;
    CCanvas(CanvasKind kind, std::int32_t width, std::int32_t height, std::vector<std::int32_t> folds = {})
        : m_nKind(kind), m_nWidth(width), m_nHeight(height), m_folds(std::move(folds)) {}
    CCanvas(const CCanvas& other);
    CCanvas& operator=(const CCanvas&) = delete;
    virtual const char* ClassName() const { return "CCanvas"; }
    virtual std::unique_ptr<CCanvas> Clone() const { return std::make_unique<CCanvas>(*this); }

    std::int32_t m_nKind = 0;
    std::int32_t m_nWidth = 0;
    std::int32_t m_nHeight = 0;
    std::vector<std::int32_t> m_folds;
    std::vector<std::unique_ptr<CBaseObject>> m_objects;  // z-order, first = bottom
};

class CDiscCanvas : public CCanvas {
public:
    CDiscCanvas() = default;
    // Kind 3 with the folds 0 (outer edge) and (height - hole) / 2 (the hole's edge).
    CDiscCanvas(std::int32_t hole, std::int32_t width, std::int32_t height);
    const char* ClassName() const override { return "CDiscCanvas"; }
    std::unique_ptr<CCanvas> Clone() const override { return std::make_unique<CDiscCanvas>(*this); }

    std::int32_t m_nHole = 0;
};

class CTrackInfo : public CObject {
public:
    CTrackInfo() = default;
    CTrackInfo(std::string title, std::string artist, std::string playtime)
        : m_strTitle(std::move(title)), m_strArtist(std::move(artist)), m_strPlaytime(std::move(playtime)) {}
    std::string m_strTitle;
    std::string m_strArtist;
    std::string m_strPlaytime;  // free text, never parsed
    friend bool operator==(const CTrackInfo& a, const CTrackInfo& b) {
        return a.m_strTitle == b.m_strTitle && a.m_strArtist == b.m_strArtist && a.m_strPlaytime == b.m_strPlaytime;
    }
};

}  // namespace cover
