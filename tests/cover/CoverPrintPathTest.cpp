// Printing through wx's real print path (printer context, GTK's print operation) to
// GTK's file printer, then measuring the PDF with poppler: where known rectangles land
// and how large they are, to half a millimetre.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <wx/cmndata.h>
#include <wx/print.h>
#include <wx/gtk/print.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include <cairo.h>

#include "../common/WxTestSupport.h"
#include "CoverTestSupport.h"
#include "cover/CoverRender.h"
#include "cover/InlayraView.h"
#include "tests/common/RootScreenshot.h"
#include "tests/common/Shell.h"

using namespace cover;
using namespace covertest;

namespace {

::testing::Environment* const gEnvironment = testcommon::AddWxTestEnvironment("cover_wx_gui_tests");

// GTK's own calls, from the toolkit wx has loaded.
template <typename F>
F Gtk(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

constexpr COLORREF kBooklet = 0xC00000;  // blue
constexpr COLORREF kInlay = 0x00A000;    // green

// The box of the pixels near `colour` in a 254-dpi picture: one pixel is 0.1 mm.
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};

Box Find(const testcommon::ScreenPicture& page, COLORREF colour) {
    Box b;
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * page.width + x) * 3;
            if (std::abs(page.rgb[i] - GetRValue(colour)) > 40 || std::abs(page.rgb[i + 1] - GetGValue(colour)) > 40 ||
                std::abs(page.rgb[i + 2] - GetBValue(colour)) > 40)
                continue;
            b.left = std::min(b.left, x), b.top = std::min(b.top, y);
            b.right = std::max(b.right, x + 1), b.bottom = std::max(b.bottom, y + 1);
        }
    return b;
}

// Prints `doc` through wx's print path to GTK's file printer as `pdf` (A4 portrait)
// and waits for the file to be whole.
void PrintToPdf(CInlayraDoc& doc, const std::string& pdf) {
    wxPrintData data;
    data.SetPaperId(wxPAPER_A4);
    data.SetOrientation(wxPORTRAIT);
    // Only GTK's file printer: no print server is asked about printers.
    const auto settingsOf = Gtk<void* (*)()>("gtk_settings_get_default");
    const auto setProperty = Gtk<void (*)(void*, const char*, ...)>("g_object_set");
    ASSERT_TRUE(settingsOf && setProperty);
    setProperty(settingsOf(), "gtk-print-backends", "file", nullptr);
    // The file printer goes by its name in the user's language.
    const auto translate = Gtk<const char* (*)(const char*, const char*)>("g_dgettext");
    const auto set = Gtk<void (*)(GtkPrintSettings*, const char*, const char*)>("gtk_print_settings_set");
    ASSERT_TRUE(translate && set);
    data.SetPrinterName(wxString::FromUTF8(translate("gtk30", "Print to File")));
    data.ConvertToNative();
    GtkPrintSettings* settings = static_cast<wxGtkPrintNativeData*>(data.GetNativeData())->GetPrintConfig();
    set(settings, "output-uri", ("file://" + pdf).c_str());
    set(settings, "output-file-format", "pdf");

    // GTK prints to its file printer only from its print dialog: the user's Return
    // there, until the dialog has gone.
    std::atomic<bool> printed{false};
    std::thread user([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!printed && std::chrono::steady_clock::now() < end) {
            const std::string ids = testcommon::CommandOutput("xdotool search --onlyvisible --name '^Drucken$' 2>/dev/null");
            if (!ids.empty()) {
                const std::string id = ids.substr(0, ids.find('\n'));
                std::system(("xdotool windowfocus --sync " + id + " key Return 2>/dev/null").c_str());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    });
    const bool ok = CInlayraView::PrintDocument(doc, data, nullptr, true);
    printed = true;
    user.join();
    ASSERT_TRUE(ok) << wxPrinter::GetLastError();
    ASSERT_TRUE(testcommon::PumpUntil([&] { return fs::exists(pdf) && fs::file_size(pdf) > 0; }));
    // GTK writes the file as the job ends; it is whole once poppler can read it.
    ASSERT_TRUE(testcommon::PumpUntil(
        [&] { return std::system(("pdfinfo '" + pdf + "' >/dev/null 2>&1").c_str()) == 0; }));
}

TEST(CoverPrintPath, APrintedPdfHoldsTheCanvasesAtTheirPlacesAndSizes) {
    TempFolder folder;
    TestDoc doc;
    doc.CreateCdLayout();
    // 26.5 × 22.5 mm at (2.9, 3.4) mm on the booklet, at the sheet's corner by default;
    // the whole inlay, 151 × 118 mm, printed 25 mm from the left and 150 mm down.
    doc.FindCanvas(CANVAS_BOOKLET_FRONT)
        ->m_objects.push_back(std::make_unique<CRectangleObj>(CoverRect{290, -340, 2940, -2590}, kNoColour, kBooklet));
    doc.FindCanvas(CANVAS_INLAY)
        ->m_objects.push_back(std::make_unique<CRectangleObj>(CoverRect{0, 0, 15100, -11800}, kNoColour, kInlay));

    const std::string pdf = folder / "druck.pdf";
    ASSERT_NO_FATAL_FAILURE(PrintToPdf(doc, pdf));
    const std::string raster = folder / "seite";
    const std::string command = "pdftoppm -r 254 -singlefile '" + pdf + "' '" + raster + "' 2>/dev/null";
    ASSERT_TRUE(testcommon::PumpUntil([&] { return std::system(command.c_str()) == 0; }));
    const testcommon::ScreenPicture page = testcommon::ReadPpm(raster + ".ppm");
    ASSERT_NEAR(page.width, 2100, 1);
    ASSERT_NEAR(page.height, 2970, 1);

    const struct {
        const char* what;
        COLORREF colour;
        int left, top, right, bottom;  // 0.1 mm on the sheet
    } expected[] = {{"booklet rectangle", kBooklet, 29, 34, 294, 259}, {"inlay", kInlay, 250, 1500, 1760, 2680}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.what);
        const Box b = Find(page, e.colour);
        EXPECT_NEAR(b.left, e.left, 5);
        EXPECT_NEAR(b.top, e.top, 5);
        EXPECT_NEAR(b.right, e.right, 5);
        EXPECT_NEAR(b.bottom, e.bottom, 5);
    }
}

// A picture of 6000 × 4000 banded over 254 × 169 mm of the booklet: 600 pixels an inch
// in the file, 300 where GTK's file printer prints. It was printed from the screen's
// copy of 2048 pixels, 205 an inch, sized for points rather than printer pixels.
TEST(CoverPrintPath, APrintedPictureCarriesThePrintersResolution) {
    TempFolder folder;
    const std::string picture = folder / "kamera.png";
    {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 6000, 4000);
        cairo_t* cr = cairo_create(s);
        cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 6000, 4000);
        cairo_pattern_add_color_stop_rgb(g, 0, 0.9, 0.2, 0.1);
        cairo_pattern_add_color_stop_rgb(g, 1, 0.1, 0.3, 0.8);
        cairo_set_source(cr, g);
        cairo_paint(cr);
        cairo_pattern_destroy(g);
        cairo_destroy(cr);
        ASSERT_EQ(cairo_surface_write_to_png(s, picture.c_str()), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(s);
    }
    InstallImageDecoder();
    TestDoc doc;
    doc.CreateCdLayout();
    doc.FindCanvas(CANVAS_BOOKLET_FRONT)->m_objects.push_back(std::make_unique<CImageObj>(picture, CoverRect{0, 0, 25400, -16900}));
    const std::string pdf = folder / "bild.pdf";
    ASSERT_NO_FATAL_FAILURE(PrintToPdf(doc, pdf));

    // "page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio"
    const std::string list = testcommon::CommandOutput("pdfimages -list '" + pdf + "'");
    std::istringstream lines(list);
    std::string line;
    int images = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        int page = 0, num = 0, width = 0, height = 0, comp = 0, bpc = 0, object = 0, id = 0, xppi = 0, yppi = 0;
        std::string type, color, enc, interp;
        if (!(fields >> page >> num >> type >> width >> height >> color >> comp >> bpc >> enc >> interp >> object >> id >> xppi >> yppi) ||
            type != "image")
            continue;
        ++images;
        EXPECT_GE(xppi, 299) << line;
        EXPECT_GE(yppi, 299) << line;
    }
    EXPECT_EQ(images, 1) << list;
}

}  // namespace
