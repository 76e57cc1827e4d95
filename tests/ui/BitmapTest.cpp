// Bitmap arithmetic and the two bitmap classes: premultiplied alpha, row sizes, the
// standard palette, loading (image size 0, short data, top-down rows), saving.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/ui/Bitmap.h"

namespace {

// Each case gives one BGRA pixel before and after. Every colour byte becomes colour × alpha / 255
// with the fraction dropped, and the alpha byte is kept, so 200, 100, 50 at alpha 128 give 100,
// 50, 25.
TEST(BitmapArithmetic, PremultiplyAlpha) {
    struct Case {
        BYTE in[4];
        BYTE out[4];
    };
    // The last case shows that the division truncates: 254 × 1 / 255 is just under 1 and must come
    // out 0, while 255 × 1 / 255 gives exactly 1.
    for (Case c : {Case{{200, 100, 50, 128}, {100, 50, 25, 128}}, Case{{200, 100, 50, 255}, {200, 100, 50, 255}},
                   Case{{200, 100, 50, 0}, {0, 0, 0, 0}}, Case{{255, 1, 254, 1}, {1, 0, 0, 1}}}) {
        BYTE p[4];
        std::memcpy(p, c.in, 4);
        // The count is in pixels, so 1 covers the four bytes of p.
        PremultiplyAlpha(p, 1);
        EXPECT_EQ(0, std::memcmp(p, c.out, 4)) << int(c.in[3]);
    }
}

// A row of width × bits bits is rounded up to a multiple of 4 bytes. 5 × 24 = 120 bits = 15 bytes
// becomes 16, 33 × 1 = 33 bits needs 5 bytes and becomes 8, and 7 × 4 = 28 bits fits in 4. A zero
// width gives 0, not one padded word.
TEST(BitmapArithmetic, BytesPerLineRoundsToWholeWords) {
    struct Case {
        int width, bits, bytes;
    };
    for (Case c : {Case{3, 8, 4}, Case{5, 24, 16}, Case{1, 1, 4}, Case{33, 1, 8}, Case{4, 32, 16}, Case{0, 24, 0},
                   Case{7, 4, 4}})
        EXPECT_EQ(BytesPerLine(c.width, c.bits), c.bytes) << c.width << "x" << c.bits;
}

// The 256 entries are 16 base colours, then a 6 × 6 × 6 cube from index 16 to 231 in steps of 51,
// then a 24-step grey ramp from 232 to 255 running from 0 up to 255.
TEST(BitmapArithmetic, StandardPalette) {
    std::vector<PALETTEENTRY> full = StandardPalette(256);
    ASSERT_EQ(full.size(), 256u);
    EXPECT_EQ(full[0], (PALETTEENTRY{0, 0, 0, 0}));
    EXPECT_EQ(full[15], (PALETTEENTRY{192, 192, 192, 0}));
    EXPECT_EQ(full[16], (PALETTEENTRY{0, 0, 0, 0}));    // cube: red changes fastest
    EXPECT_EQ(full[17], (PALETTEENTRY{51, 0, 0, 0}));
    // Index 22 is 16 + 6, one green step, and 16 + 36 below is one blue step; together they fix
    // the cube's order.
    EXPECT_EQ(full[22], (PALETTEENTRY{0, 51, 0, 0}));
    EXPECT_EQ(full[16 + 36], (PALETTEENTRY{0, 0, 51, 0}));
    EXPECT_EQ(full[231], (PALETTEENTRY{255, 255, 255, 0}));
    EXPECT_EQ(full[233], (PALETTEENTRY{11, 11, 11, 0}));  // grey ramp: 255 × 1 / 23
    EXPECT_EQ(full[255], (PALETTEENTRY{255, 255, 255, 0}));

    // A smaller count returns the first entries of the full palette. Index 19 is cube entry 3, so
    // its red is 3 × 51 = 153.
    std::vector<PALETTEENTRY> twenty = StandardPalette(20);
    ASSERT_EQ(twenty.size(), 20u);
    EXPECT_EQ(twenty[19], (PALETTEENTRY{153, 0, 0, 0}));
    // A count of zero, or one above 256, falls back to the full 256 entries.
    EXPECT_EQ(StandardPalette(0).size(), 256u);
    EXPECT_EQ(StandardPalette(300).size(), 256u);
}

// A DIB as a resource holds it: header, colour table, pixel rows.
std::vector<BYTE> MakeDib(int width, int height, int bits, DWORD sizeImage, const std::vector<BYTE>& pixels,
                          int colors = 0) {
    BITMAPINFOHEADER h;
    h.biWidth = width;
    h.biHeight = height;
    h.biBitCount = static_cast<WORD>(bits);
    h.biSizeImage = sizeImage;
    h.biClrUsed = static_cast<DWORD>(colors);
    // The buffer holds the header, four bytes per colour-table entry and the pixel bytes, all
    // zeroed by the vector before the copies.
    std::vector<BYTE> out(sizeof h + static_cast<std::size_t>(colors) * 4 + pixels.size());
    std::memcpy(out.data(), &h, sizeof h);
    for (int i = 0; i < colors; ++i) {
        BYTE* c = out.data() + sizeof h + i * 4;
        // Entries are stored blue, green, red, reserved. Entry i gets blue i × 10, green i × 20
        // and red i × 30, and the reserved byte stays 0.
        c[0] = static_cast<BYTE>(i * 10);
        c[1] = static_cast<BYTE>(i * 20);
        c[2] = static_cast<BYTE>(i * 30);
    }
    // An empty pixel vector may have a null data pointer, which memcpy must not receive even for
    // zero bytes, hence the check.
    if (!pixels.empty()) std::memcpy(out.data() + sizeof h + colors * 4, pixels.data(), pixels.size());
    return out;
}

struct LoadCase {
    const char* name;
    int width, height, bits;
    DWORD sizeImage;
    std::vector<BYTE> pixels;
    bool loads;
    bool alpha;
    std::vector<BYTE> firstPixelTopDown;  // BGRA of the picture's top-left pixel
};
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class AlphaBitmapLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(AlphaBitmapLoad, Loads) {
    const LoadCase& c = GetParam();
    std::vector<BYTE> dib = MakeDib(c.width, c.height, c.bits, c.sizeImage, c.pixels);
    CAlphaBitmap bmp;
    // The 44 bytes are the 40-byte header and one 24-bit pixel padded to a 4-byte row. This
    // earlier picture is what a failed load must leave in place.
    ASSERT_TRUE(bmp.LoadDib(MakeDib(1, 1, 24, 0, {9, 9, 9, 0}).data(), 44));  // something loaded before
    EXPECT_EQ(bmp.LoadDib(dib.data(), dib.size()), c.loads) << bmp.LastError();
    if (!c.loads) {
        EXPECT_EQ(bmp.GetWidth(), 1);  // a failed load leaves the bitmap as it was
        return;
    }
    EXPECT_EQ(bmp.HasAlpha(), c.alpha);
    EXPECT_EQ(bmp.GetWidth(), c.width);
    // A negative height marks top-down rows; the bitmap reports its magnitude.
    EXPECT_EQ(bmp.GetHeight(), c.height < 0 ? -c.height : c.height);
    std::vector<BYTE> bgra = bmp.ToTopDownBgra();
    // Only the top-left pixel is compared. That one pixel shows both the premultiplication and
    // which stored row was taken as the top.
    EXPECT_EQ(std::vector<BYTE>(bgra.begin(), bgra.begin() + 4), c.firstPixelTopDown);
}

// In Alpha32 the top row is stored second, so its first pixel 200, 100, 50 at alpha 128
// premultiplies to 100, 50, 25. Rgb24 has 3-byte rows padded to 4, its top row is 40, 50, 60, and
// without alpha it reads as opaque 255. ShortForSizeZero needs 2 rows × 8 bytes = 16 but has 12.
// ShortForImageSize holds the 8 bytes the picture needs yet is refused, because the header
// promises 64. NoRows has a zero row size.
INSTANTIATE_TEST_SUITE_P(
    Cases, AlphaBitmapLoad,
    ::testing::Values(
        // 2 × 2, 32 bits, bottom-up: the second stored row is the top one.
        LoadCase{"Alpha32", 2, 2, 32, 16,
                 {1, 1, 1, 255, 2, 2, 2, 255, 200, 100, 50, 128, 0, 0, 0, 0}, true, true, {100, 50, 25, 128}},
        // Image size 0: computed from height × row size.
        LoadCase{"SizeZero", 2, 2, 32, 0,
                 {1, 1, 1, 255, 2, 2, 2, 255, 200, 100, 50, 128, 0, 0, 0, 0}, true, true, {100, 50, 25, 128}},
        // Top-down rows are premultiplied as well.
        LoadCase{"TopDown", 2, -2, 32, 0,
                 {200, 100, 50, 128, 0, 0, 0, 0, 1, 1, 1, 255, 2, 2, 2, 255}, true, true, {100, 50, 25, 128}},
        LoadCase{"Rgb24", 1, 2, 24, 0, {10, 20, 30, 0, 40, 50, 60, 0}, true, false, {40, 50, 60, 255}},
        // Shorter than the header promises: refused.
        LoadCase{"ShortForSizeZero", 2, 2, 32, 0, std::vector<BYTE>(12, 7), false, false, {}},
        LoadCase{"ShortForImageSize", 2, 1, 32, 64, std::vector<BYTE>(8, 7), false, false, {}},
        LoadCase{"NoRows", 0, 2, 32, 0, {}, false, false, {}},
        LoadCase{"Depth16", 1, 1, 16, 0, {0, 0, 0, 0}, false, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every length short of the 40-byte header is refused, from no bytes at all to one byte short, and
// the bitmap stays empty.
TEST(AlphaBitmap, TruncatedHeaderIsRefused) {
    std::vector<BYTE> dib = MakeDib(1, 1, 24, 0, {1, 2, 3, 0});
    CAlphaBitmap bmp;
    for (std::size_t n : {0u, 3u, 20u, 39u}) EXPECT_FALSE(bmp.LoadDib(dib.data(), n)) << n;
    EXPECT_TRUE(bmp.IsEmpty());
}

TEST(AlphaBitmap, SavedStreamReadsBackWithTheSamePixels) {
    // Three 32-bit pixels make 12-byte rows with no padding, and the negative height stores the
    // rows top-down.
    std::vector<BYTE> dib = MakeDib(3, -2, 32, 0,
                                    {10, 20, 30, 255, 200, 100, 50, 128, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9});
    CAlphaBitmap bmp;
    ASSERT_TRUE(bmp.LoadDib(dib.data(), dib.size()));
    CComPtr<IStream> stream;
    ASSERT_EQ(CreateMemoryStream(&stream), S_OK);
    ASSERT_EQ(bmp.SaveToStream(stream), S_OK);
    std::vector<BYTE> file;
    ASSERT_EQ(GetMemoryStreamData(stream, &file), S_OK);
    DibImage back;
    std::string error;
    ASSERT_TRUE(ParseBmpFile(file.data(), file.size(), &back, &error)) << error;
    // The file is written bottom-up even though the source was top-down. Row(y) counts picture
    // rows in both images, so the row comparison below still compares the same rows.
    EXPECT_FALSE(back.TopDown());
    EXPECT_EQ(back.header.biBitCount, 32);
    // The stored pixels are the premultiplied ones, in the same picture order.
    for (int y = 0; y < 2; ++y)
        EXPECT_EQ(0, std::memcmp(back.Row(y), bmp.Image().Row(y), 12)) << y;
    EXPECT_EQ(back.Row(0)[4], 100);  // 200 × 128 / 255

    // A bitmap with nothing loaded has nothing to write and reports E_FAIL.
    CAlphaBitmap empty;
    EXPECT_EQ(empty.SaveToStream(stream), E_FAIL);
}

TEST(AlphaBitmap, FileHeaderOffsetsAndMasksAreChecked) {
    DibImage img;
    img.header.biWidth = 1;
    img.header.biHeight = 1;
    img.header.biBitCount = 32;
    img.bits = {1, 2, 3, 4};
    // WriteBmpFile puts the file header in front, and its pixel offset is checked again when the
    // file is read.
    std::vector<BYTE> file = WriteBmpFile(img);
    DibImage back;
    std::string error;
    ASSERT_TRUE(ParseBmpFile(file.data(), file.size(), &back, &error)) << error;
    EXPECT_EQ(back.bits, img.bits);
    std::vector<BYTE> badOffset = file;
    // Byte 10 is the low byte of the file header's pixel offset, the field after the two-byte
    // signature, the four-byte file size and two reserved words.
    badOffset[10] = 0xF0;  // pixels beyond the end
    EXPECT_FALSE(ParseBmpFile(badOffset.data(), badOffset.size(), &back, &error));
    std::vector<BYTE> notBmp = file;
    // Byte 0 is the first byte of the two-byte signature that starts every BMP file.
    notBmp[0] = 'X';
    EXPECT_FALSE(ParseBmpFile(notBmp.data(), notBmp.size(), &back, &error));
    // Bit fields in the usual order read; others are refused.
    std::vector<BYTE> fields = MakeDib(1, 1, 32, 0, {});
    reinterpret_cast<BITMAPINFOHEADER*>(fields.data())->biCompression = BI_BITFIELDS;
    for (DWORD m : {0x00FF0000u, 0x0000FF00u, 0x000000FFu}) {
        BYTE b[4];
        std::memcpy(b, &m, 4);
        fields.insert(fields.end(), b, b + 4);
    }
    fields.insert(fields.end(), {1, 2, 3, 4});
    EXPECT_TRUE(ParseDib(fields.data(), fields.size(), &back, &error)) << error;
    // Byte 40 is the red mask's lowest byte on a little-endian machine, so afterwards the mask
    // reads 0x00FF00FF.
    fields[40] = 0xFF;  // red mask no longer the usual one
    EXPECT_FALSE(ParseDib(fields.data(), fields.size(), &back, &error));
}

// An 8-bit row of 3 pixels is padded to 4 bytes. The first stored row, 0 1 0, is the bottom one,
// and the second, 1 1 1, is the top.
TEST(DIBSectionLite, SetBitmapCopiesTableAndPixels) {
    BITMAPINFO256 info{};
    info.bmiHeader.biWidth = 3;
    info.bmiHeader.biHeight = 2;
    info.bmiHeader.biBitCount = 8;
    info.bmiHeader.biSizeImage = 0;  // height × row size = 2 × 4
    info.bmiColors[1] = RGBQUAD{30, 20, 10, 0};
    std::vector<BYTE> pixels = {0, 1, 0, 0, 1, 1, 1, 0};
    CDIBSectionLite dib;
    ASSERT_TRUE(dib.SetBitmap(&info, pixels.data(), pixels.size()));
    EXPECT_EQ(dib.GetBits(), pixels);
    // With no colour count given, an 8-bit section takes all 256 entries of its table.
    EXPECT_EQ(dib.GetColorCount(), 256);
    ASSERT_EQ(dib.GetPalette().size(), 256u);
    EXPECT_EQ(dib.GetPalette()[1], (PALETTEENTRY{10, 20, 30, 0}));  // red and blue from the right fields
    std::vector<BYTE> rgb = dib.ToTopDownRgb();
    EXPECT_EQ(std::vector<BYTE>(rgb.begin(), rgb.begin() + 3), (std::vector<BYTE>{10, 20, 30}));  // top row: 1 1 1

    // Unlike CAlphaBitmap, a refused SetBitmap empties the section instead of keeping its last
    // picture.
    EXPECT_FALSE(dib.SetBitmap(&info, pixels.data(), pixels.size() - 1));  // less than promised
    EXPECT_TRUE(dib.IsEmpty());
    EXPECT_EQ(dib.GetColorCount(), 0);
    // A missing header and missing pixels are both refused.
    EXPECT_FALSE(dib.SetBitmap(nullptr, pixels.data(), pixels.size()));
    EXPECT_FALSE(dib.SetBitmap(&info, nullptr, 0));
}

TEST(DIBSectionLite, PaletteOfShallowAndDeepImages) {
    BITMAPINFO256 info{};
    info.bmiHeader.biWidth = 1;
    info.bmiHeader.biHeight = 1;
    info.bmiHeader.biBitCount = 4;
    // All 256 table entries are filled, so a zero at index 16 shows that the copy stops at the 16
    // entries a 4-bit picture has.
    for (int i = 0; i < 256; ++i) info.bmiColors[i] = RGBQUAD{1, 1, 1, 0};
    // Four bytes are one padded row for both depths used here: 1 pixel at 4 bits and 1 pixel at 24
    // bits.
    BYTE px[4] = {};
    CDIBSectionLite dib;
    ASSERT_TRUE(dib.SetBitmap(&info, px, sizeof px));
    // A 4-bit section's own table has 16 entries; the rest of the palette is zero.
    EXPECT_EQ(dib.GetPalette()[15], (PALETTEENTRY{1, 1, 1, 0}));
    EXPECT_EQ(dib.GetPalette()[16], (PALETTEENTRY{}));
    info.bmiHeader.biBitCount = 24;
    ASSERT_TRUE(dib.SetBitmap(&info, px, sizeof px));
    // A 24-bit picture has no colour table, so its palette is the standard one.
    EXPECT_EQ(dib.GetPalette(), StandardPalette(256));
}

}  // namespace
