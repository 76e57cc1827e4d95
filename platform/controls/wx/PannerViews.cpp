// The wx views of the panner and the colour bar.
#include <wx/settings.h>

#include <cmath>

#include "platform/controls/PannerControl.h"
#include "platform/controls/wx/ControlViews.h"

namespace {

// Used to turn the speaker angles from degrees into radians.
constexpr double kPi = 3.14159265358979323846;

class PannerView : public ControlView {
public:
    PannerView(PannerControl& c, wxWindow* parent, const RECT& r, int id, DWORD style)
        : ControlView(c, parent, r, id, style), panner_(c) {}

protected:
    void Paint(wxDC& dc) override {
        const wxSize s = GetClientSize();
        // The geometry helpers take a Windows SIZE, so the client size is copied into one.
        const SIZE size{s.x, s.y};
        dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)));
        dc.Clear();
        const bool square = panner_.Square();
        const RECT f = PannerGeometry::Field(size, square);
        const wxColour line(120, 150, 180), speaker(70, 110, 150);
        dc.SetPen(wxPen(line));
        if (square) {
            dc.SetBrush(wxBrush(wxColour(232, 238, 255)));
            dc.DrawRectangle(f.left, f.top, f.right - f.left, f.bottom - f.top);
            const int cx = (f.left + f.right) / 2, cy = (f.top + f.bottom) / 2;
            dc.DrawLine(f.left, cy, f.right, cy);
            dc.DrawLine(cx, f.top, cx, f.bottom);
            // Speakers sit on a circle 4 px inside half the field's width; the height is not used.
            const double radius = (f.right - f.left) / 2.0 - 4;
            dc.SetBrush(wxBrush(speaker));
            for (int angle : PannerGeometry::SpeakerAngles(panner_.Channels())) {
                // Angles run clockwise from the top, because x adds the sine and y subtracts the
                // cosine on a downward y axis; for example, 90° gives (cx + radius, cy).
                const double a = angle * kPi / 180.0;
                // Each speaker is a 7×7 square centred on its point.
                dc.DrawRectangle(int(cx + radius * std::sin(a)) - 3, int(cy - radius * std::cos(a)) - 3, 7, 7);
            }
        } else {
            // The line layout is a single line along the field's top, with a speaker at each end
            // and a short tick at the centre.
            dc.DrawLine(f.left, f.top, f.right, f.top);
            dc.SetBrush(wxBrush(speaker));
            dc.DrawRectangle(f.left - 3, f.top - 3, 7, 7);
            dc.DrawRectangle(f.right - 3, f.top - 3, 7, 7);
            dc.DrawLine((f.left + f.right) / 2, f.top - 4, (f.left + f.right) / 2, f.top + 5);
        }
        const POINT p = PannerGeometry::PixelOf(panner_.X(), panner_.Y(), size, square);
        dc.SetPen(wxPen(wxColour(20, 40, 80)));
        // The position dot turns grey while the window is disabled.
        dc.SetBrush(wxBrush(IsEnabled() ? wxColour(220, 60, 40) : wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT)));
        dc.DrawCircle(p.x, p.y, 5);
    }

private:
    PannerControl& panner_;
};

class ColorBarView : public ControlView {
public:
    ColorBarView(ColorBarControl& c, wxWindow* parent, const RECT& r, int id, DWORD style)
        : ControlView(c, parent, r, id, style), bar_(c) {}

protected:
    void Paint(wxDC& dc) override {
        dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
        dc.Clear();
        const auto& colors = bar_.Colors();
        for (LONG i = 0; i < LONG(colors.size()); ++i) {
            const RECT r = bar_.SwatchRect(i);
            dc.SetPen(wxPen(wxColour(90, 90, 90)));
            dc.SetBrush(wxBrush(ToWxColour(colors[std::size_t(i)])));
            // Each swatch fills its rectangle less 2 px on every side, with a grey outline.
            dc.DrawRectangle(r.left + 2, r.top + 2, r.right - r.left - 4, r.bottom - r.top - 4);
        }
        // The selection frame is drawn after all swatches so it lies on top; a negative index
        // means nothing is selected.
        if (bar_.Selected() >= 0) {
            const RECT r = bar_.SwatchRect(bar_.Selected());
            dc.SetBrush(*wxTRANSPARENT_BRUSH);
            dc.SetPen(wxPen(*wxBLACK, 2));
            dc.DrawRectangle(r.left + 1, r.top + 1, r.right - r.left - 2, r.bottom - r.top - 2);
        }
    }

private:
    ColorBarControl& bar_;
};

}  // namespace

void RegisterPannerControlViews() {
    // Registers the control classes first, then their views under the same class identifiers.
    RegisterPannerControls();
    RegisterControlView(CLSID_PannerCtrl, ViewFactory<PannerView, PannerControl>());
    RegisterControlView(CLSID_ColorBarCtrl, ViewFactory<ColorBarView, ColorBarControl>());
}
