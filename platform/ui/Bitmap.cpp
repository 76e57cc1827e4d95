/*
 * Reads uncompressed DIBs and BMP files into DibImage, checking header, colour-table and pixel
 * sizes against the buffer before copying, and writes DibImage back as bottom-up BMP files.
 * CAlphaBitmap loads a picture from a file or a program resource and premultiplies 32-bit pixels.
 * It keeps a BITMAP description that points into its pixels and can stream itself out or expand to
 * top-down BGRA. CDIBSectionLite keeps its own copy of caller-given pixels with a 256-entry colour
 * table and a palette, and it expands to top-down RGB. Helpers compute line strides and image
 * sizes and build a fixed standard palette.
 */
#include "platform/ui/Bitmap.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/ui/Resources.h"
#include "platform/win/Text.h"

namespace {

constexpr std::size_t kMaxImageBytes = std::size_t(1) << 28;  // 256 MiB: far beyond any picture here

// Little-endian 32-bit read with no alignment demand: bytes 01 02 03 04 give 0x04030201.
DWORD Read32(const BYTE* p) {
    return DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24);
}

bool Fail(std::string* error, const char* what) {
    if (error) *error = what;
    return false;
}

// Parses the DIB at `data`; `bitsOffset` (from a file header) places the pixels, 0
// means right after the header, masks and colour table.
bool ParseDibAt(const BYTE* data, std::size_t size, std::size_t bitsOffset, DibImage* out, std::string* error) {
    // The first four bytes give the header size, which must be at least the 40-byte
    // BITMAPINFOHEADER and fit in the buffer. Only those 40 bytes are copied, so larger headers
    // lose their extra fields.
    if (!data || size < 4) return Fail(error, "bitmap data too short for a header");
    DWORD headerSize = Read32(data);
    if (headerSize < sizeof(BITMAPINFOHEADER) || headerSize > size)
        return Fail(error, "bitmap header size not valid");
    DibImage img;
    std::memcpy(&img.header, data, sizeof(BITMAPINFOHEADER));
    BITMAPINFOHEADER& h = img.header;
    // Width is 1 to 65535; a negative height down to -65535 marks a top-down image.
    if (h.biWidth <= 0 || h.biWidth > 65535 || h.biHeight < -65535 || h.biHeight > 65535)
        return Fail(error, "bitmap size not valid");
    switch (h.biBitCount) {
    case 1: case 4: case 8: case 24: case 32: break;
    default: return Fail(error, "bitmap colour depth not supported");
    }
    std::size_t pos = headerSize;
    // Only 32-bit bit fields with the standard BGRA byte layout are accepted, with alpha present
    // or absent (mask 0). Such an image has the same memory layout as BI_RGB, so the rest of the
    // code treats it as plain 32-bit.
    if (h.biCompression == BI_BITFIELDS) {
        if (h.biBitCount != 32) return Fail(error, "bit fields only for 32-bit bitmaps");
        // Masks follow a 40-byte header; larger headers hold them.
        std::size_t maskAt = sizeof(BITMAPINFOHEADER);
        // With a 40-byte header the three masks follow it, so the table and pixels start 12 bytes
        // further on; larger headers carry the masks inside.
        if (headerSize == sizeof(BITMAPINFOHEADER)) pos += 12;
        if (maskAt + 12 > size) return Fail(error, "bitmap data too short for its masks");
        DWORD r = Read32(data + maskAt), g = Read32(data + maskAt + 4), b = Read32(data + maskAt + 8);
        // Only headers of 56 bytes or more hold an alpha mask; a shorter one is taken as the
        // standard alpha mask.
        DWORD a = headerSize >= 56 ? Read32(data + maskAt + 12) : 0xFF000000u;
        if (r != 0x00FF0000u || g != 0x0000FF00u || b != 0x000000FFu || (a != 0xFF000000u && a != 0))
            return Fail(error, "bitmap colour masks not supported");
    } else if (h.biCompression != BI_RGB) {
        return Fail(error, "compressed bitmaps not supported");
    }
    // A biClrUsed of 0 means the full table at 8 bits or fewer, so 8 bits gives 256 entries, 1024
    // bytes.
    std::size_t entries = h.biClrUsed ? h.biClrUsed : (h.biBitCount <= 8 ? (std::size_t(1) << h.biBitCount) : 0);
    if (h.biBitCount <= 8 && entries > 256) return Fail(error, "bitmap colour table too large");
    if (entries > 256) entries = 0;  // an optional table of a deep image: not needed
    if (pos + entries * 4 > size) return Fail(error, "bitmap data too short for its colour table");
    if (h.biBitCount <= 8) {
        img.colors.resize(entries);
        for (std::size_t i = 0; i < entries; ++i) std::memcpy(&img.colors[i], data + pos + i * 4, 4);
    }
    pos += entries * 4;
    // An offset from a file header may leave a gap after the table but may not point back into it
    // or past the data.
    if (bitsOffset) {
        if (bitsOffset < pos || bitsOffset > size) return Fail(error, "bitmap pixel offset not valid");
        pos = bitsOffset;
    }
    // Example: width 10 at 24 bits gives a 32-byte stride, so 5 rows need 160 bytes.
    std::size_t stride = static_cast<std::size_t>(BytesPerLine(h.biWidth, h.biBitCount));
    std::size_t rows = static_cast<std::size_t>(h.biHeight < 0 ? -h.biHeight : h.biHeight);
    std::size_t needed = stride * rows;
    if (needed > kMaxImageBytes) return Fail(error, "bitmap too large");
    // biSizeImage may claim less or more than the computed size. The data must hold the claim,
    // only up to the computed size is copied, and any shortfall stays zero.
    std::size_t promised = h.biSizeImage ? h.biSizeImage : needed;
    if (size - pos < promised) return Fail(error, "bitmap data shorter than its header promises");
    img.bits.assign(needed, 0);
    std::memcpy(img.bits.data(), data + pos, std::min(promised, needed));
    // Set to 40 because only the basic header was copied into img.
    img.header.biSize = sizeof(BITMAPINFOHEADER);
    *out = std::move(img);
    return true;
}

}  // namespace

// Rows are padded to whole 32-bit words: 10 pixels at 24 bits is 240 bits, rounded up to 256 bits,
// 32 bytes.
int BytesPerLine(int width, int bitsPerPixel) { return ((width * bitsPerPixel + 31) / 32) * 4; }

// A nonzero biSizeImage is used as given; otherwise the size is the stride times the absolute
// height.
std::size_t ImageBytes(const BITMAPINFOHEADER& header) {
    if (header.biSizeImage) return header.biSizeImage;
    std::size_t rows = static_cast<std::size_t>(header.biHeight < 0 ? -header.biHeight : header.biHeight);
    return rows * static_cast<std::size_t>(BytesPerLine(header.biWidth, header.biBitCount));
}

// Scales blue, green and red by alpha/255, rounding down: 200 at alpha 128 becomes 100. Alpha 255
// keeps the colour and alpha 0 makes it black.
void PremultiplyAlpha(BYTE* bgra, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) {
        BYTE* p = bgra + i * 4;
        unsigned a = p[3];
        p[0] = static_cast<BYTE>((p[0] * a) / 255);
        p[1] = static_cast<BYTE>((p[1] * a) / 255);
        p[2] = static_cast<BYTE>((p[2] * a) / 255);
    }
}

// Counts outside 1..256 mean 256. The order is the 16 fixed colours, a 6×6×6 cube with red varying
// fastest, then a grey ramp in steps of 255*k/23 until the count is reached. For 256 that is 16 +
// 216 + 24 entries; a smaller count cuts the order short.
std::vector<PALETTEENTRY> StandardPalette(int count) {
    if (count <= 0 || count > 256) count = 256;
    static const BYTE kSystem[16][3] = {{0, 0, 0},     {255, 255, 255}, {0, 0, 255},   {0, 255, 0},
                                        {0, 255, 255}, {255, 0, 0},     {255, 0, 255}, {255, 255, 0},
                                        {0, 0, 128},   {0, 128, 0},     {0, 128, 128}, {128, 0, 0},
                                        {128, 0, 128}, {128, 128, 0},   {128, 128, 128}, {192, 192, 192}};
    std::vector<PALETTEENTRY> out;
    out.reserve(count);
    auto add = [&](int r, int g, int b) {
        if (static_cast<int>(out.size()) < count)
            out.push_back(PALETTEENTRY{static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b), 0});
    };
    for (const auto& c : kSystem) add(c[0], c[1], c[2]);
    static const int kLevels[6] = {0, 51, 102, 153, 204, 255};
    for (int b = 0; b < 6; ++b)
        for (int g = 0; g < 6; ++g)
            for (int r = 0; r < 6; ++r) add(kLevels[r], kLevels[g], kLevels[b]);
    for (int k = 0; static_cast<int>(out.size()) < count; ++k) add((255 * k) / 23, (255 * k) / 23, (255 * k) / 23);
    return out;
}

const BYTE* DibImage::Row(int y) const {
    // Row 0 is the top of the picture; in a bottom-up image of height 10 it is stored row 9.
    int stored = TopDown() ? y : Height() - 1 - y;
    return bits.data() + static_cast<std::size_t>(stored) * static_cast<std::size_t>(Stride());
}

bool ParseDib(const BYTE* data, std::size_t size, DibImage* out, std::string* error) {
    return ParseDibAt(data, size, 0, out, error);
}

bool ParseBmpFile(const BYTE* data, std::size_t size, DibImage* out, std::string* error) {
    if (!data || size < sizeof(BITMAPFILEHEADER)) return Fail(error, "file too short for a bitmap");
    // The file must start with "BM". The pixel offset at byte 10 counts from the file's start and
    // is made relative to the DIB before parsing.
    if (data[0] != 'B' || data[1] != 'M') return Fail(error, "not a BMP file");
    DWORD offBits = Read32(data + 10);
    const std::size_t dibSize = size - sizeof(BITMAPFILEHEADER);
    if (offBits < sizeof(BITMAPFILEHEADER)) return Fail(error, "bitmap pixel offset not valid");
    // An offset of exactly 14 becomes 0, which ParseDibAt reads as pixels right after the colour
    // table.
    return ParseDibAt(data + sizeof(BITMAPFILEHEADER), dibSize, offBits - sizeof(BITMAPFILEHEADER), out, error);
}

// The output is always bottom-up BI_RGB with a 40-byte header, whatever the source order;
// bit-field images fit this because ParseDibAt accepted only the standard layout.
std::vector<BYTE> WriteBmpFile(const DibImage& image) {
    BITMAPINFOHEADER h = image.header;
    const int rows = image.Height();
    const std::size_t stride = static_cast<std::size_t>(image.Stride());
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biHeight = rows;
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(stride * rows);
    h.biClrUsed = h.biBitCount <= 8 ? static_cast<DWORD>(image.colors.size()) : 0;
    h.biClrImportant = 0;
    // At 8 bits or fewer the stored table is written, with biClrUsed set to its size.
    const std::size_t table = h.biClrUsed * 4;
    BITMAPFILEHEADER f{};
    // 0x4D42 is "BM" in little-endian byte order.
    f.bfType = 0x4D42;
    f.bfOffBits = static_cast<DWORD>(sizeof f + sizeof h + table);
    f.bfSize = static_cast<DWORD>(f.bfOffBits + h.biSizeImage);
    std::vector<BYTE> out(f.bfSize);
    std::memcpy(out.data(), &f, sizeof f);
    std::memcpy(out.data() + sizeof f, &h, sizeof h);
    if (table) std::memcpy(out.data() + sizeof f + sizeof h, image.colors.data(), table);
    BYTE* dst = out.data() + f.bfOffBits;
    for (int y = 0; y < rows; ++y)  // bottom-up: the last picture row first
        std::memcpy(dst + static_cast<std::size_t>(y) * stride, image.Row(rows - 1 - y), stride);
    return out;
}

// Release clears the old image first, and 32-bit images are taken to carry alpha. The result is
// always true.
bool CAlphaBitmap::Take(DibImage&& image) {
    Release();
    image_ = std::move(image);
    hasAlpha_ = image_.header.biBitCount == 32;
    if (hasAlpha_) {
        // Every row, also of top-down images; rows of 32-bit pixels have no padding.
        PremultiplyAlpha(image_.bits.data(),
                         static_cast<std::size_t>(image_.Width()) * static_cast<std::size_t>(image_.Height()));
    }
    description_.bmType = 0;
    description_.bmWidth = image_.Width();
    description_.bmHeight = image_.Height();
    description_.bmWidthBytes = image_.Stride();
    description_.bmPlanes = 1;
    description_.bmBitsPixel = image_.header.biBitCount;
    // description_ points into image_.bits, so it holds only until the next Take or Release.
    description_.bmBits = image_.bits.data();
    return true;
}

// Parsing goes into a local image, so on failure error_ holds the reason and the previously loaded
// picture stays.
bool CAlphaBitmap::LoadDib(const BYTE* data, std::size_t size) {
    DibImage img;
    if (!ParseDib(data, size, &img, &error_)) return false;
    return Take(std::move(img));
}

bool CAlphaBitmap::LoadBmpFile(const BYTE* data, std::size_t size) {
    DibImage img;
    if (!ParseBmpFile(data, size, &img, &error_)) return false;
    return Take(std::move(img));
}

bool CAlphaBitmap::LoadFile(const std::string& path) {
    const std::optional<std::string> data = win::ReadWholeFile(path);
    if (!data) {
        error_ = path + ": cannot be read";
        return false;
    }
    return LoadBmpFile(reinterpret_cast<const BYTE*>(data->data()), data->size());
}

// The resource table maps the id to a path; any path not ending in lowercase ".bmp" counts as not
// found.
bool CAlphaBitmap::Load(UINT id) {
    std::string path = AppResources().BitmapPath(id);
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".bmp") != 0) {
        error_ = "bitmap " + std::to_string(id) + " not found";
        return false;
    }
    return LoadFile(path);
}

HRESULT CAlphaBitmap::SaveToStream(IStream* stream) const {
    if (!stream) return E_POINTER;
    if (IsEmpty()) return E_FAIL;
    // For 32-bit images the stream receives premultiplied pixels, since Take has already scaled
    // them.
    std::vector<BYTE> file = WriteBmpFile(image_);
    return StreamWriteAll(stream, file.data(), static_cast<ULONG>(file.size()));
}

void CAlphaBitmap::Release() {
    drawn_.reset();
    image_ = DibImage{};
    description_ = BITMAP{};
    hasAlpha_ = false;
}

// 32-bit pixels are copied as stored, premultiplied; other depths get alpha 255.
std::vector<BYTE> CAlphaBitmap::ToTopDownBgra() const {
    const int w = image_.Width(), h = image_.Height();
    std::vector<BYTE> out(static_cast<std::size_t>(w) * h * 4);
    const int bpp = image_.header.biBitCount;
    for (int y = 0; y < h; ++y) {
        const BYTE* row = image_.Row(y);
        BYTE* dst = out.data() + static_cast<std::size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x, dst += 4) {
            if (bpp == 32) {
                std::memcpy(dst, row + x * 4, 4);
                continue;
            }
            if (bpp == 24) {
                std::memcpy(dst, row + x * 3, 3);
            } else {
                // Packed pixels hold the leftmost pixel in the high bits, so at 4 bits x = 3 reads
                // the low nibble of byte 1 (shift 0). An index beyond the colour table gives
                // black.
                int perByte = 8 / bpp;
                int shift = (perByte - 1 - x % perByte) * bpp;
                unsigned index = (row[x / perByte] >> shift) & ((1u << bpp) - 1);
                RGBQUAD c = index < image_.colors.size() ? image_.colors[index] : RGBQUAD{};
                dst[0] = c.rgbBlue;
                dst[1] = c.rgbGreen;
                dst[2] = c.rgbRed;
            }
            dst[3] = 255;
        }
    }
    return out;
}


BOOL CDIBSectionLite::SetBitmap(const BITMAPINFO256* info, const void* bits, std::size_t bytes) {
    // Cleared first, so any rejected input leaves the object empty.
    DeleteObject();
    if (!info || !bits) return FALSE;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    bool depthOk = h.biBitCount == 1 || h.biBitCount == 4 || h.biBitCount == 8 || h.biBitCount == 16 ||
                   h.biBitCount == 24 || h.biBitCount == 32;
    if (h.biWidth <= 0 || h.biWidth > 65535 || h.biHeight < -65535 || h.biHeight > 65535 || !depthOk ||
        h.biCompression != BI_RGB)
        return FALSE;
    std::size_t rows = static_cast<std::size_t>(h.biHeight < 0 ? -h.biHeight : h.biHeight);
    std::size_t section = rows * static_cast<std::size_t>(::BytesPerLine(h.biWidth, h.biBitCount));
    std::size_t copy = ImageBytes(h);
    // section is the size the header's dimensions need; copy may be biSizeImage instead.
    if (section > kMaxImageBytes || bytes < copy) return FALSE;  // the caller's data must hold what the header says
    header_ = h;
    header_.biSize = sizeof(BITMAPINFOHEADER);
    // The full 256-entry table is copied whatever the depth.
    std::memcpy(colors_, info->bmiColors, sizeof colors_);
    colorCount_ = 256;
    bits_.assign(section, 0);
    std::memcpy(bits_.data(), bits, std::min(copy, section));
    if (h.biBitCount <= 8) {
        // The section's own table holds 2^bits entries; the palette's other entries are zero.
        palette_.assign(256, PALETTEENTRY{});
        // Example: at 4 bits, 16 table entries go into the palette and the other 240 stay zero.
        int read = std::min(256, 1 << h.biBitCount);
        for (int i = 0; i < read; ++i)
            palette_[i] = PALETTEENTRY{colors_[i].rgbRed, colors_[i].rgbGreen, colors_[i].rgbBlue, 0};
    } else {
        // Deeper images get StandardPalette(256).
        palette_ = StandardPalette(colorCount_);
    }
    return TRUE;
}

void CDIBSectionLite::DeleteObject() {
    header_ = BITMAPINFOHEADER{};
    std::fill(std::begin(colors_), std::end(colors_), RGBQUAD{});
    bits_.clear();
    colorCount_ = 0;
    palette_.clear();
}

// Output order is red, green, blue, unlike the BGRA of CAlphaBitmap; an empty section returns an
// empty vector.
std::vector<BYTE> CDIBSectionLite::ToTopDownRgb() const {
    const int w = GetWidth(), h = GetHeight();
    std::vector<BYTE> out;
    if (IsEmpty()) return out;
    out.resize(static_cast<std::size_t>(w) * h * 3);
    const int bpp = header_.biBitCount;
    const std::size_t stride = static_cast<std::size_t>(::BytesPerLine(w, bpp));
    for (int y = 0; y < h; ++y) {
        // A negative height means top-down storage.
        int stored = header_.biHeight < 0 ? y : h - 1 - y;
        const BYTE* row = bits_.data() + static_cast<std::size_t>(stored) * stride;
        BYTE* dst = out.data() + static_cast<std::size_t>(y) * w * 3;
        for (int x = 0; x < w; ++x, dst += 3) {
            if (bpp <= 8) {
                int perByte = 8 / bpp;
                int shift = (perByte - 1 - x % perByte) * bpp;
                unsigned index = (row[x / perByte] >> shift) & ((1u << bpp) - 1);
                dst[0] = colors_[index].rgbRed;
                dst[1] = colors_[index].rgbGreen;
                dst[2] = colors_[index].rgbBlue;
            } else if (bpp == 16) {
                // Example: 0x7FFF gives 31 in each field, scaled to 255, 255, 255.
                unsigned v = row[x * 2] | (row[x * 2 + 1] << 8);  // 5-5-5
                dst[0] = static_cast<BYTE>(((v >> 10) & 31) * 255 / 31);
                dst[1] = static_cast<BYTE>(((v >> 5) & 31) * 255 / 31);
                dst[2] = static_cast<BYTE>((v & 31) * 255 / 31);
            } else {
                // 24- and 32-bit pixels are stored blue first, so the bytes are swapped, and the
                // fourth byte of a 32-bit pixel is dropped.
                const BYTE* p = row + x * (bpp / 8);
                dst[0] = p[2];
                dst[1] = p[1];
                dst[2] = p[0];
            }
        }
    }
    return out;
}
