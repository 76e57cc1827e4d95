/*
 * Edits a volume curve on an effect's property page. A child window draws the points and turns
 * clicks and drags into changes to its sorted point list, and the hosting dialog copies the whole
 * list into the effect after every change. CurveGeometry converts between curve points (position 0
 * to 1, gain in dB) and pixels of a plot inset from the window. Refresh reads the effect's points
 * back when the page is shown or when a store is refused.
 */
#include "effectpages/CurvePage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <wx/dc.h>
#include <wx/settings.h>

#include "platform/ui/wx/WxSupport.h"

namespace effectpages {

namespace {

constexpr UINT kCurveLayoutId = 30001;
constexpr int kFrameId = 1200;
constexpr int kCurveId = 1201;
constexpr int kGrab = 6;  // pixels around a point that pick it

class CurveDialog;

class CurveView : public CWnd {
public:
    explicit CurveView(CurveDialog& owner) : owner_(owner) {
        AddMessage(WM_RBUTTONDOWN, [this](WPARAM, LPARAM l) {
            OnRightDown(POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)});
            return LRESULT(0);
        });
    }
    // Kept sorted by position: OnLButtonDown inserts in order, and OnMouseMove holds a dragged
    // point between its neighbours.
    std::vector<CurvePoint> points;

    bool OnEraseBkgnd(CDC*) override { return true; }
    void OnPaint(CDC* dc) override;
    void OnLButtonDown(UINT, POINT p) override;
    void OnMouseMove(UINT, POINT p) override;
    void OnLButtonUp(UINT, POINT p) override;

private:
    CurveGeometry Geometry() const {
        const RECT r = GetClientRect();
        return CurveGeometry(SIZE{r.Width(), r.Height()});
    }
    // The point under `p`, or -1.
    int Hit(POINT p) const;
    void OnRightDown(POINT p);
    void Commit();

    CurveDialog& owner_;
    // Index into points of the point being dragged, or -1; that point is painted orange.
    int dragging_ = -1;
};

class CurveDialog : public PageDialog {
public:
    CurveDialog(const DialogTemplate& layout, IVolumeCurvePoints* curve) : PageDialog(layout), curve_(curve), view_(*this) {}
    ~CurveDialog() override { view_.DestroyWindow(); }

    bool OnInitDialog() override {
        PageDialog::OnInitDialog();
        // The view fills the frame item's client area as the frame's child; without that item
        // there is no view, though Refresh still reads the points.
        if (CWnd* frame = GetDlgItem(kFrameId)) view_.Create("", WS_CHILD | WS_VISIBLE, frame->GetClientRect(), frame, kCurveId);
        Refresh();
        return true;
    }

    void Refresh() override {
        // The count sizes the buffer, then the list is cut to the number GetPoints reports; a
        // negative count gives an empty list.
        LONG count = 0;
        curve_->GetPointCount(&count);
        view_.points.resize(static_cast<std::size_t>(std::max<LONG>(count, 0)));
        curve_->GetPoints(count, view_.points.data(), &count);
        view_.points.resize(static_cast<std::size_t>(std::max<LONG>(count, 0)));
        view_.Invalidate();
    }

    // The view's points into the effect; false (and the effect's points back) when refused.
    void Store() {
        // A refused list is replaced by the effect's own points, and Changed marks the page dirty
        // either way.
        if (FAILED(curve_->SetPoints(static_cast<LONG>(view_.points.size()), view_.points.data()))) Refresh();
        Changed();
    }

private:
    CComPtr<IVolumeCurvePoints> curve_;
    CurveView view_;
};

void CurveView::Commit() {
    owner_.Store();
    Invalidate();
}

int CurveView::Hit(POINT p) const {
    const CurveGeometry g = Geometry();
    // Distance is the larger of the two offsets, so the grab area is a square; with the start at
    // kGrab + 1 and a strict less-than, the earlier of two equally close points wins.
    int best = -1, bestDistance = kGrab + 1;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const POINT at = g.At(points[i]);
        const int d = std::max(std::abs(at.x - p.x), std::abs(at.y - p.y));
        if (d < bestDistance) best = static_cast<int>(i), bestDistance = d;
    }
    return best;
}

void CurveView::OnLButtonDown(UINT, POINT p) {
    dragging_ = Hit(p);
    if (dragging_ < 0) {
        // A click on empty space at the point limit does nothing and takes no capture.
        if (points.size() >= static_cast<std::size_t>(kCurveMaxPoints)) return;
        const CurvePoint added = Geometry().PointAt(p);
        // upper_bound places the new point after any point with the same position: positions 0.2,
        // 0.5, 0.5 and a click at 0.5 give index 3, which becomes the dragged point.
        const auto at = std::upper_bound(points.begin(), points.end(), added.position,
                                         [](float x, const CurvePoint& q) { return x < q.position; });
        dragging_ = static_cast<int>(points.insert(at, added) - points.begin());
        Commit();
    }
    SetCapture();
}

void CurveView::OnMouseMove(UINT, POINT p) {
    if (dragging_ < 0 || dragging_ >= static_cast<int>(points.size())) return;
    const auto i = static_cast<std::size_t>(dragging_);
    CurvePoint moved = Geometry().PointAt(p);
    // A point stays between its neighbours, so the order holds.
    const float low = i > 0 ? points[i - 1].position : 0.0f;
    const float high = i + 1 < points.size() ? points[i + 1].position : 1.0f;
    moved.position = std::clamp(moved.position, low, high);
    // An unchanged point skips the store, since each commit writes the whole list.
    if (moved.position == points[i].position && moved.gainDb == points[i].gainDb) return;
    points[i] = moved;
    Commit();
}

void CurveView::OnLButtonUp(UINT flags, POINT p) {
    OnMouseMove(flags, p);
    dragging_ = -1;
    ReleaseCapture();
}

void CurveView::OnRightDown(POINT p) {
    const int i = Hit(p);
    // Erasing during a drag would shift the dragged index, so a right click is ignored then.
    if (i < 0 || dragging_ >= 0) return;
    points.erase(points.begin() + i);
    Commit();
}

void CurveView::OnPaint(CDC* cdc) {
    wxDC& dc = cdc->Dc();
    const RECT client = GetClientRect();
    const CurveGeometry g(SIZE{client.Width(), client.Height()});
    const RECT plot = g.Plot();
    dc.SetBackground(wxBrush(wxColour(240, 240, 240)));
    dc.Clear();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(ToWxRect(plot));
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Smaller());
    dc.SetTextForeground(wxColour(80, 80, 80));
    // Every 12 dB a line, every 24 dB a label; 0 dB stands out.
    for (int db = static_cast<int>(kCurveMaxDb); db >= static_cast<int>(kCurveMinDb); db -= 12) {
        const int y = g.YOf(db);
        dc.SetPen(wxPen(db == 0 ? wxColour(150, 150, 150) : wxColour(225, 225, 225)));
        dc.DrawLine(plot.left, y, plot.right, y);
        if (db % 24 == 0) {
            const wxString label = wxString::Format(db > 0 ? "+%d dB" : "%d dB", db);
            const wxSize s = dc.GetTextExtent(label);
            // The label is right-aligned 4 pixels left of the plot, in the margin CurveGeometry
            // leaves, and centred on its line.
            dc.DrawText(label, plot.left - s.x - 4, y - s.y / 2);
        }
    }
    for (int percent = 0; percent <= 100; percent += 25) {
        const int x = g.At(CurvePoint{percent / 100.0f, 0}).x;
        dc.SetPen(wxPen(wxColour(225, 225, 225)));
        dc.DrawLine(x, plot.top, x, plot.bottom);
        const wxString label = wxString::Format("%d %%", percent);
        const wxSize s = dc.GetTextExtent(label);
        // Clamping keeps the 0 % and 100 % labels inside the window.
        dc.DrawText(label, std::clamp(x - s.x / 2, 0, client.right - s.x), plot.bottom + 3);
    }
    // The gain holds level before the first point and after the last.
    std::vector<wxPoint> line;
    if (points.empty()) {
        // plot.right - 1 is the last pixel column, the same column At gives for position 1.
        line = {wxPoint(plot.left, g.YOf(0)), wxPoint(plot.right - 1, g.YOf(0))};
    } else {
        line.emplace_back(plot.left, g.At(points.front()).y);
        for (const CurvePoint& p : points) line.emplace_back(g.At(p).x, g.At(p).y);
        line.emplace_back(plot.right - 1, g.At(points.back()).y);
    }
    dc.SetPen(wxPen(wxColour(30, 90, 180), 2));
    dc.DrawLines(static_cast<int>(line.size()), line.data());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const POINT at = g.At(points[i]);
        dc.SetPen(wxPen(wxColour(20, 50, 120)));
        dc.SetBrush(wxBrush(static_cast<int>(i) == dragging_ ? wxColour(230, 120, 30) : wxColour(30, 90, 180)));
        dc.DrawRectangle(at.x - 3, at.y - 3, 7, 7);
    }
}

DialogTemplate MakeLayout() {
    DialogTemplate layout;
    layout.id = kCurveLayoutId;
    layout.styles = {"CHILD"};
    layout.size = SIZE{300, 152};
    DialogItem frame;
    frame.kind = "FRAME";
    frame.id = kFrameId;
    frame.rect = RECT{7, 7, 293, 131};
    layout.items.push_back(frame);
    DialogItem hint;
    hint.kind = "LTEXT";
    hint.rect = RECT{7, 136, 293, 146};
    hint.text = "Klicken fügt einen Punkt hinzu, Ziehen verschiebt ihn, ein Rechtsklick entfernt ihn.";
    layout.items.push_back(hint);
    return layout;
}

}  // namespace

CurveGeometry::CurveGeometry(SIZE window) {
    // Room for the dB labels on the left and the percentages below.
    plot_ = RECT{46, 8, std::max<LONG>(47, window.cx - 12), std::max<LONG>(9, window.cy - 20)};
}

POINT CurveGeometry::At(const CurvePoint& p) const {
    // Positions 0 and 1 fall on the first and last columns: with width 342, position 0.5 gives 46
    // + 0.5 * 341 = 216.5, which rounds to 217.
    const double x = plot_.left + double(p.position) * (plot_.Width() - 1);
    return POINT{static_cast<LONG>(std::lround(x)), YOf(p.gainDb)};
}

int CurveGeometry::YOf(double db) const {
    // kCurveMaxDb maps to the top row and kCurveMinDb to Height - 1 rows below it, so a gain
    // halfway between them lands on the middle row.
    return static_cast<int>(std::lround(plot_.top + (kCurveMaxDb - db) / (kCurveMaxDb - kCurveMinDb) * (plot_.Height() - 1)));
}

CurvePoint CurveGeometry::PointAt(POINT p) const {
    // Undoes At and YOf. Fractions are clamped to 0..1, so clicks in the margins snap to an edge;
    // max(1, ...) keeps a one-pixel plot from dividing by zero.
    const double x = std::clamp(double(p.x - plot_.left) / std::max<LONG>(1, plot_.Width() - 1), 0.0, 1.0);
    const double y = std::clamp(double(p.y - plot_.top) / std::max<LONG>(1, plot_.Height() - 1), 0.0, 1.0);
    // Whole tenths of a dB are what the eye can place.
    const double db = std::round((kCurveMaxDb - y * (kCurveMaxDb - kCurveMinDb)) * 10) / 10;
    return CurvePoint{static_cast<float>(x), static_cast<float>(std::clamp(db, double(kCurveMinDb), double(kCurveMaxDb)))};
}

CurvePage::CurvePage() : layout_(MakeLayout()) {}

bool CurvePage::Bind(IUnknown* object) {
    // Returning false makes SetObjects answer E_NOINTERFACE.
    curve_ = CComQIPtr<IVolumeCurvePoints>(object);
    return curve_ != nullptr;
}

std::unique_ptr<PageDialog> CurvePage::MakeDialog() { return std::make_unique<CurveDialog>(layout_, curve_); }

}  // namespace effectpages
