// Device-independent bitmaps: the arithmetic (row sizes, premultiplied alpha, the
// standard 256-colour palette, reading and writing BMP data) as pure functions, and
// the two bitmap classes built on it:
//   CAlphaBitmap     a 24- or 32-bit bitmap; 32-bit images get premultiplied alpha.
//   CDIBSectionLite  a bitmap with its 256-entry colour table and palette, drawn stretched.
// Drawing needs the windowing layer: Draw is defined by the wx library.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/Stream.h"
#include "platform/ui/Object.h"
#include "platform/win/WinTypes.h"

class CDC;

#pragma pack(push, 1)
struct BITMAPFILEHEADER {
    WORD bfType;  // "BM"
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
};
struct BITMAPINFOHEADER {
    DWORD biSize = 40;
    LONG biWidth = 0;
    LONG biHeight = 0;  // negative: rows top-down
    WORD biPlanes = 1;
    WORD biBitCount = 0;
    DWORD biCompression = 0;
    DWORD biSizeImage = 0;  // 0 allowed for uncompressed bitmaps
    LONG biXPelsPerMeter = 0;
    LONG biYPelsPerMeter = 0;
    DWORD biClrUsed = 0;
    DWORD biClrImportant = 0;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14 && sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
    BYTE rgbBlue = 0;
    BYTE rgbGreen = 0;
    BYTE rgbRed = 0;
    BYTE rgbReserved = 0;
    friend constexpr bool operator==(const RGBQUAD&, const RGBQUAD&) = default;
};

struct PALETTEENTRY {
    BYTE peRed = 0;
    BYTE peGreen = 0;
    BYTE peBlue = 0;
    BYTE peFlags = 0;
    friend constexpr bool operator==(const PALETTEENTRY&, const PALETTEENTRY&) = default;
};

// A header and room for 256 colour entries, as CDIBSectionLite takes it.
struct BITMAPINFO256 {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[256];
};

constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_BITFIELDS = 3;

// The row size of a DIB: ((width × bits + 31) / 32) × 4 bytes.
int BytesPerLine(int width, int bitsPerPixel);
// The pixel bytes a header describes: biSizeImage, or |height| × row size when that is 0.
std::size_t ImageBytes(const BITMAPINFOHEADER& header);
// Blue, green and red of each BGRA pixel become channel × alpha / 255 (integer division).
void PremultiplyAlpha(BYTE* bgra, std::size_t pixels);
// The standard palette: 16 system colours, the 6×6×6 cube (red fastest), then a grey
// ramp, cut at `count` entries; count ≤ 0 or > 256 means 256.
std::vector<PALETTEENTRY> StandardPalette(int count);

// A decoded DIB: its header and its pixel rows exactly as stored (bottom-up unless
// the height is negative), each row BytesPerLine long.
struct DibImage {
    BITMAPINFOHEADER header;
    std::vector<RGBQUAD> colors;  // the colour table (8 bits or fewer)
    std::vector<BYTE> bits;
    int Width() const { return header.biWidth; }
    int Height() const { return header.biHeight < 0 ? -header.biHeight : header.biHeight; }
    bool TopDown() const { return header.biHeight < 0; }
    int Stride() const { return BytesPerLine(header.biWidth, header.biBitCount); }
    // Row y counted from the top of the picture.
    const BYTE* Row(int y) const;
};

// Reads a bitmap as a resource holds it (header, masks, colour table, pixels) or as a
// file holds it (BITMAPFILEHEADER first). Uncompressed 1-, 4-, 8-, 24- and 32-bit
// images; 32-bit bit fields only in the usual BGRA order. A header whose image size is
// 0 has its size computed; data shorter than the header promises is refused.
bool ParseDib(const BYTE* data, std::size_t size, DibImage* out, std::string* error);
bool ParseBmpFile(const BYTE* data, std::size_t size, DibImage* out, std::string* error);
// A BMP file of `image` (40-byte header, bottom-up, uncompressed, its colour table).
std::vector<BYTE> WriteBmpFile(const DibImage& image);

// The BITMAP description of a loaded bitmap.
struct BITMAP {
    LONG bmType = 0;
    LONG bmWidth = 0;
    LONG bmHeight = 0;
    LONG bmWidthBytes = 0;
    WORD bmPlanes = 0;
    WORD bmBitsPixel = 0;
    const void* bmBits = nullptr;
};

class CAlphaBitmap {
public:
    CAlphaBitmap() = default;
    ~CAlphaBitmap() { Release(); }
    CAlphaBitmap(const CAlphaBitmap&) = delete;
    CAlphaBitmap& operator=(const CAlphaBitmap&) = delete;

    // Bitmap `id` of the program's resources (bitmaps/<id>.bmp). False, the object
    // unchanged, when it is missing or does not read.
    bool Load(UINT id);
    bool LoadFile(const std::string& path);
    // A DIB as a resource holds it (no file header) or a BMP file.
    bool LoadDib(const BYTE* data, std::size_t size);
    bool LoadBmpFile(const BYTE* data, std::size_t size);
    // Writes a BMP file of the bitmap (32-bit pixels stay premultiplied).
    HRESULT SaveToStream(IStream* stream) const;
    void Release();

    bool IsEmpty() const { return image_.bits.empty(); }
    int GetWidth() const { return description_.bmWidth; }
    int GetHeight() const { return description_.bmHeight; }
    bool HasAlpha() const { return hasAlpha_; }
    const BITMAP& GetDescription() const { return description_; }
    const DibImage& Image() const { return image_; }
    // Top-down BGRA rows, 4 bytes a pixel, alpha 255 where the image has none.
    std::vector<BYTE> ToTopDownBgra() const;
    const std::string& LastError() const { return error_; }

    // Draws the source rectangle into the destination rectangle: blended by alpha when
    // the image has it, copied at equal size, stretched (smoothly) otherwise.
    void Draw(CDC* dc, int dl, int dt, int dr, int db, int sl, int st, int sr, int sb) const;
    void DrawAt(CDC* dc, int x, int y) const;

private:
    bool Take(DibImage&& image);
    DibImage image_;
    BITMAP description_{};
    bool hasAlpha_ = false;
    std::string error_;
    // What Draw made of the image last (the toolkit's bitmap), for a repaint of the same
    // part at the same size; dropped when the image changes.
    mutable std::shared_ptr<void> drawn_;
};

class CDIBSectionLite : public CObject {
public:
    CDIBSectionLite() = default;
    ~CDIBSectionLite() override { DeleteObject(); }
    CDIBSectionLite(const CDIBSectionLite&) = delete;
    CDIBSectionLite& operator=(const CDIBSectionLite&) = delete;

    // Copies the header, the 256 colour entries and the pixels (the header's image
    // size, or height × row size when that is 0). `bytes` is how much `bits` holds:
    // FALSE when it is less than that. FALSE on null arguments; the object is then empty.
    BOOL SetBitmap(const BITMAPINFO256* info, const void* bits, std::size_t bytes);
    static int BytesPerLine(int width, int bitsPerPixel) { return ::BytesPerLine(width, bitsPerPixel); }
    void DeleteObject();

    bool IsEmpty() const { return bits_.empty(); }
    int GetWidth() const { return header_.biWidth; }
    int GetHeight() const { return header_.biHeight < 0 ? -header_.biHeight : header_.biHeight; }
    const BITMAPINFOHEADER& GetHeader() const { return header_; }
    const std::vector<BYTE>& GetBits() const { return bits_; }
    int GetColorCount() const { return colorCount_; }
    // The logical palette: the colour table for images of 8 bits or fewer, the
    // standard palette for deeper ones.
    const std::vector<PALETTEENTRY>& GetPalette() const { return palette_; }
    // Top-down RGB triples of the whole image (palette images through their table).
    std::vector<BYTE> ToTopDownRgb() const;

    // Stretches the whole bitmap to (x, y, width, height), nearest neighbour. FALSE when empty.
    BOOL Draw(CDC* dc, int x, int y, int width, int height) const;

private:
    BITMAPINFOHEADER header_{};
    RGBQUAD colors_[256]{};
    std::vector<BYTE> bits_;
    int colorCount_ = 0;
    std::vector<PALETTEENTRY> palette_;
};
