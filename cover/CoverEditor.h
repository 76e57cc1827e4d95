// The editing rules of the cover view without a window: which canvas is shown and at
// which zoom, tools, selection, hit tests, moving and resizing, z-order, clipboard and
// the insert operations. The view feeds it mouse and key events in client pixels and
// tells it how pixels map to 1/100 mm; tests do the same with fixed numbers.
#pragma once

#include "cover/InlayraDoc.h"
#include "platform/win/WinTypes.h"

namespace cover {

// How client pixels relate to the canvas (supplied by the windowing side).
struct PixelMap {
    double pixelsPerUnit = 96.0 / 2540.0;  // client pixels per 1/100 mm
    POINT scroll{};                         // scroll position in pixels
    SIZE client{};                          // client size in pixels
    // A client point in 1/100 mm from the scrolled area's corner, y growing upwards.
    POINT ToUnits(POINT client) const;
    SIZE ClientUnits() const;
};

class CoverEditor {
public:
    enum Tool { TOOL_SELECT = 0, TOOL_RECTANGLE = 1, TOOL_TEXT = 2, TOOL_IMAGE = 3 };
    enum Drag { DRAG_NONE = 0, DRAG_BAND = 1, DRAG_MOVE = 2, DRAG_RESIZE = 3 };
    // Zoom stays in [1/16, 16]: model × zoom fits 32 bits and the conversion back never divides by 0.
    static constexpr float kMinZoom = 1.0f / 16, kMaxZoom = 16.0f;
    static constexpr const char* kImageFilter =
        "Alle unterstützten Formate (*.bmp;*.jpg;*.png)|*.bmp;*.jpg;*.png|Bitmap files (*.bmp)|*.bmp|JPEG files "
        "(*.jpg)|*.jpg|PNG files (*.png)|*.png|All files (*.*)|*.*||";

    void SetDocument(CInlayraDoc* doc) { doc_ = doc; }
    CInlayraDoc* Document() const { return doc_; }
    // The first canvas of the shown kind, or null.
    CCanvas* Canvas() const;

    // The document changed: keep the kind when it has such a canvas, else the first of
    // 0…3 it has, else 4 (nothing shown).
    void OnUpdate();
    void ShowCanvas(int kind) { m_nCanvasKind = kind; }
    // The scrolled area in 1/100 mm (canvas × zoom); 0 × 0 without a canvas.
    SIZE TotalSize() const;

    POINT DeviceToModel(POINT client, const PixelMap& map) const;
    // The handle under a client point: its number and object, or -1.
    int HitTestHandles(POINT client, const PixelMap& map, CBaseObject** object = nullptr) const;
    // The topmost object under a model point; see the selection rules in the .cpp.
    CBaseObject* HitTestObjects(POINT model, bool select, bool deselect);
    void MoveSelection(POINT from, POINT to, const PixelMap& map);
    void ResizeObject(POINT from, POINT to, const PixelMap& map);
    void SelectInRect(const CoverRect& band);
    void InsertRectangleObj(const CoverRect& band);
    // False when nothing was inserted (dialog cancelled, no canvas).
    bool InsertTextObj(const CoverRect& band);
    bool InsertImageObj(const CoverRect& band);
    // The properties of the object under a client point; true when it was changed.
    bool EditObjectProperties(POINT client, const PixelMap& map);

    // Mouse and keys. `flags` are MK_*; each returns whether the window needs a repaint.
    void ButtonDown(UINT flags, POINT client, const PixelMap& map);
    void MouseMove(POINT client, const PixelMap& map);
    void ButtonUp(POINT client, const PixelMap& map);
    // Arrow keys move the selection one pixel; false for any other key or nothing selected.
    bool ArrowKey(UINT key, const PixelMap& map);

    // Commands on the shown canvas.
    int SelectedCount() const;
    void ZOrder(UINT command);  // 32809 front, 32810 forward, 32811 backward, 32812 back
    void Copy();
    void Cut();
    void Paste();
    void Delete();
    void SelectAll();

    void SetZoom(float zoom);
    void ZoomIn() { SetZoom(m_fZoom * 1.2f); }
    void ZoomOut() { SetZoom(m_fZoom / 1.2f); }
    void Wheel(int delta) { delta > 0 ? ZoomIn() : ZoomOut(); }
    // Fits the canvas into the client area; nothing without a canvas or client area.
    void FitToWindow(const PixelMap& map);

    // The band in model units as the button-up step takes it.
    CoverRect BandToModel(const PixelMap& map) const;

    int m_nCanvasKind = CANVAS_DISC;
    int m_nTool = TOOL_SELECT;
    COLORREF m_crFill = 0xFFFFFF;
    COLORREF m_crPen = 0;
    float m_fZoom = 1.0f;
    RECT m_rcBand{};
    POINT m_ptLast{};
    int m_nDragMode = DRAG_NONE;
    int m_nHandle = 0;
    CBaseObject* m_pDragObject = nullptr;
    bool m_bFirstMove = false;

private:
    void Snapshot(const char* description);
    void Modified();

    CInlayraDoc* doc_ = nullptr;
};

}  // namespace cover
