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
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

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

// The visible windows of this process but the print dialog: the print's progress window.
std::string ProgressWindow() {
    const std::string ids =
        testcommon::CommandOutput("xdotool search --onlyvisible --pid " + std::to_string(getpid()) + " 2>/dev/null");
    std::istringstream lines(ids);
    for (std::string id; std::getline(lines, id);)
        if (!id.empty() && testcommon::CommandOutput("xdotool getwindowname " + id + " 2>/dev/null") != "Drucken\n") return id;
    return {};
}

// Prints `doc` through wx's print path to GTK's file printer as `pdf` (A4 portrait), as
// the user does in GTK's print dialog; once `cancelNow` holds, the user presses Abbrechen
// (Escape) in the progress window as long as it is there. What the print returned.
bool PrintThroughDialog(CInlayraDoc& doc, const std::string& pdf, const std::atomic<bool>* cancelNow = nullptr) {
    wxPrintData data;
    data.SetPaperId(wxPAPER_A4);
    data.SetOrientation(wxPORTRAIT);
    // Only GTK's file printer: no print server is asked about printers.
    const auto settingsOf = Gtk<void* (*)()>("gtk_settings_get_default");
    const auto setProperty = Gtk<void (*)(void*, const char*, ...)>("g_object_set");
    EXPECT_TRUE(settingsOf && setProperty);
    if (!settingsOf || !setProperty) return false;
    setProperty(settingsOf(), "gtk-print-backends", "file", nullptr);
    // The file printer goes by its name in the user's language.
    const auto translate = Gtk<const char* (*)(const char*, const char*)>("g_dgettext");
    const auto set = Gtk<void (*)(GtkPrintSettings*, const char*, const char*)>("gtk_print_settings_set");
    EXPECT_TRUE(translate && set);
    if (!translate || !set) return false;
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
            std::string id = ids.substr(0, ids.find('\n'));
            if (!id.empty()) {
                std::system(("xdotool windowfocus --sync " + id + " key Return 2>/dev/null").c_str());
            } else if (cancelNow && *cancelNow && !(id = ProgressWindow()).empty()) {
                std::system(("xdotool windowfocus --sync " + id + " key Escape 2>/dev/null").c_str());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    });
    const bool ok = CInlayraView::PrintDocument(doc, data, nullptr, true);
    printed = true;
    user.join();
    return ok;
}

// The same, and waits for the file to be whole.
void PrintToPdf(CInlayraDoc& doc, const std::string& pdf) {
    ASSERT_TRUE(PrintThroughDialog(doc, pdf)) << wxPrinter::GetLastError();
    ASSERT_TRUE(testcommon::PumpUntil([&] { return fs::exists(pdf) && fs::file_size(pdf) > 0; }));
    // GTK writes the file as the job ends; it is whole once poppler can read it.
    ASSERT_TRUE(testcommon::PumpUntil(
        [&] { return std::system(("pdfinfo '" + pdf + "' >/dev/null 2>&1").c_str()) == 0; }));
}

// A picture of smooth colour written as a PNG.
void WritePicture(const std::string& path, int width, int height) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(s);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, width, height);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.9, 0.2, 0.1);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.1, 0.3, 0.8);
    cairo_set_source(cr, g);
    cairo_paint(cr);
    cairo_pattern_destroy(g);
    cairo_destroy(cr);
    ASSERT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
}

// "page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio"
struct PdfImage {
    int width = 0, height = 0, xppi = 0, yppi = 0;
};
std::vector<PdfImage> ImagesOf(const std::string& pdf) {
    std::istringstream lines(testcommon::CommandOutput("pdfimages -list '" + pdf + "'"));
    std::vector<PdfImage> out;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        int page = 0, num = 0, comp = 0, bpc = 0, object = 0, id = 0;
        PdfImage i;
        std::string type, color, enc, interp;
        if ((fields >> page >> num >> type >> i.width >> i.height >> color >> comp >> bpc >> enc >> interp >> object >> id >> i.xppi >>
             i.yppi) &&
            type == "image")
            out.push_back(i);
    }
    return out;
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

// A picture printed carries the printer's pixels over its printed size (300 an inch where
// GTK's file printer prints), decoded from its file, the same whether the screen holds a
// copy of it or it is still on its way there. A picture of 6000 × 4000 banded over
// 254 × 169 mm was printed from the screen's copy of 2048 pixels, 205 an inch; one of
// 3000 × 2000 over 40 × 30 mm took that copy, 1 300 an inch, where the screen had it and
// 300 where not.
TEST(CoverPrintPath, APrintedPictureCarriesThePrintersResolution) {
    TempFolder folder;
    const std::string picture = folder / "kamera.png", smaller = folder / "klein.png";
    ASSERT_NO_FATAL_FAILURE(WritePicture(picture, 6000, 4000));
    ASSERT_NO_FATAL_FAILURE(WritePicture(smaller, 3000, 2000));
    InstallImageDecoder();
    // pdfimages gives the pixels an inch as placed on the page. Cairo may add a row or
    // column of padding at the picture's edges, so the sizes are compared, not counted.
    const struct {
        const char* name;
        const std::string& picture;
        CoverRect rect;
        bool onItsWay;  // not on the screen yet: the print decodes it alone
    } cases[] = {
        {"6000 x 4000 over 254 x 169 mm, on the screen", picture, {0, 0, 25400, -16900}, false},
        {"3000 x 2000 over 40 x 30 mm, on the screen", smaller, {0, 0, 4000, -3000}, false},
        {"3000 x 2000 over 40 x 30 mm, still on its way to the screen", smaller, {0, 0, 4000, -3000}, true},
    };
    std::vector<PdfImage> printed;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestDoc doc;
        doc.CreateCdLayout();
        auto image = std::make_unique<CImageObj>();
        image->m_rect = c.rect;
        if (c.onItsWay)
            image->m_strPath = c.picture, image->m_bPending = true;
        else
            image->SetPath(c.picture);
        ASSERT_EQ(image->HasImage(), !c.onItsWay);
        doc.FindCanvas(CANVAS_BOOKLET_FRONT)->m_objects.push_back(std::move(image));
        const std::string pdf = folder / "bild.pdf";
        fs::remove(pdf);
        ASSERT_NO_FATAL_FAILURE(PrintToPdf(doc, pdf));
        const std::vector<PdfImage> images = ImagesOf(pdf);
        ASSERT_EQ(images.size(), 1u);
        // The printer's 300 an inch on the picture's more enlarged side, a little more
        // on the other where the proportions differ (3:2 in 4:3).
        EXPECT_GE(images[0].xppi, 299);
        EXPECT_GE(images[0].yppi, 299);
        EXPECT_LE(std::max(images[0].xppi, images[0].yppi), 350);
        printed.push_back(images[0]);
    }
    ASSERT_EQ(printed.size(), 3u);
    EXPECT_EQ(printed[1].width, printed[2].width) << "the screen's copy changed what was printed";
    EXPECT_EQ(printed[1].height, printed[2].height);
}

// Abbrechen in the progress window stops the print in each of its steps, and a stopped
// print leaves nothing under the name chosen: GTK's file printer wrote an empty page when
// the pictures' reading was cancelled, and the whole page when the click came as it was
// written. The step is held until the print has seen the click.
TEST(CoverPrintPath, AbbrechenStopsThePrintInEachStepAndLeavesNoFile) {
    TempFolder folder;
    const std::string picture = folder / "kamera.png";
    // Larger than the screen's copy, and printed at its own size: read from the file.
    ASSERT_NO_FATAL_FAILURE(WritePicture(picture, 3000, 2000));
    // Holds the calling step until the print is cancelled; false when that never came.
    auto holdUntil = [](const std::function<bool()>& cancelled) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!cancelled()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    };
    enum Step { kReading, kWriting };
    const struct {
        const char* name;
        Step step;
        bool older;  // an earlier print lies under the chosen name
    } cases[] = {{"while the pictures are read", kReading, false},
                 {"as the page is written, the pictures all read", kWriting, false},
                 {"while the pictures are read, over an older print", kReading, true},
                 {"as the page is written, over an older print", kWriting, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallImageDecoder();
        TestDoc doc;
        doc.CreateCdLayout();
        doc.FindCanvas(CANVAS_BOOKLET_FRONT)->m_objects.push_back(std::make_unique<CImageObj>(picture, CoverRect{0, 0, 25400, -16933}));
        std::atomic<bool> held{false}, seen{false};
        if (c.step == kReading)
            SetImageDecoder([&](const std::string&, int) -> std::shared_ptr<const CoverImage> {
                held = true;
                seen = holdUntil([] { return !ImageDecodeGoesOn(0.5); });
                return nullptr;
            });
        else
            CInlayraView::SetPrintPageHook([&](const std::atomic<bool>& cancelled) {
                held = true;
                seen = holdUntil([&] { return cancelled.load(); });
            });
        const std::string pdf = folder / "abgebrochen.pdf";
        const std::string older = "%PDF-1.5 an earlier print\n";
        if (c.older) {
            std::ofstream(pdf, std::ios::binary) << older;
        }
        EXPECT_FALSE(PrintThroughDialog(doc, pdf, &held)) << "the print went on";
        CInlayraView::SetPrintPageHook(nullptr);
        SetImageDecoder(nullptr);
        EXPECT_TRUE(held) << "the step was never reached";
        EXPECT_TRUE(seen) << "Abbrechen did not reach the print";
        testcommon::SyncWithDisplay();
        if (c.older) {
            std::ifstream in(pdf, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), older) << "the older print was not kept";
            fs::remove(pdf);
        } else {
            EXPECT_FALSE(fs::exists(pdf)) << fs::file_size(pdf) << " bytes written";
        }
    }
}

}  // namespace
