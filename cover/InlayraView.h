// The cover view: one canvas of the document at a time, drawn through the painter,
// edited with mouse and keys through the editor's rules, and the page printed or
// previewed through wx's printing.
#pragma once

#include <atomic>
#include <functional>

#include "cover/CoverEditor.h"
#include "cover/CoverRender.h"
#include "cover/InlayraDoc.h"
#include "platform/ui/Document.h"

class wxDC;
class wxPrintData;
class wxWindow;
class wxScrollBar;

namespace cover {

class CInlayraView : public CView {
public:
    CInlayraView();

    CInlayraDoc* GetDocument() const { return static_cast<CInlayraDoc*>(CView::GetDocument()); }
    int CanvasKind() const { return editor_.m_nCanvasKind; }
    float Zoom() const { return editor_.m_fZoom; }
    CoverEditor& Editor() { return editor_; }

    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;
    void OnDraw(CDC* dc) override;
    bool OnEraseBkgnd(CDC*) override { return true; }
    void OnSize(UINT type, int cx, int cy) override;
    void OnLButtonDown(UINT flags, POINT point) override;
    void OnLButtonUp(UINT flags, POINT point) override;
    void OnMouseMove(UINT flags, POINT point) override;
    bool OnMouseWheel(UINT flags, short delta, POINT point) override;
    void OnKeyDown(UINT key, UINT repeat, UINT flags) override;

    // The page into any wx device context of a printout (printer or preview) whose
    // device has `devicePixelsPerInch`; `printed`: its pictures decoded ahead.
    static void PrintInto(wxDC& dc, double devicePixelsPerInch, CInlayraDoc& doc, const PrintedImages* printed = nullptr);
    // The resolution a printer's context prints pictures at; `fallback` where it says none.
    static double PrinterResolution(wxDC& dc, double fallback);
    // The page through wx's printing to the printer `data` names, with the printer
    // dialog or straight; on success `data` keeps what was chosen.
    static bool PrintDocument(CInlayraDoc& doc, wxPrintData& data, wxWindow* parent, bool withDialog);
    // Called on the print's thread as a printed page is about to be written out, with
    // whether the print was cancelled meanwhile (tests hold the print there).
    static void SetPrintPageHook(std::function<void(const std::atomic<bool>& cancelled)> hook);
    // Pixels ↔ model for the window as it is now.
    PixelMap Map() const;
    void UpdateScrollSizes();

protected:
    void OnFilePrint();
    void OnFilePrintDirect();
    void OnFilePrintPreview();

private:
    void Print(bool withDialog);
    void ShowCanvas(int kind);
    void Tool(int tool);
    void ChooseColour(bool pen);
    void Zoom(float factor);
    void OnZoomFit();
    void OnProperties();
    void Edited();
    LRESULT OnDoubleClick(WPARAM, LPARAM);
    LRESULT OnRightButtonUp(WPARAM, LPARAM);
    void UpdateCursor(POINT point);
    void PlaceScrollBars();

    CoverEditor editor_;
    wxScrollBar* hbar_ = nullptr;
    wxScrollBar* vbar_ = nullptr;
    POINT scroll_{};
    bool drawn_ = false;
};

}  // namespace cover
