// cover_bench: disc information of 99 tracks imported into a CD cover whose inlay
// lists the track fields, printed as a one-page PDF; beside glabels-3-batch making a
// PDF of a label of the same size with 99 merged lines, in the same run, as a ratio.
// A camera-sized picture (6000 × 4000) put on a cover: the time of its decode, the memory
// it keeps and its decode's peak, one undo and redo of it, and the refusal of a
// 20000 × 20000 picture.
// Large pictures, each pair of lines interleaved and repeated (medians):
//  - a cover holding a 6000 × 4000 JPEG, a 6000 × 4000 PNG and a 10000 × 10000 PNG opened
//    as the program opens it (the cover read and its canvas drawn, the pictures decoding
//    on the worker) against the same with every picture decoded first, as it used to
//    open; and the time until all three pictures are in;
//  - the redo of a 24-MP JPEG, one of eight inserted, undone and redone, against the
//    decode of that picture;
//  - a drag of a picture (20 moves, each drawn) and arrow-key nudges in a document worked
//    on (large pictures inserted and undone, a long history) against a fresh one;
//  - the three-picture cover printed at 300 dpi to a PDF with the screen's copies of its
//    pictures at hand and with the pictures still on their way: the same pixels printed.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <wx/image.h>

#include "../BenchSupport.h"
#include "../RatioReporter.h"
#include "cover/CoverEditor.h"
#include "cover/CoverRender.h"
#include "cover/InlayraDoc.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/win/System.h"

namespace {

constexpr int kTracks = 99;
std::string gFolder;

// The new-cover question answered without a dialog: the CD layout.
class BenchDoc : public cover::CInlayraDoc {
protected:
    void ChooseNewCover(std::string& templatePath, int& layout) override {
        templatePath.clear();
        layout = 0;
    }
};

std::string Path(const std::string& name) { return gFolder + "/" + name; }

void WriteInputs() {
    std::ofstream xml(Path("New.xml"));
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<discinfo>\n  <field name=\"disctitle\">Platte</field>\n"
           "  <field name=\"discartist\">Band</field>\n  <tracklist>\n";
    std::ofstream csv(Path("tracks.csv"));
    std::string lines;
    for (int i = 1; i <= kTracks; ++i) {
        xml << "    <track><title>Titel " << i << "</title><artist>Band</artist><playtime>3:" << (10 + i % 50)
            << "</playtime></track>\n";
        csv << (i > 1 ? "," : "") << "Titel " << i;
        lines += "<Field name=\"" + std::to_string(i) + "\"/> - Band<NL/>";
    }
    xml << "  </tracklist>\n</discinfo>\n";
    csv << "\n";
    // The inlay's size on A4, one text of the merged lines.
    std::ofstream(Path("cover.glabels"))
        << "<?xml version=\"1.0\"?>\n<Glabels-document xmlns=\"http://glabels.org/xmlns/3.0/\">\n"
           "  <Template brand=\"Sonavelle\" part=\"inlay\" size=\"A4\" description=\"Inlay\">\n"
           "    <Meta category=\"label\"/>\n"
           "    <Label-rectangle id=\"0\" width=\"151mm\" height=\"118mm\" round=\"0mm\" x_waste=\"0mm\" y_waste=\"0mm\">\n"
           "      <Markup-margin size=\"0mm\"/>\n"
           "      <Layout nx=\"1\" ny=\"1\" x0=\"25mm\" y0=\"150mm\" dx=\"151mm\" dy=\"118mm\"/>\n"
           "    </Label-rectangle>\n  </Template>\n"
           "  <Objects id=\"0\" rotate=\"False\">\n"
           "    <Object-text x=\"10mm\" y=\"3mm\" w=\"130mm\" h=\"112mm\" justify=\"Left\" valign=\"Top\" auto_shrink=\"False\">\n"
           "      <Span color=\"0x000000ff\" font_family=\"Arial\" font_size=\"3\" font_weight=\"Regular\" font_italic=\"False\" "
           "line_spacing=\"1\">"
        << lines << "</Span>\n    </Object-text>\n  </Objects>\n"
        << "  <Merge type=\"Text/Comma\" src=\"" << Path("tracks.csv") << "\"/>\n</Glabels-document>\n";
}

// The cover: the inlay's text shows numbers, titles and play times of every track.
void BM_CoverPdf(benchmark::State& state) {
    for (auto _ : state) {
        BenchDoc doc;
        if (!doc.ImportDiscInfo(Path("New.xml"))) state.SkipWithError("import failed");
        cover::CCanvas* inlay = doc.FindCanvas(cover::CANVAS_INLAY);
        auto add = [&](int left, int right, const char* text) {
            auto t = std::make_unique<cover::CTextObj>(cover::CoverRect{left, -300, right, -11500});
            t->m_strText = text;
            t->m_logFont.lfHeight = 3;
            inlay->m_objects.push_back(std::move(t));
        };
        add(1000, 2000, "<tracknumbers>");
        add(2000, 9000, "<tracktitles>");
        add(9000, 14000, "<trackplaytimes>");
        if (!cover::RenderPagePdf(doc, cover::DefaultPaperSettings(), Path("cover.pdf")))
            state.SkipWithError("no PDF");
    }
}
BENCHMARK(BM_CoverPdf)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GlabelsPdf(benchmark::State& state) {
    for (auto _ : state)
        if (!bench::RunProgram({"glabels-3-batch", "-o", Path("glabels.pdf"), Path("cover.glabels")}))
            state.SkipWithError("glabels-3-batch did not run");
}
// Measured only where glabels is installed (the project does not need it): a run without
// it is no failure of the cover's.
bool GlabelsInstalled() { return std::system("command -v glabels-3-batch >/dev/null 2>&1") == 0; }

// The process's highest resident memory so far, in MB.
double PeakMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1e3;
}

// A picture of smooth colour, as a camera's, written in a child process before any
// benchmark runs (its making counts in no figure, and no worker thread is about yet):
// PNG through Cairo, JPEG through wx.
std::string MakePicture(const std::string& name, int width, int height) {
    const std::string p = Path(name);
    const pid_t child = fork();
    if (child < 0) return std::string();
    if (child > 0) {
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? p : std::string();
    }
    const bool jpeg = p.size() > 4 && p.compare(p.size() - 4, 4, ".jpg") == 0;
    if (jpeg) {
        cover::InstallImageDecoder();
        wxImage image(width, height, false);
        unsigned char* rgb = image.GetData();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x, rgb += 3)
                rgb[0] = static_cast<unsigned char>(230 - 200 * x / width), rgb[1] = static_cast<unsigned char>(50 + 30 * y / height),
                rgb[2] = static_cast<unsigned char>(25 + 180 * (x + y) / (width + height));
        _exit(image.SaveFile(wxString::FromUTF8(p.c_str()), wxBITMAP_TYPE_JPEG) ? 0 : 1);
    }
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(s);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, width, height);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.2, 0.7, 0.1);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.8, 0.3, 0.6);
    cairo_set_source(cr, g);
    cairo_paint(cr);
    cairo_pattern_destroy(g);
    cairo_destroy(cr);
    _exit(cairo_surface_write_to_png(s, p.c_str()) == CAIRO_STATUS_SUCCESS ? 0 : 1);
}

// 6000 × 4000 of smooth colour, as a camera's picture is sized.
const std::string& CameraPicture() {
    static const std::string path = MakePicture("kamera.png", 6000, 4000);
    return path;
}

void BM_CameraPictureDecode(benchmark::State& state) {
    const std::string& path = CameraPicture();
    if (path.empty()) return state.SkipWithError("cannot write the picture");
    cover::InstallImageDecoder();
    double kept = 0, peak = 0;
    for (auto _ : state) {
        cover::SetImageDecoder(nullptr);  // nothing decoded before counts
        cover::InstallImageDecoder();
        cover::CImageObj image(path, cover::CoverRect{0, 0, 12000, -8000});
        if (!image.HasImage()) state.SkipWithError("not decoded");
        kept = double(image.m_image->argb.size()) * 4 / 1e6;
        peak = PeakMb();
    }
    state.counters["kept_MB"] = kept;  // the pixels the picture keeps
    state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_CameraPictureDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// An undo and a redo of the picture's insertion, the way the document keeps its steps.
void BM_CameraPictureUndoRedo(benchmark::State& state) {
    const std::string& path = CameraPicture();
    if (path.empty()) return state.SkipWithError("cannot write the picture");
    cover::InstallImageDecoder();
    BenchDoc doc;
    doc.CreateCdLayout();
    doc.SaveUndoState("Eingefügtes Bild", true);
    doc.FindCanvas(cover::CANVAS_BOOKLET_FRONT)
        ->m_objects.push_back(std::make_unique<cover::CImageObj>(path, cover::CoverRect{0, 0, 12000, -8000}));
    for (auto _ : state) {
        doc.OnEditUndo();
        doc.OnEditRedo();
    }
}
BENCHMARK(BM_CameraPictureUndoRedo)->Unit(benchmark::kMillisecond)->UseRealTime();

// A valid PNG header of 20000 × 20000 pixels: refused from its size, before any decode.
void BM_HugePictureRefused(benchmark::State& state) {
    const std::string path = Path("riesig.png");
    const unsigned char header[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                    0, 0, 0x4E, 0x20, 0, 0, 0x4E, 0x20, 8, 6, 0, 0, 0};
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(header), sizeof header);
    cover::InstallImageDecoder();
    for (auto _ : state) {
        cover::CImageObj image(path, cover::CoverRect{});
        if (!image.IsRefused()) state.SkipWithError("not refused");
    }
}
BENCHMARK(BM_HugePictureRefused)->Unit(benchmark::kMicrosecond)->UseRealTime();

struct LargePictures {
    std::string jpeg, png, square;         // 6000 × 4000 JPEG and PNG, 10000 × 10000 PNG
    std::vector<std::string> jpegCopies;  // eight files of the JPEG
    std::string cover;                     // a CD cover whose disc shows the three
    bool Ok() const { return !jpeg.empty() && !png.empty() && !square.empty() && jpegCopies.size() == 8 && !cover.empty(); }
};
LargePictures gLarge;

void MakeLargePictures() {
    gLarge.jpeg = MakePicture("kamera.jpg", 6000, 4000);
    gLarge.png = MakePicture("kamera6000.png", 6000, 4000);
    gLarge.square = MakePicture("quadrat.png", 10000, 10000);
    if (gLarge.jpeg.empty()) return;
    for (int i = 0; i < 8; ++i) {
        const std::string copy = Path("kamera" + std::to_string(i) + ".jpg");
        std::error_code ec;
        if (std::filesystem::copy_file(gLarge.jpeg, copy, std::filesystem::copy_options::overwrite_existing, ec))
            gLarge.jpegCopies.push_back(copy);
    }
    BenchDoc doc;
    doc.CreateCdLayout();
    auto& disc = doc.FindCanvas(cover::CANVAS_DISC)->m_objects;
    int left = 1500;
    for (const std::string* picture : {&gLarge.jpeg, &gLarge.png, &gLarge.square}) {
        auto image = std::make_unique<cover::CImageObj>();  // its path only: nothing decoded here
        image->m_strPath = *picture;
        image->m_rect = cover::CoverRect{left, -4000, left + 2800, -7600};
        disc.push_back(std::move(image));
        left += 3000;
    }
    if (doc.OnSaveDocument(Path("drei.cover"))) gLarge.cover = Path("drei.cover");
}

// The shown canvas drawn as the view draws it, into a picture of a window's size.
void DrawLikeTheWindow(cover::CInlayraDoc& doc, int kind, float zoom = 1.0f) {
    const cover::CCanvas* canvas = doc.FindCanvas(kind);
    if (!canvas) return;
    cairo_surface_t* buffer = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 900, 700);
    cairo_t* cr = cairo_create(buffer);
    {
        cover::CoverPainter painter(cr, 96.0 / 2540.0);
        cover::DrawCanvasArea(painter, *canvas, zoom);
        cover::DrawObjects(painter, doc, *canvas, zoom);
        cover::DrawFoldLines(painter, *canvas, zoom);
        cover::DrawSelection(painter, *canvas, zoom);
    }
    cairo_destroy(cr);
    cairo_surface_flush(buffer);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(buffer)[0]);
    cairo_surface_destroy(buffer);
}

std::vector<double> gOpenAllIn;  // the program's way: until every picture is in

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Arg 0: as the program opens it, the time until the canvas is drawn (the pictures still
// decoding); counter all_in_s: until every picture is in and drawn. Arg 1: every picture
// decoded on the window's thread before the canvas is drawn, as it used to open.
void BM_OpenThreeImageCover(benchmark::State& state) {
    if (!gLarge.Ok()) return state.SkipWithError("no pictures");
    HeadlessUiHost host;
    SetUiHost(&host);
    double allIn = 0;
    for (auto _ : state) {
        cover::SetImageDecoder(nullptr);  // nothing decoded before counts
        cover::InstallImageDecoder();
        BenchDoc doc;
        const auto start = std::chrono::steady_clock::now();
        if (state.range(0) == 0) {
            if (!doc.OnOpenDocument(gLarge.cover)) state.SkipWithError("not opened");
        } else {
            const auto bytes = win::ReadWholeFile(gLarge.cover);
            if (!bytes || !cover::ReadCover(cover::Bytes(bytes->begin(), bytes->end()), doc.Content(), gFolder))
                state.SkipWithError("not read");
        }
        DrawLikeTheWindow(doc, cover::CANVAS_DISC);
        state.SetIterationTime(Seconds(start));
        while (cover::ImageDecodesPending() || host.RunPending() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        DrawLikeTheWindow(doc, cover::CANVAS_DISC);
        allIn += Seconds(start);
        if (state.range(0) == 0) gOpenAllIn.push_back(Seconds(start));
        for (const auto& o : doc.FindCanvas(cover::CANVAS_DISC)->m_objects)
            if (!dynamic_cast<const cover::CImageObj&>(*o).HasImage()) state.SkipWithError("a picture did not decode");
    }
    state.counters["all_in_s"] = benchmark::Counter(allIn, benchmark::Counter::kAvgIterations);
    SetUiHost(nullptr);
}
BENCHMARK(BM_OpenThreeImageCover)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);

// A new CD cover's booklet front, with nothing decoded before counting.
auto& FreshFront(BenchDoc& doc) {
    cover::SetImageDecoder(nullptr);
    cover::InstallImageDecoder();
    doc.CreateCdLayout();
    return doc.FindCanvas(cover::CANVAS_BOOKLET_FRONT)->m_objects;
}

// Eight 24-MP JPEGs inserted, undone and redone; the time of the eight redos.
void BM_RedoOfCameraJpegs(benchmark::State& state) {
    if (!gLarge.Ok()) return state.SkipWithError("no pictures");
    BenchDoc doc;
    auto& front = FreshFront(doc);
    for (const std::string& copy : gLarge.jpegCopies) {
        doc.SaveUndoState("Eingefügtes Bild", true);
        front.push_back(std::make_unique<cover::CImageObj>(copy, cover::CoverRect{0, 0, 12000, -8000}));
    }
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t i = 0; i < gLarge.jpegCopies.size(); ++i) doc.OnEditUndo();
        state.ResumeTiming();
        for (std::size_t i = 0; i < gLarge.jpegCopies.size(); ++i) doc.OnEditRedo();
    }
    state.counters["redos"] = double(gLarge.jpegCopies.size());
}
BENCHMARK(BM_RedoOfCameraJpegs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(3);

void BM_DecodeCameraJpeg(benchmark::State& state) {
    if (!gLarge.Ok()) return state.SkipWithError("no pictures");
    for (auto _ : state) {
        cover::SetImageDecoder(nullptr);
        cover::InstallImageDecoder();
        cover::CImageObj image(gLarge.jpeg, cover::CoverRect{0, 0, 12000, -8000});
        if (!image.HasImage()) state.SkipWithError("not decoded");
    }
}
BENCHMARK(BM_DecodeCameraJpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(3);

// A cover whose booklet front shows one camera picture, selected, at zoom 1 in a window
// of 900 × 700; worked: eight more large pictures were inserted and undone, and the
// picture was nudged 90 times before.
struct DragDoc {
    BenchDoc doc;
    cover::CoverEditor editor;
    cover::PixelMap map;
    explicit DragDoc(bool worked) {
        doc.CreateCdLayout();
        editor.SetDocument(&doc);
        editor.ShowCanvas(cover::CANVAS_BOOKLET_FRONT);
        map.pixelsPerUnit = 96.0 / 2540.0;
        map.client = SIZE{900, 700};
        auto& front = doc.FindCanvas(cover::CANVAS_BOOKLET_FRONT)->m_objects;
        doc.SaveUndoState("Eingefügtes Bild", true);
        front.push_back(std::make_unique<cover::CImageObj>(gLarge.jpeg, cover::CoverRect{1000, -1000, 7000, -5000}));
        front.back()->m_bSelected = true;
        if (!worked) return;
        for (const std::string& copy : gLarge.jpegCopies) {
            doc.SaveUndoState("Eingefügtes Bild", true);
            front.push_back(std::make_unique<cover::CImageObj>(copy, cover::CoverRect{0, 0, 12000, -8000}));
        }
        for (std::size_t i = 0; i < gLarge.jpegCopies.size(); ++i) doc.OnEditUndo();
        doc.FindCanvas(cover::CANVAS_BOOKLET_FRONT)->m_objects.back()->m_bSelected = true;
        for (int i = 0; i < 90; ++i) editor.ArrowKey(i % 2 ? VK_LEFT : VK_RIGHT, map);
    }
};

// Arg 0 fresh, 1 worked: a drag of 20 moves and 10 arrow-key nudges, each drawn as the
// window draws it.
void BM_DragAndNudge(benchmark::State& state) {
    if (!gLarge.Ok()) return state.SkipWithError("no pictures");
    cover::SetImageDecoder(nullptr);
    cover::InstallImageDecoder();
    DragDoc d(state.range(0) == 1);
    const POINT start{100, 100};
    for (auto _ : state) {
        d.editor.ButtonDown(0, start, d.map);
        for (int i = 1; i <= 20; ++i) {
            d.editor.MouseMove(POINT{start.x + 3 * i, start.y + 2 * i}, d.map);
            DrawLikeTheWindow(d.doc, cover::CANVAS_BOOKLET_FRONT);
        }
        d.editor.ButtonUp(POINT{start.x + 60, start.y + 40}, d.map);
        for (int i = 0; i < 10; ++i) {
            d.editor.ArrowKey(i % 2 ? VK_UP : VK_DOWN, d.map);
            DrawLikeTheWindow(d.doc, cover::CANVAS_BOOKLET_FRONT);
        }
        state.PauseTiming();
        for (int i = 0; i < 11; ++i) d.doc.OnEditUndo();  // back where the drag began
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DragAndNudge)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);

// A booklet front of `n` large pictures of 40 x 30 mm drawn as the window draws it. Each
// paint after the first only copies the screen's scaled pictures, however many the page
// holds: a picture costs a page of eleven no more than it costs a page of its own.
void BM_RepaintPictures(benchmark::State& state) {
    if (!gLarge.Ok()) return state.SkipWithError("no pictures");
    BenchDoc doc;
    auto& front = FreshFront(doc);
    std::vector<std::string> pictures{gLarge.square, gLarge.png, gLarge.jpeg};
    pictures.insert(pictures.end(), gLarge.jpegCopies.begin(), gLarge.jpegCopies.end());
    pictures.resize(std::size_t(state.range(0)));
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const int left = 300 + int(i % 3) * 4000, top = -300 - int(i / 3) * 3000;
        front.push_back(std::make_unique<cover::CImageObj>(pictures[i], cover::CoverRect{left, top, left + 4000, top - 3000}));
        if (!dynamic_cast<const cover::CImageObj&>(*front.back()).HasImage()) return state.SkipWithError("not decoded");
    }
    DrawLikeTheWindow(doc, cover::CANVAS_BOOKLET_FRONT);
    for (auto _ : state) DrawLikeTheWindow(doc, cover::CANVAS_BOOKLET_FRONT);
}
BENCHMARK(BM_RepaintPictures)->Arg(1)->Arg(11)->Unit(benchmark::kMillisecond)->UseRealTime();

// The three-picture cover's disc printed at 300 dpi the way the program prints it: the
// pictures read from their files at the printer's resolution for their printed size, the
// page drawn on a PDF surface and written out. Arg 0: the screen holds its copies of the
// pictures; arg 1: they are still on their way to it. Counters: the pixels printed, the PDF.
void BM_PrintThreePictureCover(benchmark::State& state) {
    if (!gLarge.Ok()) return state.SkipWithError("no pictures");
    HeadlessUiHost host;
    SetUiHost(&host);
    cover::SetImageDecoder(nullptr);
    cover::InstallImageDecoder();
    BenchDoc doc;
    if (!doc.OnOpenDocument(gLarge.cover)) state.SkipWithError("not opened");
    while (cover::ImageDecodesPending() || host.RunPending() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (const auto& o : doc.FindCanvas(cover::CANVAS_DISC)->m_objects) {
        auto& image = dynamic_cast<cover::CImageObj&>(*o);
        if (!image.HasImage()) state.SkipWithError("a picture did not decode");
        if (state.range(0) == 1) image.m_image.reset(), image.m_bPending = true;
    }
    cover::PaperSettings settings = cover::DefaultPaperSettings();
    settings.bPrint[cover::CANVAS_DISC] = 1;
    constexpr double kDpi = 300;
    const std::string pdf = Path("druck.pdf");
    double pixels = 0;
    for (auto _ : state) {
        bool cancelled = false;
        const cover::PrintedImages printed = cover::DecodePrintedImages(cover::PicturesToPrint(doc, settings, kDpi),
                                                                        [](double) { return true; }, cancelled);
        pixels = 0;
        for (const auto& [object, image] : printed) pixels += image ? double(image->width) * image->height : 0;
        cairo_surface_t* surface = cairo_pdf_surface_create(pdf.c_str(), 595.28, 841.89);
        cairo_t* cr = cairo_create(surface);
        {
            cover::CoverPainter painter(cr, 72.0 / 2540.0, 72.0 / kDpi);
            cover::PrintPage(painter, doc, settings, &printed);
        }
        cairo_show_page(cr);
        cairo_destroy(cr);
        cairo_surface_finish(surface);
        cairo_surface_destroy(surface);
    }
    state.counters["printed_MP"] = pixels / 1e6;
    std::error_code ec;
    state.counters["pdf_MB"] = double(std::filesystem::file_size(pdf, ec)) / 1e6;
    SetUiHost(nullptr);
}
BENCHMARK(BM_PrintThreePictureCover)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

// The number of lines of text in a PDF (pdftotext), -1 when it cannot be read.
int TextLines(const std::string& pdf) {
    std::string command = "pdftotext '" + pdf + "' - 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    int lines = 0;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, p))
        if (buffer[0] != '\n' && buffer[0] != '\f') ++lines;
    return pclose(p) == 0 ? lines : -1;
}

}  // namespace

int main(int argc, char** argv) {
    gFolder = bench::MakePrivateFolder("cover-bench");
    WriteInputs();
    CameraPicture();
    MakeLargePictures();
    // Rounds interleaved, so that a change of load falls on both sides of each comparison;
    // a flag given on the command line comes later and wins.
    bench::DefaultRuns runs(argc, argv, 3);
    benchmark::Initialize(runs.Count(), runs.Args());
    const bool glabels = GlabelsInstalled();
    if (glabels)
        benchmark::RegisterBenchmark("BM_GlabelsPdf", BM_GlabelsPdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const int ours = TextLines(Path("cover.pdf")), theirs = TextLines(Path("glabels.pdf"));
    std::printf("lines of text: cover %d, glabels %d\n", ours, theirs);
    if (!glabels)
        std::printf("glabels-3-batch is not installed: no comparison with glabels\n");
    else if (theirs >= kTracks)
        bench::PrintRatio(reporter, "cover PDF / glabels PDF", "BM_CoverPdf", "BM_GlabelsPdf", 1.0);
    else
        std::printf("glabels' page holds no %d lines: its time is no comparison, and no ratio is given\n", kTracks);
    if (const double pdf = reporter.AggregateOf("BM_CoverPdf", "median"); pdf > 0)
        std::printf("cover PDF: %.3f s (goal: well under a second, %s)\n", pdf,
                    bench::RatioReporter::Verdict(reporter.Goal("cover PDF seconds", pdf, 1.0)));
    auto median = [&](const char* name) { return reporter.AggregateOf(name, "median"); };
    std::printf("6000 x 4000 picture: decode %.3f s, undo + redo %.4f s, 20000 x 20000 refused in %.6f s\n",
                median("BM_CameraPictureDecode"), median("BM_CameraPictureUndoRedo"),
                median("BM_HugePictureRefused"));
    std::printf("three-picture cover opened: canvas drawn after %.3f s (all pictures in after %.3f s); "
                "decoded first, as before: %.3f s\n",
                median("BM_OpenThreeImageCover/0"), Median(gOpenAllIn), median("BM_OpenThreeImageCover/1"));
    std::printf("24-MP JPEG: one redo %.3f ms against its decode %.3f s\n", median("BM_RedoOfCameraJpegs") / 8 * 1e3,
                median("BM_DecodeCameraJpeg"));
    bench::PrintRatio(reporter, "a page of eleven pictures drawn again / a page of one", "BM_RepaintPictures/11",
                      "BM_RepaintPictures/1", 11);
    bench::PrintRatio(reporter, "a drag of 20 moves and 10 nudges, each drawn: worked document / fresh",
                      "BM_DragAndNudge/1", "BM_DragAndNudge/0", 0);
    const auto printedMp = reporter.CounterRounds("BM_PrintThreePictureCover/0", "printed_MP"),
               printedMpOnTheWay = reporter.CounterRounds("BM_PrintThreePictureCover/1", "printed_MP");
    const auto pdfMb = reporter.CounterRounds("BM_PrintThreePictureCover/0", "pdf_MB"),
               pdfMbOnTheWay = reporter.CounterRounds("BM_PrintThreePictureCover/1", "pdf_MB");
    if (!printedMp.empty() && !printedMpOnTheWay.empty() && !pdfMb.empty() && !pdfMbOnTheWay.empty())
        std::printf("three-picture cover printed at 300 dpi, pictures read at the printer's resolution: %.3f s with the "
                    "screen's copies, %.3f s with the pictures on their way; %.2f / %.2f MP printed, PDF %.1f / %.1f MB\n",
                    median("BM_PrintThreePictureCover/0"), median("BM_PrintThreePictureCover/1"), printedMp.back(),
                    printedMpOnTheWay.back(), pdfMb.back(), pdfMbOnTheWay.back());
    std::filesystem::remove_all(gFolder);
    benchmark::Shutdown();
    return 0;
}
