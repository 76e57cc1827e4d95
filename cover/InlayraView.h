// The cover view: one canvas of the document at a time, drawn through the painter,
// and the page printed or previewed through wx's printing.
#pragma once

#include "cover/InlayraDoc.h"
#include "platform/ui/Document.h"

class wxDC;

namespace cover {

class CInlayraView : public CView {
public:
    CInlayraView();

    CInlayraDoc* GetDocument() const { return static_cast<CInlayraDoc*>(CView::GetDocument()); }
    int CanvasKind() const { return m_nCanvasKind; }
    float Zoom() const { return m_fZoom; }

    void OnInitialUpdate() override;
    void OnDraw(CDC* dc) override;
    bool OnEraseBkgnd(CDC*) override { return true; }

    // The page into any wx device context of a printout (printer or preview) whose
    // device has `devicePixelsPerInch`.
    static void PrintInto(wxDC& dc, double devicePixelsPerInch, CInlayraDoc& doc);

protected:
    void OnFilePrint();
    void OnFilePrintDirect();
    void OnFilePrintPreview();

private:
    void Print(bool withDialog);

    int m_nCanvasKind = CANVAS_DISC;  // a new cover shows the disc first
    float m_fZoom = 1.0f;
};

}  // namespace cover
