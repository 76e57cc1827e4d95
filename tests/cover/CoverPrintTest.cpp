// Drawing and printing: the page as PNG and as PDF (rasterised by pdftoppm), both at
// 254 dpi so one pixel is 0.1 mm, checked by one table of pixel probes.
#include <gtest/gtest.h>

#include <cairo.h>

#include <wx/cmndata.h>
#include <wx/image.h>
#include <wx/init.h>

#include <cstdlib>
#include <filesystem>

#include "../common/HeadlessUiTest.h"
#include "CoverTestSupport.h"
#include "cover/CoverRender.h"
#include "cover/CoverResources.h"
#include "tests/common/RootScreenshot.h"

using namespace cover;
using namespace covertest;

namespace {

// The fonts are pinned before anything asks fontconfig.
const bool kFontsPinned = [] {
    // Overwrites any FONTCONFIG_FILE already in the environment, so text in every test is measured
    // with the test's own font configuration; as a namespace-scope initializer it runs before
    // main, and the fixtures' ASSERT_TRUE(kFontsPinned) keeps the variable in use.
    setenv("FONTCONFIG_FILE", SONAVELLE_SOURCE_DIR "/tests/cover/fonts.conf", 1);
    return true;
}();

constexpr COLORREF kInk = 0x204080;    // booklet front
constexpr COLORREF kInlay = 0x00C000;  // inlay

// One rendered page, row-major, width × height words of 0x00RRGGBB; LoadPpm, LoadPng and
// RenderPageImage all fill it in this layout, so one probe table checks each of them.
struct Page {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    // Index y * width + x; at() throws only once that index passes the vector's end.
    COLORREF At(int x, int y) const {
        std::uint32_t p = pixels.at(static_cast<std::size_t>(y) * width + x);
        // RGB turns the packed word into a COLORREF, so it compares with kInk, kInlay and the
        // probe colours through GetRValue and its siblings.
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
};

// pdftoppm's plain output: "P6 width height 255" and RGB bytes.
Page LoadPpm(const std::string& path) {
    const testcommon::ScreenPicture picture = testcommon::ReadPpm(path);
    Page page{picture.width, picture.height, {}};
    const std::vector<unsigned char>& rgb = picture.rgb;
    // Three bytes per pixel, so a 2100 × 2970 raster gives 6 237 000 words.
    page.pixels.resize(rgb.size() / 3);
    for (std::size_t i = 0; i < page.pixels.size(); ++i)
        page.pixels[i] = (rgb[i * 3] << 16) | (rgb[i * 3 + 1] << 8) | rgb[i * 3 + 2];
    return page;
}

Page LoadPng(const std::string& path) {
    Page page;
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    // On an unreadable file cairo hands back a surface in an error state; the page then stays 0 ×
    // 0 and the callers' size or pixel checks fail.
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        page.width = cairo_image_surface_get_width(s);
        page.height = cairo_image_surface_get_height(s);
        int stride = cairo_image_surface_get_stride(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        for (int y = 0; y < page.height; ++y)
            for (int x = 0; x < page.width; ++x)
                page.pixels.push_back(*reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4) & 0xFFFFFF);
    }
    // Also run for an error surface, which cairo accepts.
    cairo_surface_destroy(s);
    return page;
}

// Every channel within `tolerance`; for example 0x204080 against a rasterised 0x1A4688 passes at
// 24, since each channel differs by 8 or less.
bool Near(COLORREF a, COLORREF b, int tolerance = 24) {
    return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance && std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
           std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}
// Much tighter than the default, so faint antialiasing just outside a shape still counts as ink.
bool White(COLORREF c) { return Near(c, 0xFFFFFF, 8); }
// Each channel under 160, so grey edge pixels of text count as well as solid black.
bool Dark(COLORREF c) { return GetRValue(c) < 160 && GetGValue(c) < 160 && GetBValue(c) < 160; }
bool Red(COLORREF c) { return GetRValue(c) > 180 && GetGValue(c) < 110 && GetBValue(c) < 110; }

// What a region of the page must show.
struct Probe {
    // The All kinds fail on their first wrong pixel; the Some kinds only need one match in the
    // region. Check depends on SomeInk being the first of the Some kinds.
    enum Kind { AllColour, AllWhite, SomeInk, SomeDark, SomeRed };
    const char* what;
    int x0, y0, x1, y1;  // pixels, end exclusive
    Kind kind;
    // Read only by AllColour.
    COLORREF colour = 0;
};

// Returns an empty string when the region passes, otherwise the reason, e.g. "pixel 12,40 off
// colour" for the first pixel an AllColour probe rejects.
std::string Check(const Page& page, const Probe& probe) {
    bool any = false;
    for (int y = probe.y0; y < probe.y1; ++y)
        for (int x = probe.x0; x < probe.x1; ++x) {
            COLORREF c = page.At(x, y);
            switch (probe.kind) {
            case Probe::AllColour:
                if (!Near(c, probe.colour)) return "pixel " + std::to_string(x) + "," + std::to_string(y) + " off colour";
                break;
            case Probe::AllWhite:
                if (!White(c)) return "pixel " + std::to_string(x) + "," + std::to_string(y) + " inked";
                break;
            case Probe::SomeInk: any |= !White(c); break;
            case Probe::SomeDark: any |= Dark(c); break;
            case Probe::SomeRed: any |= Red(c); break;
            }
        }
    // This comparison relies on the enum order: every kind from SomeInk on needs at least one
    // match.
    if (probe.kind >= Probe::SomeInk && !any) return "nothing found";
    return {};
}

struct PageCase {
    const char* name;
    // Changes the document and the paper settings before the page is rendered; the probes are then
    // checked against that page.
    std::function<void(TestDoc&, PaperSettings&)> setUp;
    std::vector<Probe> probes;
};

void FillCanvas(TestDoc& doc, int kind, COLORREF colour) {
    CCanvas* c = doc.FindCanvas(kind);
    // Canvas y runs negative downward, so {0, 0, w, -h} covers the whole canvas; kNoColour goes in
    // the first colour slot and `colour` in the second.
    c->m_objects.push_back(std::make_unique<CRectangleObj>(CoverRect{0, 0, c->m_nWidth, -c->m_nHeight}, kNoColour, colour));
}

// The reference points at the object the booklet back now owns; it stays valid only while that
// canvas keeps it.
CTextObj& AddText(TestDoc& doc, CoverRect rect, const std::string& text, int points, int angle, int align = 0) {
    auto t = std::make_unique<CTextObj>(rect);
    t->m_strText = text;
    t->m_logFont.lfHeight = points;
    // Angles are in tenths of a degree, as LOGFONT counts them, so 900 is a quarter turn;
    // escapement and orientation are kept equal.
    t->m_logFont.lfEscapement = t->m_logFont.lfOrientation = angle;
    t->m_nAlign = align;
    // Taken before the move, since `t` is empty afterwards.
    CTextObj& raw = *t;
    doc.FindCanvas(CANVAS_BOOKLET_BACK)->m_objects.push_back(std::move(t));
    return raw;
}

void OnlyBookletBack(PaperSettings& s) {
    // Starts from PaperSettings{} so that only the booklet back's flag is set.
    s = PaperSettings{};
    s.bPrint[CANVAS_BOOKLET_BACK] = 1;
}

// Texts of 36 pt have a cell of 127 px; their rectangle is x 100–600, y 100–400 px.
const std::vector<PageCase>& PageCases() {
    // Built once and shared by the PNG and PDF tests. Canvas units are 0.01 mm, so {1000, -1000,
    // 6000, -4000} is x 100–600 px and y 100–400 px at 254 dpi; 36 pt is 12.7 mm, which gives the
    // 127 px cell.
    static const std::vector<PageCase> cases = {
        {"defaults: booklet front at the corner, inlay at 25 mm / 150 mm",
         [](TestDoc& d, PaperSettings&) {
             // The disc and booklet back are filled too, so the white probes show that the default
             // flags leave them unprinted.
             FillCanvas(d, CANVAS_BOOKLET_FRONT, kInk);
             FillCanvas(d, CANVAS_INLAY, kInlay);
             FillCanvas(d, CANVAS_DISC, 0);
             FillCanvas(d, CANVAS_BOOKLET_BACK, 0);
         },
         {{"front", 2, 2, 1208, 1208, Probe::AllColour, kInk},
          {"right of the front", 1212, 0, 1240, 1400, Probe::AllWhite},
          {"inlay", 252, 1502, 1758, 2678, Probe::AllColour, kInlay},
          {"left of the inlay", 200, 1500, 248, 2680, Probe::AllWhite},
          {"below the inlay", 0, 2682, 2100, 2970, Probe::AllWhite},
          {"where the disc would be", 1212, 1212, 1420, 1420, Probe::AllWhite}}},
        {"all flags off: a white page",
         [](TestDoc& d, PaperSettings& s) {
             FillCanvas(d, CANVAS_BOOKLET_FRONT, kInk);
             FillCanvas(d, CANVAS_INLAY, kInlay);
             // Every print flag off, while the canvases still hold their rectangles.
             s = PaperSettings{};
         },
         {{"page", 0, 0, 2100, 2970, Probe::AllWhite}}},
        {"a flag for a missing canvas prints nothing",
         [](TestDoc& d, PaperSettings& s) {
             FillCanvas(d, CANVAS_INLAY, kInlay);
             auto& list = d.Content().canvases;
             // Index 3 holds the booklet back in the layout CreateCdLayout builds; the flag set
             // below then names a canvas that no longer exists.
             list.erase(list.begin() + 3);  // the booklet back
             s = PaperSettings{};
             s.bPrint[CANVAS_BOOKLET_BACK] = 1;
         },
         {{"page", 0, 0, 2100, 2970, Probe::AllWhite}}},
        {"the disc is a ring",
         [](TestDoc& d, PaperSettings& s) {
             // The probes put the disc's centre at 585, 585 px: the hole is white for 70 px around
             // it, the ring is black, and the square corners outside the circle stay white.
             FillCanvas(d, CANVAS_DISC, 0);
             s = PaperSettings{};
             s.bPrint[CANVAS_DISC] = 1;
         },
         {{"hole", 585 - 70, 585 - 70, 585 + 70, 585 + 70, Probe::AllWhite},
          {"ring left of the hole", 120, 570, 460, 600, Probe::AllColour, 0},
          {"ring above the hole", 570, 10, 600, 460, Probe::AllColour, 0},
          {"outside the circle", 0, 0, 150, 150, Probe::AllWhite},
          {"outside the circle, far corner", 1030, 1030, 1170, 1170, Probe::AllWhite}}},
        {"two lines at 0",
         [](TestDoc& d, PaperSettings& s) {
             // The probes put the second MMMM right after the first, 227–354 px, so the blank
             // lines between them take no height.
             AddText(d, {1000, -1000, 6000, -4000}, "MMMM\n\n\nMMMM", 36, 0);
             OnlyBookletBack(s);
         },
         {{"first line", 100, 100, 600, 227, Probe::SomeDark},
          {"second line right under it", 100, 227, 600, 354, Probe::SomeDark},
          {"below the lines", 100, 358, 600, 400, Probe::AllWhite},
          {"above and left", 0, 0, 1210, 98, Probe::AllWhite},
          {"left", 0, 0, 98, 1210, Probe::AllWhite}}},
        {"two lines at 900: the first at the right edge",
         [](TestDoc& d, PaperSettings& s) {
             // At 900 the lines stand as columns: the first takes the right 127 px, 473–600, and
             // the second 346–473.
             AddText(d, {1000, -1000, 6000, -4000}, "MMMM\nMMMM", 36, 900);
             OnlyBookletBack(s);
         },
         {{"first line", 473, 100, 600, 400, Probe::SomeDark},
          {"second line", 346, 100, 473, 400, Probe::SomeDark},
          {"nothing further left", 100, 100, 342, 400, Probe::AllWhite},
          {"nothing outside the rectangle", 602, 0, 1210, 1210, Probe::AllWhite},
          {"nothing below", 0, 402, 1210, 1210, Probe::AllWhite}}},
        {"two lines at 1800: the first at the bottom edge",
         [](TestDoc& d, PaperSettings& s) {
             // Turned half round: the first line lies at the bottom, 273–400, and the second above
             // it, 146–273.
             AddText(d, {1000, -1000, 6000, -4000}, "MMMM\nMMMM", 36, 1800);
             OnlyBookletBack(s);
         },
         {{"first line", 100, 273, 600, 400, Probe::SomeDark},
          {"second line", 100, 146, 600, 273, Probe::SomeDark},
          {"nothing higher", 100, 100, 600, 142, Probe::AllWhite},
          {"read from the right edge", 100, 100, 228, 400, Probe::AllWhite}}},
        {"two lines at 2700: the first at the left edge",
         [](TestDoc& d, PaperSettings& s) {
             // At 2700 the first line takes the left column, 100–227, and the second follows at
             // 227–354.
             AddText(d, {1000, -1000, 6000, -4000}, "MMMM\nMMMM", 36, 2700);
             OnlyBookletBack(s);
         },
         {{"first line", 100, 100, 227, 400, Probe::SomeDark},
          {"second line", 227, 100, 354, 400, Probe::SomeDark},
          {"nothing further right", 358, 100, 600, 400, Probe::AllWhite}}},
        {"a centred over-long line is cut on both sides",
         [](TestDoc& d, PaperSettings& s) {
             // A 10 × 10 mm box at x 100–200, y 500–600 px, align 1: ink must reach both edges
             // while the white probes just outside require the line to be clipped to the box.
             AddText(d, {1000, -5000, 2000, -6000}, "MMMMMMMMMMMM", 24, 0, 1);
             OnlyBookletBack(s);
         },
         {{"at the left edge", 100, 500, 104, 600, Probe::SomeDark},
          {"at the right edge", 196, 500, 200, 600, Probe::SomeDark},
          {"left of the rectangle", 40, 480, 99, 620, Probe::AllWhite},
          {"right of the rectangle", 201, 480, 260, 620, Probe::AllWhite}}},
        {"a missing image shows its placeholder",
         [](TestDoc& d, PaperSettings& s) {
             // No file exists at this path; the probes expect a black outline on 100–800 × 700–900
             // px, white inside and red text.
             d.FindCanvas(CANVAS_BOOKLET_BACK)
                 ->m_objects.push_back(std::make_unique<CImageObj>("/nirgends/bild.png", CoverRect{1000, -7000, 8000, -9000}));
             OnlyBookletBack(s);
         },
         {{"black outline, left", 100, 705, 101, 895, Probe::AllColour, 0},
          {"black outline, top", 105, 700, 795, 701, Probe::AllColour, 0},
          {"white inside", 102, 702, 798, 720, Probe::AllWhite},
          {"red text", 110, 720, 790, 880, Probe::SomeRed},
          {"nothing outside", 0, 902, 1210, 1210, Probe::AllWhite}}},
    };
    return cases;
}

class CoverPrint : public HeadlessUiTest {
protected:
    void SetUp() override {
        HeadlessUiTest::SetUp();
        ASSERT_TRUE(kFontsPinned);
    }
    TempFolder folder;

    void RunCases(const std::function<Page(TestDoc&, const PaperSettings&)>& render) {
        for (const auto& c : PageCases()) {
            SCOPED_TRACE(c.name);
            TestDoc doc;
            doc.CreateCdLayout();
            // A4 and orientation 1 come before setUp; cases that replace the settings with
            // PaperSettings{} lose the paper size, so A4 is set again afterwards to keep every
            // page 2100 × 2970 px.
            PaperSettings settings = DefaultPaperSettings();
            settings.nPaperSize = kPaperA4;
            settings.nOrientation = 1;
            c.setUp(doc, settings);
            settings.nPaperSize = kPaperA4;
            Page page = render(doc, settings);
            // 210 × 297 mm at 254 dpi.
            ASSERT_EQ(page.width, 2100);
            ASSERT_EQ(page.height, 2970);
            for (const auto& probe : c.probes) EXPECT_EQ(Check(page, probe), "") << probe.what;
        }
    }
};

TEST_F(CoverPrint, ThePngPageShowsWhatIsPrinted) {
    RunCases([&](TestDoc& doc, const PaperSettings& s) {
        // The rendered image goes straight into a Page, without passing through a file.
        PageImage image = RenderPageImage(doc, s, 254.0);
        return Page{image.width, image.height, std::move(image.rgb)};
    });
    // The file holds the same pixels.
    TestDoc doc;
    doc.CreateCdLayout();
    FillCanvas(doc, CANVAS_INLAY, kInlay);
    PaperSettings s = DefaultPaperSettings();
    // At 50 dpi the PNG is small; its pixels, alpha masked off by LoadPng, must equal those of the
    // image rendered at the same dpi.
    ASSERT_TRUE(RenderPagePng(doc, s, 50.0, folder / "page.png"));
    EXPECT_EQ(LoadPng(folder / "page.png").pixels, RenderPageImage(doc, s, 50.0).rgb);
}

TEST_F(CoverPrint, ThePdfPageShowsTheSame) {
    RunCases([&](TestDoc& doc, const PaperSettings& s) {
        std::string pdf = folder / "page.pdf";
        EXPECT_TRUE(RenderPagePdf(doc, s, pdf));
        // -W and -H crop the raster to the A4 size at 254 dpi, and -singlefile writes raster.ppm
        // without a page number.
        std::string command = "pdftoppm -r 254 -W 2100 -H 2970 -singlefile '" + pdf + "' '" + (folder / "raster") + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return LoadPpm(folder / "raster.ppm");
    });
}

// The 2 × 1 picture covers 400 × 200 px; scaling blends the two pixels in the middle, so the red
// and blue probes keep clear of the centre.
TEST_F(CoverPrint, ImagesDecodeAndFillTheirRectangle) {
    // A 2 × 1 picture, red then blue, stretched over 40 × 20 mm.
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 2, 1);
    auto* px = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(picture));
    px[0] = 0xFF0000;
    px[1] = 0x0000FF;
    // Required after writing cairo's pixel data directly, before the surface is used again.
    cairo_surface_mark_dirty(picture);
    ASSERT_EQ(cairo_surface_write_to_png(picture, (folder / "bild.png").c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(picture);
    // A file named .png that holds text, so decoding it must give no image.
    WriteText(folder / "kein-bild.png", "kein Bild");

    InstallImageDecoder();
    TestDoc doc;
    doc.CreateCdLayout();
    auto image = std::make_unique<CImageObj>(folder / "bild.png", CoverRect{0, 0, 4000, -2000});
    EXPECT_EQ(image->ImageWidth(), 2);
    doc.FindCanvas(CANVAS_BOOKLET_FRONT)->m_objects.push_back(std::move(image));
    EXPECT_FALSE(CImageObj(folder / "kein-bild.png", CoverRect{}).HasImage());
    // A name that is no UTF-8 (Latin-1 on the disk) is opened by its bytes.
    const std::string latin1 = folder / "K\xE4se.png";
    std::filesystem::copy_file(folder / "bild.png", latin1);
    EXPECT_EQ(CImageObj(latin1, CoverRect{}).ImageWidth(), 2);
    // The image decodes above are done, so no decoder stays installed for the render below.
    SetImageDecoder(nullptr);

    // Every flag off except the booklet front's, so only the picture is drawn.
    PaperSettings s{};
    s.nPaperSize = kPaperA4;
    s.bPrint[CANVAS_BOOKLET_FRONT] = 1;
    PageImage page = RenderPageImage(doc, s, 254.0);
    Page p{page.width, page.height, std::move(page.rgb)};
    EXPECT_EQ(Check(p, {"left half red", 10, 10, 90, 190, Probe::AllColour, RGB(255, 0, 0)}), "");
    EXPECT_EQ(Check(p, {"right half blue", 310, 10, 390, 190, Probe::AllColour, RGB(0, 0, 255)}), "");
    EXPECT_EQ(Check(p, {"nothing beyond", 402, 0, 500, 300, Probe::AllWhite}), "");
}

// A JPEG wanted much smaller than the file is scaled as libjpeg decodes it: the size
// asked for, the file's size recorded, the colours where they were; a stop asked for
// while it decodes ends it without a picture.
TEST_F(CoverPrint, JpegsDecodeAtTheSizeAskedForWithTheirColours) {
    InstallImageDecoder();
    const std::string path = folder / "kamera.jpg";
    {
        // 1600 x 1200 in four quarters: red, green / blue, white.
        wxImage picture(1600, 1200, false);
        unsigned char* rgb = picture.GetData();
        for (int y = 0; y < 1200; ++y)
            for (int x = 0; x < 1600; ++x, rgb += 3) {
                const COLORREF c = y < 600 ? (x < 800 ? RGB(255, 0, 0) : RGB(0, 255, 0)) : (x < 800 ? RGB(0, 0, 255) : RGB(255, 255, 255));
                rgb[0] = GetRValue(c), rgb[1] = GetGValue(c), rgb[2] = GetBValue(c);
            }
        ASSERT_TRUE(picture.SaveFile(wxString::FromUTF8(path.c_str()), wxBITMAP_TYPE_JPEG));
    }
    const struct {
        int maxSide, width, height;
    } cases[] = {{0, 1600, 1200}, {1000, 1000, 750}, {700, 700, 525}, {150, 150, 113}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxSide);
        const auto image = CImageObj::ImageForPrint(path, nullptr, c.maxSide);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->height, c.height);
        EXPECT_EQ(image->fileWidth, 1600);
        EXPECT_EQ(image->fileHeight, 1200);
        auto at = [&](int x, int y) {
            const std::uint32_t p = image->argb[std::size_t(y) * image->width + x];
            return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
        };
        const int w = image->width, h = image->height;
        // The middle of each quadrant, well away from JPEG's blur at the colour borders; tolerance
        // 40 allows for its loss.
        EXPECT_TRUE(Near(at(w / 4, h / 4), RGB(255, 0, 0), 40));
        EXPECT_TRUE(Near(at(3 * w / 4, h / 4), RGB(0, 255, 0), 40));
        EXPECT_TRUE(Near(at(w / 4, 3 * h / 4), RGB(0, 0, 255), 40));
        EXPECT_TRUE(Near(at(3 * w / 4, 3 * h / 4), RGB(255, 255, 255), 40));
        // The top byte of an argb word is alpha, and 0xFF means fully opaque.
        EXPECT_EQ(image->argb[0] >> 24, 0xFFu) << "opaque";
    }
    int asked = 0;
    // The watch is asked during the decode and returns true while it should go on; the third call
    // returns false, so the decode must stop there.
    ImageDecodeWatch stop([&](double) { return ++asked < 3; });
    EXPECT_FALSE(CImageObj::ImageForPrint(path, nullptr, 300)) << "the decode went on";
    EXPECT_GE(asked, 3);
    SetImageDecoder(nullptr);
}

TEST(CoverPaper, ThePrinterFieldsGoToWxPrintDataAndBack) {
    // wx's paper database needs wx initialised; without it the paper ids cannot be looked up.
    wxInitializer wx;  // the paper database
    ASSERT_TRUE(wx.IsOk());
    struct Case {
        const char* name;
        std::int16_t orientation, size, width, length;
        wxPaperSize wxId;
        std::int16_t backSize, backWidth, backLength;
    } cases[] = {
        {"A4 portrait", 1, 9, 0, 0, wxPAPER_A4, 9, 2100, 2970},
        {"Letter landscape", 2, 1, 0, 0, wxPAPER_LETTER, 1, 2159, 2794},
        {"Legal", 1, 5, 0, 0, wxPAPER_LEGAL, 5, 2159, 3556},
        {"own size", 1, 0, 1500, 2000, wxPAPER_NONE, 0, 1500, 2000},
        {"other code as own size", 2, 11, 1480, 2100, wxPAPER_NONE, 0, 1480, 2100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PaperSettings in = DefaultPaperSettings();
        in.nOrientation = c.orientation;
        in.nPaperSize = c.size;
        in.nPaperWidth = c.width;
        in.nPaperLength = c.length;
        wxPrintData data;
        PaperToPrintData(in, data);
        EXPECT_EQ(data.GetPaperId(), c.wxId);
        // Orientation 2 is landscape; any other value sent gives portrait.
        EXPECT_EQ(data.GetOrientation(), c.orientation == 2 ? wxLANDSCAPE : wxPORTRAIT);
        PaperSettings out = DefaultPaperSettings();
        PaperFromPrintData(data, out);
        EXPECT_EQ(out.nOrientation, c.orientation);
        EXPECT_EQ(out.nPaperSize, c.backSize);
        EXPECT_EQ(out.nPaperWidth, c.backWidth);
        EXPECT_EQ(out.nPaperLength, c.backLength);
        // `out` starts from DefaultPaperSettings, so this checks that PaperFromPrintData leaves
        // the position fields as they were.
        EXPECT_EQ(out.nPosY[2], 1500) << "only the printer fields change";
    }
}

// Text measured on a small surface of its own, with the fonts pinned.
class CoverText : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(kFontsPinned); }
    void TearDown() override {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    // A 10 × 10 surface is enough for measuring; the members are created when the test object is
    // built, before SetUp runs.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 10, 10);
    cairo_t* cr = cairo_create(surface);
};

TEST_F(CoverText, TheCellHeightIsTheSizeAndWidthsScaleWithTheZoom) {
    {
        CoverPainter p(cr, 0.1);
        CoverPainter::Font font;
        font.cellHeight = 1270;
        // With a cell height of 1270 the painter must report exactly 1270 as the text's height.
        auto one = p.Measure(font, "Sonavelle");
        font.cellHeight = 2540;
        auto two = p.Measure(font, "Sonavelle");
        EXPECT_EQ(one.cy, 1270);
        // Doubling the cell must double the width within 1 %.
        EXPECT_NEAR(two.cx, 2 * one.cx, one.cx / 100);
        // Nine letters of "Sonavelle" must measure wider than two cells.
        EXPECT_GT(one.cx, 1270 * 2);
    }
}

// The missing-image placeholder names the missing file in full where it fits, and
// otherwise gives up the middle of the path, never the words before it.
TEST_F(CoverText, AMissingImageKeepsItsWordsAndShortensOnlyThePath) {
    {
        CoverPainter p(cr, 0.1);
        CoverPainter::Font font;
        font.cellHeight = 352;
        const std::string prefix = "Quellbilddatei fehlt: ", path = "/home/nutzer/Bilder/Urlaub/Strand/bild.png";
        const int full = p.Measure(font, prefix + path).cx, words = p.Measure(font, prefix).cx;
        EXPECT_EQ(p.FitPath(font, prefix, path, full), prefix + path);
        // Widths from one short of the full text down to half the prefix; each result must keep
        // the whole prefix and hold an ellipsis.
        for (int width : {full - 1, (full + words) / 2, words + 1, words / 2}) {
            SCOPED_TRACE(width);
            const std::string shown = p.FitPath(font, prefix, path, width);
            EXPECT_EQ(shown.rfind(prefix, 0), 0u) << shown;
            EXPECT_NE(shown.find("\u2026"), std::string::npos) << shown;
            // Only widths that leave room for the prefix and an ellipsis are held to fitting;
            // narrower ones may overflow, since the prefix is never cut.
            if (width > words + p.Measure(font, "\u2026").cx) EXPECT_LE(p.Measure(font, shown).cx, width) << shown;
        }
        // Midway between the prefix's width and the full width, the path keeps its start "/home/"
        // and its file name, and loses only its middle.
        const std::string half = p.FitPath(font, prefix, path, (full + words) / 2);
        EXPECT_EQ(half.substr(prefix.size(), 6), "/home/");
        EXPECT_EQ(half.substr(half.size() - 8), "bild.png");
    }
}

}  // namespace
