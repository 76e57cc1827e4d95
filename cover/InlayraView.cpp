#include "cover/InlayraView.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dcprint.h>
#include <wx/evtloop.h>
#include <wx/graphics.h>
#include <wx/gtk/print.h>
#include <wx/print.h>
#include <wx/progdlg.h>
#include <wx/scrolbar.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "cover/CoverDialogs.h"
#include "cover/CoverRender.h"
#include "cover/CoverResources.h"
#include "cover/InlayraApp.h"
#include "platform/ui/App.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Resources.h"
#include "platform/ui/UiHost.h"
#include "platform/ui/wx/WxSupport.h"

namespace cover {

namespace {

constexpr UINT ID_FILE_PRINT_DIRECT = 57608;
constexpr UINT ID_FILE_PRINT_PREVIEW = 57609;
// Canvas, tool, colour, zoom and object commands of the view.
constexpr UINT ID_VIEW_BOOKLET = 32772, ID_VIEW_BOOKLET_BACK = 32773, ID_VIEW_DISC = 32775, ID_VIEW_INLAY = 32776;
constexpr UINT ID_TOOL_TEXT = 32777, ID_PEN_COLOUR = 32780, ID_FILL_COLOUR = 32781, ID_TOOL_RECTANGLE = 32782,
               ID_TOOL_SELECT = 32784, ID_TOOL_IMAGE = 32791;
constexpr UINT ID_COVER_ZOOM_IN = 32785, ID_COVER_ZOOM_OUT = 32786, ID_COVER_ZOOM_FIT = 32787;
constexpr UINT ID_OBJECT_DELETE = 32798, ID_OBJECT_PROPERTIES = 32801, ID_COVER_SELECT_ALL = 32826;
constexpr UINT ID_ZORDER_FIRST = 32809, ID_ZORDER_LAST = 32812;

double ScreenPixelsPerUnit() {
    const int dpi = GetUiHost().LogicalDpi();
    return (dpi > 0 ? dpi : 96) / 2540.0;
}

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

PaperSettings PrintedPaper() {
    PaperSettings settings;
    if (CInlayraApp* app = GetInlayraApp())
        app->ReadPaperSettingsFromPrinter(settings);
    else
        settings = DefaultPaperSettings();
    return settings;
}

std::function<void(const std::atomic<bool>&)>& PageHook() {
    static std::function<void(const std::atomic<bool>&)> hook;
    return hook;
}

// A print's steps seen from the window: each runs on a worker thread while the windows
// keep being drawn, with the busy pointer; after a moment a progress window says how far
// the print is, and its Abbrechen stops it.
class PrintProgress {
public:
    explicit PrintProgress(wxWindow* parent) : parent_(parent), start_(std::chrono::steady_clock::now()) {}

    // Runs `work` on a worker until it returns, showing `message`. `work` writes the share
    // done (0 … 1; below 0: not known) to `share` and stops early once `cancel` is set.
    // False once Abbrechen was pressed, here or in a step before.
    bool Run(UINT message, const std::function<void(std::atomic<double>& share, const std::atomic<bool>& cancel)>& work) {
        std::atomic<double> share{0};
        std::atomic<bool> cancel{cancelled_};
        std::mutex lock;
        std::condition_variable changed;
        bool finished = false;
        std::thread worker([&] {
            work(share, cancel);
            std::lock_guard<std::mutex> hold(lock);
            finished = true;
            changed.notify_all();
        });
        wxString text = wxString::FromUTF8(LoadResString(cancelled_ ? IDS_PRINT_CANCELLING : message).c_str());
        while (true) {
            {
                std::unique_lock<std::mutex> hold(lock);
                if (changed.wait_for(hold, std::chrono::milliseconds(20), [&] { return finished; })) break;
            }
            if (!dialog_ && std::chrono::steady_clock::now() - start_ >= kShowAfter) Show(text);
            if (dialog_) {
                const double done = share;
                const bool goOn = done < 0 || cancelled_ ? dialog_->Pulse(text)
                                                         : dialog_->Update(std::clamp(int(done * 1000), 0, 999), text);
                if (!goOn && !cancelled_) {
                    cancelled_ = cancel = true;
                    // What is under way ends first; the window says why it stays.
                    dialog_->Resume();
                    text = wxString::FromUTF8(LoadResString(IDS_PRINT_CANCELLING).c_str());
                }
            } else if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
                // The windows are drawn again (the print dialog's picture goes); what the
                // user does waits for the print.
                loop->YieldFor(wxEVT_CATEGORY_UI);
            }
        }
        worker.join();
        return !cancelled_;
    }
    bool Cancelled() const { return cancelled_; }

private:
    // Early enough that the window is on screen within 0.3 s of the click on Drucken,
    // GTK's closing of its dialog and the window manager's part included.
    static constexpr std::chrono::milliseconds kShowAfter{100};

    void Show(const wxString& text) {
        const CWinApp* app = AfxGetApp();
        dialog_ = std::make_unique<wxProgressDialog>(wxString::FromUTF8(app ? app->m_pszAppName.c_str() : ""), text, 1000,
                                                     parent_, wxPD_APP_MODAL | wxPD_CAN_ABORT | wxPD_ELAPSED_TIME);
        dialog_->SetName("InlayraPrintProgress");
    }

    wxWindow* parent_;
    std::chrono::steady_clock::time_point start_;
    wxBusyCursor busy_;
    std::unique_ptr<wxProgressDialog> dialog_;
    bool cancelled_ = false;
};

// GTK's print operation behind wx's print data, where wx prints through GTK.
GtkPrintOperation* PrintOperationOf(const wxPrintData& data) {
    auto* native = dynamic_cast<wxGtkPrintNativeData*>(data.GetNativeData());
    return native ? native->GetPrintJob() : nullptr;
}

class CoverPrintout : public wxPrintout {
public:
    CoverPrintout(CInlayraDoc& doc, const wxPrintData* data = nullptr, wxWindow* parent = nullptr)
        : wxPrintout(wxString::FromUTF8(doc.GetTitle().c_str())), doc_(doc), data_(data), parent_(parent) {}
    bool HasPage(int page) override { return page == 1; }
    void GetPageInfo(int* minPage, int* maxPage, int* from, int* to) override {
        *minPage = *maxPage = *from = *to = 1;
    }
    bool OnPrintPage(int) override {
        wxDC* dc = GetDC();
        if (!dc) return false;
        int ppiX = 0, ppiY = 0, pageW = 0, pageH = 0;
        GetPPIPrinter(&ppiX, &ppiY);
        if (!IsPreview()) return PrintPage(*dc, CInlayraView::PrinterResolution(*dc, ppiX > 0 ? ppiX : 600));
        // The preview draws the page smaller than the printer would: device pixels per
        // inch follow the context's width against the page's in printer pixels.
        GetPageSizePixels(&pageW, &pageH);
        const int width = dc->GetSize().x;
        double ppi = ppiX > 0 ? ppiX : 600;
        if (pageW > 0 && width > 0) ppi = ppi * width / pageW;
        CInlayraView::PrintInto(*dc, ppi, doc_);
        return true;
    }

private:
    // The pictures read, the page drawn, and the page written out: the reading and the
    // writing on workers, the drawing (quick: the printer's surface only records it) here,
    // where the document lives. A cancelled print is cancelled in GTK's operation, which
    // then hands nothing to the printer or the file.
    bool PrintPage(wxDC& dc, double dpi) {
        PrintProgress progress(parent_);
        GtkPrintOperation* operation = data_ ? PrintOperationOf(*data_) : nullptr;
        static const auto cancelOperation = GtkFunction<void (*)(GtkPrintOperation*)>("gtk_print_operation_cancel");
        static const auto deferDrawing = GtkFunction<void (*)(GtkPrintOperation*)>("gtk_print_operation_set_defer_drawing");
        static const auto drawingDone = GtkFunction<void (*)(GtkPrintOperation*)>("gtk_print_operation_draw_page_finish");
        auto cancelled = [&] {
            if (operation && cancelOperation) cancelOperation(operation);
            return false;
        };

        const std::vector<PrintedPicture> pictures = PicturesToPrint(doc_, PrintedPaper(), dpi);
        PrintedImages printed;
        if (!progress.Run(IDS_PRINT_DECODING, [&](std::atomic<double>& share, const std::atomic<bool>& cancel) {
                bool stopped = false;
                printed = DecodePrintedImages(pictures, [&](double d) { return share = d, !cancel; }, stopped);
            }))
            return cancelled();
        CInlayraView::PrintInto(dc, dpi, doc_, &printed);
        printed.clear();
        if (!operation || !deferDrawing || !drawingDone) {
            if (auto& hook = PageHook()) hook(std::atomic<bool>{false});
            return true;  // GTK writes the page as this returns
        }
        // The page goes out on a worker: writing its pictures takes seconds at a high resolution.
        deferDrawing(operation);
        progress.Run(IDS_PRINT_WRITING, [&](std::atomic<double>& share, const std::atomic<bool>& cancel) {
            share = -1;
            if (auto& hook = PageHook()) hook(cancel);
            drawingDone(operation);
        });
        return progress.Cancelled() ? cancelled() : true;
    }

    CInlayraDoc& doc_;
    const wxPrintData* data_;
    wxWindow* parent_;
};

}  // namespace

CInlayraView::CInlayraView() {
    ON_COMMAND(ID_FILE_PRINT, OnFilePrint);
    ON_COMMAND(ID_FILE_PRINT_DIRECT, OnFilePrintDirect);
    ON_COMMAND(ID_FILE_PRINT_PREVIEW, OnFilePrintPreview);

    const std::pair<UINT, int> canvases[] = {{ID_VIEW_BOOKLET, CANVAS_BOOKLET_FRONT},
                                             {ID_VIEW_BOOKLET_BACK, CANVAS_BOOKLET_BACK},
                                             {ID_VIEW_INLAY, CANVAS_INLAY},
                                             {ID_VIEW_DISC, CANVAS_DISC}};
    for (auto [id, kind] : canvases) {
        AddCommand(id, id, [this, kind = kind](UINT) { ShowCanvas(kind); });
        AddUpdate(id, id, [this, kind = kind](CCmdUI* ui) {
            CInlayraDoc* doc = GetDocument();
            ui->Enable(doc && doc->FindCanvas(kind));
            ui->SetRadio(editor_.m_nCanvasKind == kind);
        });
    }
    const std::pair<UINT, int> tools[] = {{ID_TOOL_SELECT, CoverEditor::TOOL_SELECT},
                                          {ID_TOOL_RECTANGLE, CoverEditor::TOOL_RECTANGLE},
                                          {ID_TOOL_TEXT, CoverEditor::TOOL_TEXT},
                                          {ID_TOOL_IMAGE, CoverEditor::TOOL_IMAGE}};
    for (auto [id, tool] : tools) {
        AddCommand(id, id, [this, tool = tool](UINT) { Tool(tool); });
        AddUpdate(id, id, [this, tool = tool](CCmdUI* ui) { ui->SetRadio(editor_.m_nTool == tool); });
    }
    AddCommand(ID_PEN_COLOUR, ID_PEN_COLOUR, [this](UINT) { ChooseColour(true); });
    AddCommand(ID_FILL_COLOUR, ID_FILL_COLOUR, [this](UINT) { ChooseColour(false); });
    AddCommand(ID_COVER_ZOOM_IN, ID_COVER_ZOOM_IN, [this](UINT) { Zoom(1.2f); });
    AddCommand(ID_COVER_ZOOM_OUT, ID_COVER_ZOOM_OUT, [this](UINT) { Zoom(1 / 1.2f); });
    ON_COMMAND(ID_COVER_ZOOM_FIT, OnZoomFit);

    auto anySelected = [this](CCmdUI* ui) { ui->Enable(editor_.SelectedCount() > 0); };
    AddCommand(ID_OBJECT_DELETE, ID_OBJECT_DELETE, [this](UINT) { editor_.Delete(), Edited(); });
    AddUpdate(ID_OBJECT_DELETE, ID_OBJECT_DELETE, anySelected);
    AddCommand(ID_EDIT_CUT, ID_EDIT_CUT, [this](UINT) { editor_.Cut(), Edited(); });
    AddUpdate(ID_EDIT_CUT, ID_EDIT_CUT, anySelected);
    AddCommand(ID_EDIT_COPY, ID_EDIT_COPY, [this](UINT) { editor_.Copy(); });
    AddUpdate(ID_EDIT_COPY, ID_EDIT_COPY, anySelected);
    AddCommand(ID_EDIT_PASTE, ID_EDIT_PASTE, [this](UINT) { editor_.Paste(), Edited(); });
    AddUpdate(ID_EDIT_PASTE, ID_EDIT_PASTE, [this](CCmdUI* ui) { ui->Enable(GetDocument() && GetDocument()->CanPaste()); });
    AddCommand(ID_ZORDER_FIRST, ID_ZORDER_LAST, [this](UINT id) { editor_.ZOrder(id), Edited(); });
    AddUpdate(ID_ZORDER_FIRST, ID_ZORDER_LAST, [this](CCmdUI* ui) { ui->Enable(editor_.SelectedCount() == 1); });
    AddCommand(ID_COVER_SELECT_ALL, ID_COVER_SELECT_ALL, [this](UINT) { editor_.SelectAll(), Invalidate(); });
    ON_COMMAND(ID_OBJECT_PROPERTIES, OnProperties);
    ON_MESSAGE(WM_LBUTTONDBLCLK, OnDoubleClick);
    ON_MESSAGE(WM_RBUTTONUP, OnRightButtonUp);
}

// The shown kind, tool, colours and zoom are the view's: another cover keeps them.
void CInlayraView::OnInitialUpdate() {
    editor_.SetDocument(GetDocument());
    CView::OnInitialUpdate();
}

void CInlayraView::OnUpdate(CView*, LPARAM, CObject*) {
    editor_.SetDocument(GetDocument());
    editor_.OnUpdate();
    UpdateScrollSizes();
}

PixelMap CInlayraView::Map() const {
    PixelMap map;
    map.pixelsPerUnit = ScreenPixelsPerUnit();
    map.scroll = scroll_;
    if (wxWindow* w = WxWindowOf(this)) {
        wxSize size = w->GetClientSize();
        if (hbar_ && hbar_->IsShown()) size.y -= hbar_->GetSize().y;
        if (vbar_ && vbar_->IsShown()) size.x -= vbar_->GetSize().x;
        map.client = SIZE{std::max(0, size.x), std::max(0, size.y)};
    }
    return map;
}

void CInlayraView::PlaceScrollBars() {
    wxWindow* w = WxWindowOf(this);
    if (!w) return;
    if (!hbar_) {
        hbar_ = new wxScrollBar(w, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSB_HORIZONTAL);
        vbar_ = new wxScrollBar(w, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSB_VERTICAL);
        hbar_->Hide();
        vbar_->Hide();
        auto scrolled = [this](wxScrollEvent& e) {
            scroll_.x = hbar_->IsShown() ? hbar_->GetThumbPosition() : 0;
            scroll_.y = vbar_->IsShown() ? vbar_->GetThumbPosition() : 0;
            Invalidate();
            e.Skip();
        };
        for (wxScrollBar* bar : {hbar_, vbar_}) {
            bar->Bind(wxEVT_SCROLL_TOP, scrolled);
            bar->Bind(wxEVT_SCROLL_BOTTOM, scrolled);
            bar->Bind(wxEVT_SCROLL_LINEUP, scrolled);
            bar->Bind(wxEVT_SCROLL_LINEDOWN, scrolled);
            bar->Bind(wxEVT_SCROLL_PAGEUP, scrolled);
            bar->Bind(wxEVT_SCROLL_PAGEDOWN, scrolled);
            bar->Bind(wxEVT_SCROLL_THUMBTRACK, scrolled);
            bar->Bind(wxEVT_SCROLL_CHANGED, scrolled);
        }
    }
    const double ppu = ScreenPixelsPerUnit();
    const SIZE total = editor_.TotalSize();
    const int tw = static_cast<int>(total.cx * ppu), th = static_cast<int>(total.cy * ppu);
    const wxSize client = w->GetClientSize();
    const int barH = hbar_->GetBestSize().y, barW = vbar_->GetBestSize().x;
    bool needH = tw > client.x, needV = th > client.y;
    needH = needH || (needV && tw > client.x - barW);
    needV = needV || (needH && th > client.y - barH);
    const int viewW = std::max(1, client.x - (needV ? barW : 0)), viewH = std::max(1, client.y - (needH ? barH : 0));
    scroll_.x = needH ? std::clamp<LONG>(scroll_.x, 0, tw - viewW) : 0;
    scroll_.y = needV ? std::clamp<LONG>(scroll_.y, 0, th - viewH) : 0;
    hbar_->Show(needH);
    vbar_->Show(needV);
    if (needH) {
        hbar_->SetSize(0, client.y - barH, viewW, barH);
        hbar_->SetScrollbar(scroll_.x, viewW, tw, std::max(1, viewW - viewW / 100));
    }
    if (needV) {
        vbar_->SetSize(client.x - barW, 0, barW, viewH);
        vbar_->SetScrollbar(scroll_.y, viewH, th, std::max(1, viewH - viewH / 100));
    }
}

void CInlayraView::UpdateScrollSizes() {
    if (editor_.Canvas()) {
        PlaceScrollBars();
    } else {
        // Nothing to scroll, but the cover shown before must go from the window.
        scroll_ = POINT{};
        if (hbar_) hbar_->Hide();
        if (vbar_) vbar_->Hide();
    }
    Invalidate();
}

void CInlayraView::OnSize(UINT type, int cx, int cy) {
    CView::OnSize(type, cx, cy);
    UpdateScrollSizes();
}

void CInlayraView::ShowCanvas(int kind) {
    editor_.ShowCanvas(kind);
    UpdateScrollSizes();
}

void CInlayraView::Tool(int tool) { editor_.m_nTool = tool; }

void CInlayraView::ChooseColour(bool pen) {
    COLORREF& target = pen ? editor_.m_crPen : editor_.m_crFill;
    COLORREF c = target == kNoColour ? 0 : target;
    if (DialogHost().ChooseColour(this, c)) target = c;
}

void CInlayraView::Zoom(float factor) {
    editor_.SetZoom(editor_.m_fZoom * factor);
    UpdateScrollSizes();
}

void CInlayraView::OnZoomFit() {
    editor_.FitToWindow(Map());
    UpdateScrollSizes();
}

void CInlayraView::Edited() { Invalidate(); }

void CInlayraView::OnLButtonDown(UINT flags, POINT point) {
    SetFocus();
    editor_.ButtonDown(flags, point, Map());
    SetCapture();
    Invalidate();
}

void CInlayraView::OnMouseMove(UINT flags, POINT point) {
    // A release the view never heard of (capture taken away): the drag ends here, so
    // later moves of the free mouse drag nothing.
    if (editor_.m_nDragMode != CoverEditor::DRAG_NONE && !(flags & MK_LBUTTON)) {
        OnLButtonUp(flags, point);
        return;
    }
    const int mode = editor_.m_nDragMode;
    editor_.MouseMove(point, Map());
    if (mode != CoverEditor::DRAG_NONE) Invalidate();
    UpdateCursor(point);
    CView::OnMouseMove(flags, point);
}

void CInlayraView::OnLButtonUp(UINT flags, POINT point) {
    ReleaseCapture();
    if (editor_.m_nDragMode != CoverEditor::DRAG_NONE) editor_.ButtonUp(point, Map());
    Invalidate();
    CView::OnLButtonUp(flags, point);
}

bool CInlayraView::OnMouseWheel(UINT, short delta, POINT) {
    editor_.Wheel(delta);
    UpdateScrollSizes();
    return true;
}

void CInlayraView::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    if (editor_.ArrowKey(key, Map())) Edited();
    CView::OnKeyDown(key, repeat, flags);
}

LRESULT CInlayraView::OnDoubleClick(WPARAM, LPARAM lParam) {
    if (editor_.EditObjectProperties(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, Map())) Edited();
    Invalidate();
    return 0;
}

void CInlayraView::OnProperties() {
    POINT p{};
    if (wxWindow* w = WxWindowOf(this)) {
        const wxPoint at = w->ScreenToClient(wxGetMousePosition());
        p = POINT{at.x, at.y};
    }
    if (editor_.EditObjectProperties(p, Map())) Edited();
    Invalidate();
}

LRESULT CInlayraView::OnRightButtonUp(WPARAM, LPARAM lParam) {
    const MenuResource* menu = AppResources().FindMenu(IDR_CONTEXT_MENU);
    if (!menu || menu->items.empty()) return 0;
    POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ClientToScreen(p);
    TrackPopupMenu(menu->items.front(), p, this);
    return 0;
}

void CInlayraView::UpdateCursor(POINT point) {
    wxWindow* w = WxWindowOf(this);
    if (!w) return;
    static const wxStockCursor kinds[8] = {wxCURSOR_SIZENWSE, wxCURSOR_SIZENS, wxCURSOR_SIZENESW, wxCURSOR_SIZEWE,
                                           wxCURSOR_SIZEWE,   wxCURSOR_SIZENESW, wxCURSOR_SIZENS, wxCURSOR_SIZENWSE};
    const int handle = editor_.m_nDragMode == CoverEditor::DRAG_RESIZE ? editor_.m_nHandle : editor_.HitTestHandles(point, Map());
    w->SetCursor(wxCursor(handle >= 0 ? kinds[handle] : wxCURSOR_ARROW));
}

void CInlayraView::OnDraw(CDC* cdc) {
    if (!drawn_) {
        // The window is on screen: the pictures may decode now.
        drawn_ = true;
        HoldImageDecodes(false);
    }
    CInlayraDoc* doc = GetDocument();
    wxDC& dc = cdc->Dc();
    const wxSize client = dc.GetSize();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(WorkspaceColour()));
    dc.DrawRectangle(0, 0, client.x, client.y);
    const CCanvas* canvas = doc ? doc->FindCanvas(editor_.m_nCanvasKind) : nullptr;
    if (!canvas) return;
    if (client.x > 0 && client.y > 0) {
        auto gc = CairoContextOf(dc);
        if (!gc) return;
        auto* window = static_cast<cairo_t*>(gc->GetNativeContext());
        // Drawn into a picture of the window's size first: the X server's surface lets
        // text beyond the disc's edge through when the disc is much larger than the
        // window (print and the picture clip it).
        cairo_surface_t* buffer = cairo_image_surface_create(CAIRO_FORMAT_RGB24, client.x, client.y);
        cairo_t* cr = cairo_create(buffer);
        const wxColour workspace = WorkspaceColour();
        cairo_set_source_rgb(cr, workspace.Red() / 255.0, workspace.Green() / 255.0, workspace.Blue() / 255.0);
        cairo_paint(cr);
        {
            CoverPainter painter(cr, ScreenPixelsPerUnit());
            painter.SetOrigin(-scroll_.x, -scroll_.y);
            const float z = editor_.m_fZoom;
            DrawCanvasArea(painter, *canvas, z);
            DrawObjects(painter, *doc, *canvas, z);
            DrawFoldLines(painter, *canvas, z);
            DrawSelection(painter, *canvas, z);
        }
        cairo_destroy(cr);
        cairo_surface_flush(buffer);
        cairo_save(window);
        cairo_set_source_surface(window, buffer, 0, 0);
        cairo_paint(window);
        cairo_restore(window);
        cairo_surface_destroy(buffer);
    }
    if (editor_.m_nDragMode == CoverEditor::DRAG_BAND) {
        const RECT& b = editor_.m_rcBand;
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.SetPen(wxPen(wxColour(0xC0, 0xC0, 0xC0), 1, wxPENSTYLE_DOT));  // as the selection frames
        dc.DrawRectangle(std::min(b.left, b.right), std::min(b.top, b.bottom), std::abs(b.right - b.left) + 1,
                         std::abs(b.bottom - b.top) + 1);
    }
}

namespace {
// A printer's context reaches a PDF or PostScript surface, whose units are points.
bool OnVectorSurface(cairo_t* cr) {
    switch (cairo_surface_get_type(cairo_get_target(cr))) {
    case CAIRO_SURFACE_TYPE_PDF:
    case CAIRO_SURFACE_TYPE_PS:
    case CAIRO_SURFACE_TYPE_SVG: return true;
    default: return false;
    }
}
}  // namespace

double CInlayraView::PrinterResolution(wxDC& dc, double fallback) {
    auto gc = CairoContextOf(dc);
    if (!gc) return fallback;
    auto* cr = static_cast<cairo_t*>(gc->GetNativeContext());
    if (!OnVectorSurface(cr)) return fallback;
    // What the print system rasterises at is the resolution it asked of the surface.
    double x = 0, y = 0;
    cairo_surface_get_fallback_resolution(cairo_get_target(cr), &x, &y);
    return x > 0 ? x : fallback;
}

void CInlayraView::PrintInto(wxDC& dc, double devicePixelsPerInch, CInlayraDoc& doc, const PrintedImages* printed) {
    auto gc = CairoContextOf(dc);
    if (!gc) return;
    auto* cr = static_cast<cairo_t*>(gc->GetNativeContext());
    const PaperSettings settings = PrintedPaper();
    if (!OnVectorSurface(cr)) {
        // The preview's picture: wx's context counts in its pixels from the sheet's corner.
        CoverPainter painter(cr, devicePixelsPerInch / 2540.0, 1.0);
        PrintPage(painter, doc, settings, printed);
        return;
    }
    // On a printer wx's matrix turns its own units into the page's points; the painter
    // works in those points from the same corner, and one printer pixel is 72 / dpi.
    cairo_save(cr);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_matrix_t points{1, 0, 0, 1, m.x0, m.y0};
    cairo_set_matrix(cr, &points);
    {
        CoverPainter painter(cr, 72.0 / 2540.0, 72.0 / devicePixelsPerInch);
        PrintPage(painter, doc, settings, printed);
    }
    cairo_restore(cr);
}

void CInlayraView::SetPrintPageHook(std::function<void(const std::atomic<bool>& cancelled)> hook) { PageHook() = std::move(hook); }

bool CInlayraView::PrintDocument(CInlayraDoc& doc, wxPrintData& printData, wxWindow* parent, bool withDialog) {
    wxPrintDialogData data(printData);
    data.SetFromPage(1);
    data.SetToPage(1);
    data.SetMinPage(1);
    data.SetMaxPage(1);
    wxPrinter printer(&data);
    CoverPrintout printout(doc, &data.GetPrintData(), parent);
    if (!printer.Print(parent, &printout, withDialog)) return false;
    printData = printer.GetPrintDialogData().GetPrintData();
    return true;
}

void CInlayraView::Print(bool withDialog) {
    CInlayraApp* app = GetInlayraApp();
    CInlayraDoc* doc = GetDocument();
    if (!app || !doc) return;
    PrintDocument(*doc, app->PrintData(), WxWindowOf(GetParentFrame()), withDialog);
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
    // No taller than the screen's work area: squeezed by the window manager, the
    // control bar's buttons got less height than GTK draws them in.
    const wxRect screen = wxGetClientDisplayRect();
    const wxSize size(std::min(800, screen.width * 9 / 10), std::min(900, screen.height * 9 / 10));
    auto* frame = new wxPreviewFrame(preview, WxWindowOf(GetParentFrame()), wxString::FromUTF8("Seitenansicht"),
                                     wxDefaultPosition, size);
    frame->SetName("InlayraPreview");
    frame->Initialize();
    // Never smaller than the control bar needs: GTK warns of buttons given less height
    // than it draws them in.
    if (wxPreviewControlBar* bar = frame->GetControlBar())
        frame->SetMinClientSize(wxSize(bar->GetBestSize().x, bar->GetBestSize().y + 100));
    // The page number the first rendering writes, written while the window is not on
    // screen yet: written to the status bar before GTK has sized it, its field is an
    // invalid rectangle to pixman. The same text again changes nothing.
    frame->SetStatusText(wxString::Format(_("Page %d of %d"), 1, 1));
    // Over the window it belongs to: left to the window manager it came up at the
    // screen's edge.
    frame->CentreOnParent();
    KeepWherePlaced(frame);
    frame->Show();
}

}  // namespace cover
