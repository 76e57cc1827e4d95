#include "cover/InlayraView.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dcprint.h>
#include <wx/graphics.h>
#include <wx/print.h>
#include <wx/settings.h>

#include <memory>

#include "cover/CoverRender.h"
#include "cover/CoverResources.h"
#include "cover/InlayraApp.h"
#include "platform/ui/App.h"
#include "platform/ui/Frame.h"
#include "platform/ui/wx/WxSupport.h"

namespace cover {

namespace {

constexpr UINT ID_FILE_PRINT_DIRECT = 57608;
constexpr UINT ID_FILE_PRINT_PREVIEW = 57609;

// The Cairo context behind a wx device context, made through wx's Cairo renderer.
std::unique_ptr<wxGraphicsContext> CairoContextOf(wxDC& dc) {
    wxGraphicsRenderer* cairo = wxGraphicsRenderer::GetCairoRenderer();
    if (!cairo) return nullptr;
    if (auto* printer = dynamic_cast<wxPrinterDC*>(&dc)) return std::unique_ptr<wxGraphicsContext>(cairo->CreateContext(*printer));
    if (auto* memory = dynamic_cast<wxMemoryDC*>(&dc)) return std::unique_ptr<wxGraphicsContext>(cairo->CreateContext(*memory));
    if (auto* window = dynamic_cast<wxWindowDC*>(&dc)) return std::unique_ptr<wxGraphicsContext>(cairo->CreateContext(*window));
    return nullptr;
}

// The workspace around the canvas; GTK themes make it white like the canvas itself,
// and then the window's face colour keeps the canvas's edge visible.
wxColour WorkspaceColour() {
    wxColour c = wxSystemSettings::GetColour(wxSYS_COLOUR_APPWORKSPACE);
    if (!c.IsOk() || (c.Red() == 255 && c.Green() == 255 && c.Blue() == 255))
        c = wxSystemSettings::GetColour(wxSYS_COLOUR_3DFACE);
    return c;
}

class CoverPrintout : public wxPrintout {
public:
    explicit CoverPrintout(CInlayraDoc& doc) : wxPrintout(wxString::FromUTF8(doc.GetTitle().c_str())), doc_(doc) {}
    bool HasPage(int page) override { return page == 1; }
    void GetPageInfo(int* minPage, int* maxPage, int* from, int* to) override {
        *minPage = *maxPage = *from = *to = 1;
    }
    bool OnPrintPage(int) override {
        wxDC* dc = GetDC();
        if (!dc) return false;
        // The preview draws the page smaller than the printer would: device pixels per
        // inch follow the context's width against the page's in printer pixels.
        int ppiX = 0, ppiY = 0, pageW = 0, pageH = 0;
        GetPPIPrinter(&ppiX, &ppiY);
        GetPageSizePixels(&pageW, &pageH);
        const int width = dc->GetSize().x;
        double ppi = ppiX > 0 ? ppiX : 600;
        if (pageW > 0 && width > 0) ppi = ppi * width / pageW;
        CInlayraView::PrintInto(*dc, ppi, doc_);
        return true;
    }

private:
    CInlayraDoc& doc_;
};

}  // namespace

CInlayraView::CInlayraView() {
    ON_COMMAND(ID_FILE_PRINT, OnFilePrint);
    ON_COMMAND(ID_FILE_PRINT_DIRECT, OnFilePrintDirect);
    ON_COMMAND(ID_FILE_PRINT_PREVIEW, OnFilePrintPreview);
}

void CInlayraView::OnInitialUpdate() {
    m_nCanvasKind = CANVAS_DISC;
    CView::OnInitialUpdate();
}

void CInlayraView::OnDraw(CDC* cdc) {
    CInlayraDoc* doc = GetDocument();
    wxDC& dc = cdc->Dc();
    const wxSize client = dc.GetSize();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(WorkspaceColour()));
    dc.DrawRectangle(0, 0, client.x, client.y);
    const CCanvas* canvas = doc ? doc->FindCanvas(m_nCanvasKind) : nullptr;
    if (!canvas) return;
    auto gc = CairoContextOf(dc);
    if (!gc) return;
    auto* cr = static_cast<cairo_t*>(gc->GetNativeContext());
    const double ppi = dc.GetPPI().x > 0 ? dc.GetPPI().x : 96;
    CoverPainter painter(cr, ppi / 2540.0);
    DrawCanvasArea(painter, *canvas, m_fZoom);
    DrawObjects(painter, *doc, *canvas, m_fZoom);
    DrawFoldLines(painter, *canvas, m_fZoom);
    DrawSelection(painter, *canvas, m_fZoom);
}

void CInlayraView::PrintInto(wxDC& dc, double devicePixelsPerInch, CInlayraDoc& doc) {
    auto gc = CairoContextOf(dc);
    if (!gc) return;
    auto* cr = static_cast<cairo_t*>(gc->GetNativeContext());
    // Whatever wx set up, the page is laid out here in device pixels from the printable
    // area's corner.
    cairo_identity_matrix(cr);
    CoverPainter painter(cr, devicePixelsPerInch / 2540.0, 1.0);
    painter.SetOrigin(dc.LogicalToDeviceX(0), dc.LogicalToDeviceY(0));
    PaperSettings settings;
    if (CInlayraApp* app = GetInlayraApp())
        app->ReadPaperSettingsFromPrinter(settings);
    else
        settings = DefaultPaperSettings();
    PrintPage(painter, doc, settings);
}

void CInlayraView::Print(bool withDialog) {
    CInlayraApp* app = GetInlayraApp();
    CInlayraDoc* doc = GetDocument();
    if (!app || !doc) return;
    wxPrintDialogData data(app->PrintData());
    data.SetFromPage(1);
    data.SetToPage(1);
    data.SetMinPage(1);
    data.SetMaxPage(1);
    wxPrinter printer(&data);
    CoverPrintout printout(*doc);
    if (printer.Print(WxWindowOf(GetParentFrame()), &printout, withDialog))
        app->PrintData() = printer.GetPrintDialogData().GetPrintData();
}

void CInlayraView::OnFilePrint() { Print(true); }
void CInlayraView::OnFilePrintDirect() { Print(false); }

void CInlayraView::OnFilePrintPreview() {
    CInlayraApp* app = GetInlayraApp();
    CInlayraDoc* doc = GetDocument();
    if (!app || !doc) return;
    auto* preview = new wxPrintPreview(new CoverPrintout(*doc), new CoverPrintout(*doc), &app->PrintData());
    if (!preview->IsOk()) {
        delete preview;
        AfxMessageBox(IDS_PRINT_FAILED, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    auto* frame = new wxPreviewFrame(preview, WxWindowOf(GetParentFrame()), wxString::FromUTF8("Seitenansicht"),
                                     wxDefaultPosition, wxSize(800, 900));
    frame->SetName("InlayraPreview");
    frame->Initialize();
    frame->Show();
}

}  // namespace cover
