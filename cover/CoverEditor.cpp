/*
 * Handles editing on one canvas of a cover document. It maps client pixels to model units through
 * a PixelMap and the zoom, hit-tests selection handles and objects, and runs drags (band, move,
 * resize) through ButtonDown, MouseMove and ButtonUp. These three share m_nDragMode, m_ptLast,
 * m_bFirstMove, m_rcBand and m_pDragObject, so they must come in that order. Each edit records an
 * undo snapshot on the document before it changes objects and sets the modified flag afterwards.
 * Inserts and property edits open the dialogs from CoverDialogs, and the canvas is looked up by
 * m_nCanvasKind on every call.
 */
#include "cover/CoverEditor.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "cover/CoverDialogs.h"
#include "cover/CoverRender.h"
#include "cover/CoverResources.h"
#include "platform/ui/App.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Resources.h"

namespace cover {

namespace {

// Menu command ids that ZOrder compares against.
constexpr UINT ID_ZORDER_FRONT = 32809, ID_ZORDER_FORWARD = 32810, ID_ZORDER_BACKWARD = 32811, ID_ZORDER_BACK = 32812;

// Truncates toward zero, so -2.7 gives -2, not -3.
LONG Trunc(double v) { return static_cast<LONG>(std::trunc(v)); }

// The comparisons are strict, so rectangles that only share an edge do not intersect: a.right = 10
// and b.left = 10 gives 10 < 10, which is false.
bool Intersects(const CoverRect& a, const CoverRect& b) {
    // Both ordered: left <= right, bottom <= top.
    return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.bottom, b.bottom) < std::min(a.top, b.top);
}

// The message takes the image path, the refused pixel width and height, the pixel limit in
// millions and the side limit, in that order.
void ReportRefusedImage(const CImageObj& image) {
    const std::string text =
        FormatPercentArgs(LoadResString(IDS_IMAGE_TOO_LARGE),
                          {image.m_strPath, std::to_string(image.RefusedWidth()), std::to_string(image.RefusedHeight()),
                           std::to_string(kMaxImagePixels / 1000000), std::to_string(kMaxImageSide)});
    AfxMessageBoxFormatted(IDS_IMAGE_TOO_LARGE, text, MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace

// Adds the scroll before dividing, and negates y because model y grows upward while client y grows
// downward: scroll (0, 100), 2 pixels per unit and point (40, 20) give (20, -60).
POINT PixelMap::ToUnits(POINT p) const {
    return POINT{Trunc((p.x + scroll.x) / pixelsPerUnit), -Trunc((p.y + scroll.y) / pixelsPerUnit)};
}

SIZE PixelMap::ClientUnits() const { return SIZE{Trunc(client.cx / pixelsPerUnit), Trunc(client.cy / pixelsPerUnit)}; }

// Looked up on every call, so every user of the canvas gets null without a document or without a
// canvas of the current kind.
CCanvas* CoverEditor::Canvas() const { return doc_ ? doc_->FindCanvas(m_nCanvasKind) : nullptr; }

// Keeps the current kind while its canvas exists; otherwise it takes the first of kinds 0 to 3
// that has one, and leaves 4 when none does.
void CoverEditor::OnUpdate() {
    if (!doc_ || Canvas()) return;
    m_nCanvasKind = 4;
    for (int kind = 0; kind < 4; ++kind)
        if (doc_->FindCanvas(kind)) {
            m_nCanvasKind = kind;
            break;
        }
}

SIZE CoverEditor::TotalSize() const {
    const CCanvas* c = Canvas();
    if (!c) return {};
    return SIZE{Zoomed(c->m_nWidth, m_fZoom), Zoomed(c->m_nHeight, m_fZoom)};
}

// Converts to units first, then divides by the zoom and truncates: a unit position of 15 at zoom 2
// gives 7.
POINT CoverEditor::DeviceToModel(POINT client, const PixelMap& map) const {
    POINT u = map.ToUnits(client);
    return POINT{Trunc(u.x / m_fZoom), Trunc(u.y / m_fZoom)};
}

// Handle rectangles are in scrolled pixels, so only the scroll is added to the point, with no unit
// conversion. The first selected object in list order whose handle contains the point wins. Right
// and bottom edges are excluded, and `object` may be null.
int CoverEditor::HitTestHandles(POINT client, const PixelMap& map, CBaseObject** object) const {
    const CCanvas* c = Canvas();
    if (!c) return -1;
    for (const auto& o : c->m_objects) {
        if (!o->m_bSelected) continue;
        for (int i = 0; i < 8; ++i) {
            RECT r = GetHandleRect(*o, i, m_fZoom, map.pixelsPerUnit);
            const LONG x = client.x + map.scroll.x, y = client.y + map.scroll.y;
            if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
                if (object) *object = o.get();
                return i;
            }
        }
    }
    return -1;
}

// The last object containing the point is the topmost. `select` selects the first
// (lowest) one that contains it; `deselect` clears every object that does not.
CBaseObject* CoverEditor::HitTestObjects(POINT model, bool select, bool deselect) {
    CCanvas* c = Canvas();
    if (!c) return nullptr;
    CBaseObject* top = nullptr;
    bool selectedOne = false;
    for (auto& o : c->m_objects) {
        if (o->m_rect.Contains(model.x, model.y)) {
            top = o.get();
            // The comma sets both flags, so only the first (lowest) containing object is selected,
            // which may differ from the returned topmost one.
            if (select && !selectedOne) o->m_bSelected = true, selectedOne = true;
        } else if (deselect) {
            o->m_bSelected = false;
        }
    }
    return top;
}

// Moves every selected object by the model difference between two client points, so the step
// follows the zoom; a drag downward lowers model y.
void CoverEditor::MoveSelection(POINT from, POINT to, const PixelMap& map) {
    CCanvas* c = Canvas();
    if (!c) return;
    POINT a = DeviceToModel(from, map), b = DeviceToModel(to, map);
    for (auto& o : c->m_objects)
        if (o->m_bSelected) o->m_rect.Offset(b.x - a.x, b.y - a.y);
}

// Cases 0 to 7 are top-left, top, top-right, left, right, bottom-left, bottom and bottom-right,
// and each moves only its own edges. Edges may pass each other, which is why SelectInRect orders
// rectangles before comparing them.
void CoverEditor::ResizeObject(POINT from, POINT to, const PixelMap& map) {
    if (!m_pDragObject) return;
    POINT a = DeviceToModel(from, map), b = DeviceToModel(to, map);
    const LONG dx = b.x - a.x, dy = b.y - a.y;
    CoverRect& r = m_pDragObject->m_rect;
    switch (m_nHandle) {
    case 0: r.top += dy, r.left += dx; break;
    case 1: r.top += dy; break;
    case 2: r.top += dy, r.right += dx; break;
    case 3: r.left += dx; break;
    case 4: r.right += dx; break;
    case 5: r.bottom += dy, r.left += dx; break;
    case 6: r.bottom += dy; break;
    case 7: r.bottom += dy, r.right += dx; break;
    default: break;
    }
}

void CoverEditor::SelectInRect(const CoverRect& band) {
    CCanvas* c = Canvas();
    if (!c) return;
    const CoverRect b = band.Ordered();
    // Replaces the selection rather than adding to it.
    for (auto& o : c->m_objects) o->m_bSelected = Intersects(o->m_rect.Ordered(), b);
}

void CoverEditor::Snapshot(const char* description) {
    if (doc_) doc_->SaveUndoState(description, true);
}

void CoverEditor::Modified() {
    if (doc_) doc_->SetModifiedFlag(true);
}

// Uses the current pen and fill colours and, unlike text and image inserts, leaves the new object
// unselected.
void CoverEditor::InsertRectangleObj(const CoverRect& band) {
    CCanvas* c = Canvas();
    if (!c) return;
    Snapshot("Eingefügtes Rechteck");
    c->m_objects.push_back(std::make_unique<CRectangleObj>(band, m_crPen, m_crFill));
    Modified();
}

bool CoverEditor::InsertTextObj(const CoverRect& band) {
    // The dialog edits an object that is not yet in the document; on cancel the unique_ptr
    // destroys it.
    auto text = std::make_unique<CTextObj>(band);
    CTextDlg dialog(text.get());
    if (dialog.DoModal() != IDOK) return false;
    CCanvas* c = Canvas();
    if (!c || !doc_) return false;
    // The snapshot only once the text is kept: a cancelled insert leaves no empty step.
    Snapshot("Eingefügter Text");
    CoverRect& r = text->m_rect;
    // A zero width or height means a click without a drag, so the size is measured from the text.
    // An escapement of 900 gives 900 % 1800 = 900, so the block is turned and the width comes from
    // the height sum. The block grows downward from the click, so bottom decreases.
    if (r.left == r.right || r.top == r.bottom) {
        const TextBlockSize size = MeasureTextBlock(*doc_, *text);
        if (text->m_logFont.lfEscapement % 1800 != 0)
            r.right = r.left + size.heightSum, r.bottom = r.bottom - size.widthMax;
        else
            r.right = r.left + size.widthMax, r.bottom = r.bottom - size.heightSum;
    }
    text->m_bSelected = true;
    c->m_objects.push_back(std::move(text));
    Modified();
    return true;
}

bool CoverEditor::InsertImageObj(const CoverRect& band) {
    CFileDialog dialog(true, {}, {}, CFileDialog::OFN_HIDEREADONLY, kImageFilter);
    if (dialog.DoModal() != IDOK) return false;
    CCanvas* c = Canvas();
    if (!c) return false;
    auto image = std::make_unique<CImageObj>(dialog.GetPathName(), band);
    if (image->IsRefused()) {
        ReportRefusedImage(*image);
        return false;
    }
    Snapshot("Eingefügtes Bild");
    CoverRect& r = image->m_rect;
    if (r.left == r.right || r.top == r.bottom) {
        // The pixel size is scaled with integer maths, multiplying first: an image 600 pixels wide
        // gets 600 * 2540 / 300 = 5080 units.
        r.right = r.left + image->ImageWidth() * 2540 / 300;
        r.bottom = r.bottom - image->ImageHeight() * 2540 / 300;
    }
    image->m_bSelected = true;
    c->m_objects.push_back(std::move(image));
    Modified();
    return true;
}

bool CoverEditor::EditObjectProperties(POINT client, const PixelMap& map) {
    // Selects the first object under the point and deselects all others before the dialog opens.
    CBaseObject* o = HitTestObjects(DeviceToModel(client, map), true, true);
    if (!o || !doc_) return false;
    // The kind is checked before the cast, and an unknown kind returns before any snapshot.
    auto* rect = o->m_nKind == OBJ_RECTANGLE ? dynamic_cast<CRectangleObj*>(o) : nullptr;
    auto* text = o->m_nKind == OBJ_TEXT ? dynamic_cast<CTextObj*>(o) : nullptr;
    auto* image = o->m_nKind == OBJ_IMAGE ? dynamic_cast<CImageObj*>(o) : nullptr;
    if (!rect && !text && !image) return false;
    // The snapshot comes before the dialog, and DropLastUndoState removes it on cancel or refusal,
    // so a failed edit leaves no undo step.
    Snapshot("Einstellungen ändern");
    bool ok = false;
    if (rect) {
        CRectangleDlg dialog(rect);
        ok = dialog.DoModal() == IDOK;
    } else if (text) {
        CTextDlg dialog(text);
        ok = dialog.DoModal() == IDOK;
    } else {
        CFileDialog dialog(true, {}, image->m_strPath, CFileDialog::OFN_HIDEREADONLY, kImageFilter);
        ok = dialog.DoModal() == IDOK;
        if (ok) {
            const std::string before = image->m_strPath;
            image->SetPath(dialog.GetPathName());
            if (image->IsRefused()) {
                ReportRefusedImage(*image);
                // A refused image keeps its previous file.
                image->SetPath(before);
                ok = false;
            }
        }
    }
    if (!ok) {
        doc_->DropLastUndoState();
        return false;
    }
    Modified();
    return true;
}

// A handle hit wins over an object hit, so a selected object can be resized even under another
// object. Tools other than select always drag a band. Under select, Ctrl toggles the object, and a
// plain click on an unselected object clears the others unless Shift is held. Either case then
// drags it.
void CoverEditor::ButtonDown(UINT flags, POINT client, const PixelMap& map) {
    m_rcBand = RECT{client.x, client.y, client.x, client.y};
    m_ptLast = client;
    m_bFirstMove = true;
    CBaseObject* object = nullptr;
    int handle = HitTestHandles(client, map, &object);
    if (handle >= 0) {
        m_nHandle = handle;
        m_pDragObject = object;
        m_nDragMode = DRAG_RESIZE;
        return;
    }
    CBaseObject* o = HitTestObjects(DeviceToModel(client, map), false, false);
    m_nDragMode = DRAG_BAND;
    if (!o || m_nTool != TOOL_SELECT) return;
    if (flags & MK_CONTROL) {
        o->m_bSelected = !o->m_bSelected;
    } else {
        if (!o->m_bSelected && !(flags & MK_SHIFT)) doc_->SetCanvasSelection(m_nCanvasKind, false);
        o->m_bSelected = true;
    }
    m_nDragMode = DRAG_MOVE;
}

void CoverEditor::MouseMove(POINT client, const PixelMap& map) {
    switch (m_nDragMode) {
    case DRAG_BAND: m_rcBand.right = client.x, m_rcBand.bottom = client.y; break;
    case DRAG_MOVE:
    case DRAG_RESIZE:
        // The snapshot is taken only on the first move, so a whole drag is one undo step.
        if (m_bFirstMove) Snapshot("Verschieben");
        if (m_nDragMode == DRAG_MOVE)
            MoveSelection(m_ptLast, client, map);
        else
            ResizeObject(m_ptLast, client, map);
        // A moved object is a change to save.
        if (!(client == m_ptLast)) Modified();
        break;
    default: break;
    }
    m_ptLast = client;
    m_bFirstMove = false;
}

CoverRect CoverEditor::BandToModel(const PixelMap& map) const {
    POINT a = DeviceToModel(POINT{m_rcBand.left, m_rcBand.top}, map);
    POINT b = DeviceToModel(POINT{m_rcBand.right, m_rcBand.bottom}, map);
    return CoverRect{a.x, a.y, b.x, b.y};
}

void CoverEditor::ButtonUp(POINT client, const PixelMap& map) {
    // The toolkit may report no move to where the button came up (a busy program gets
    // the release before or instead of the last moves): the drag still ends there.
    if ((m_nDragMode == DRAG_MOVE || m_nDragMode == DRAG_RESIZE) && !(client == m_ptLast)) MouseMove(client, map);
    if (m_nDragMode == DRAG_BAND) {
        m_rcBand.right = client.x, m_rcBand.bottom = client.y;
        const CoverRect band = BandToModel(map);
        switch (m_nTool) {
        case TOOL_SELECT:
            // m_bFirstMove is still true when nothing moved since the press, so a plain click
            // clears the selection instead of band-selecting.
            if (m_bFirstMove) {
                if (doc_) doc_->SetCanvasSelection(m_nCanvasKind, false);
            } else {
                SelectInRect(band);
            }
            break;
        case TOOL_RECTANGLE: InsertRectangleObj(band); break;
        case TOOL_TEXT: InsertTextObj(band); break;
        case TOOL_IMAGE: InsertImageObj(band); break;
        default: break;
        }
        // Every band returns to the select tool, so an insert tool is used once.
        m_nTool = TOOL_SELECT;
    }
    m_nDragMode = DRAG_NONE;
    m_pDragObject = nullptr;
}

// Reuses MoveSelection with a one-pixel client step, so the model step depends on pixels per unit
// and zoom. Because ToUnits negates y, Up raises model y.
bool CoverEditor::ArrowKey(UINT key, const PixelMap& map) {
    POINT from{}, to{};
    switch (key) {
    case VK_LEFT: from = {1, 0}; break;
    case VK_RIGHT: to = {1, 0}; break;
    case VK_UP: from = {0, 1}; break;
    case VK_DOWN: to = {0, 1}; break;
    default: return false;
    }
    // Nothing selected: no step and no change.
    if (SelectedCount() == 0) return false;
    Snapshot("Verschieben");
    MoveSelection(from, to, map);
    Modified();
    return true;
}

int CoverEditor::SelectedCount() const {
    const CCanvas* c = Canvas();
    if (!c) return 0;
    return static_cast<int>(std::count_if(c->m_objects.begin(), c->m_objects.end(), [](const auto& o) { return o->m_bSelected; }));
}

// Only the first selected object in list order moves. The end of the list is drawn on top: front
// rotates it to the end, back to the start, and forward and backward swap it with a neighbour. The
// snapshot and the modified flag are set even when nothing moves.
void CoverEditor::ZOrder(UINT command) {
    CCanvas* c = Canvas();
    if (!c) return;
    Snapshot("Verschieben");
    auto& list = c->m_objects;
    auto it = std::find_if(list.begin(), list.end(), [](const auto& o) { return o->m_bSelected; });
    if (it != list.end()) {
        const auto i = it - list.begin();
        switch (command) {
        case ID_ZORDER_FRONT: std::rotate(it, it + 1, list.end()); break;
        case ID_ZORDER_FORWARD:
            if (it + 1 != list.end()) std::iter_swap(it, it + 1);
            break;
        case ID_ZORDER_BACKWARD:
            if (i > 0) std::iter_swap(it, it - 1);
            break;
        case ID_ZORDER_BACK: std::rotate(list.begin(), it, it + 1); break;
        default: break;
        }
    }
    Modified();
}

void CoverEditor::Copy() {
    if (doc_) doc_->CopySelection(m_nCanvasKind);
}

void CoverEditor::Cut() {
    if (!doc_) return;
    // Copies before deleting, so the clipboard holds what was removed.
    Snapshot("Ausschneiden");
    doc_->CopySelection(m_nCanvasKind);
    doc_->DeleteSelection(m_nCanvasKind);
    Modified();
}

void CoverEditor::Paste() {
    if (!doc_) return;
    Snapshot("Einfügen");
    doc_->PasteObjects(m_nCanvasKind);
    Modified();
}

void CoverEditor::Delete() {
    if (!doc_) return;
    Snapshot("Löschen");
    doc_->DeleteSelection(m_nCanvasKind);
    Modified();
}

void CoverEditor::SelectAll() {
    if (doc_) doc_->SetCanvasSelection(m_nCanvasKind, true);
}

void CoverEditor::SetZoom(float zoom) {
    // NaN is the only value unequal to itself.
    if (!(zoom == zoom)) return;  // NaN
    m_fZoom = std::clamp(zoom, kMinZoom, kMaxZoom);
}

// Takes the smaller ratio so the whole canvas fits: a client of 800 x 600 units and a canvas of
// 400 x 600 give min(1, 2) = 1.
void CoverEditor::FitToWindow(const PixelMap& map) {
    const CCanvas* c = Canvas();
    const SIZE client = map.ClientUnits();
    if (!c || client.cx <= 0 || client.cy <= 0 || c->m_nWidth <= 0 || c->m_nHeight <= 0) return;
    SetZoom(std::min(static_cast<float>(client.cy) / c->m_nHeight, static_cast<float>(client.cx) / c->m_nWidth));
}

}  // namespace cover
