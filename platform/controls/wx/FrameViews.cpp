// The wx views of the panel and the step header.
#include <algorithm>

#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include "platform/controls/FrameControls.h"
#include "platform/controls/wx/ControlViews.h"

namespace {

wxColour OleColour(OLE_COLOR c) {
    if (c & kOleSystemColor) return wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    return ToWxColour(c);
}

// A blue panel with its caption in white at the top; the dialog's items lie over it.
class PanelView : public ControlView {
public:
    PanelView(PanelControl& c, wxWindow* parent, const RECT& r, int id, DWORD style)
        : ControlView(c, parent, r, id, style), panel_(c) {
        Lower();
    }

protected:
    void Paint(wxDC& dc) override {
        const wxSize s = GetClientSize();
        dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
        dc.Clear();
        const wxColour blue(36, 93, 157);
        dc.SetPen(wxPen(blue.ChangeLightness(80)));
        dc.SetBrush(wxBrush(blue));
        dc.DrawRoundedRectangle(0, 0, s.x, s.y, 4);
        wxFont font = GetFont();
        font.SetWeight(wxFONTWEIGHT_BOLD);
        dc.SetFont(font);
        dc.SetTextForeground(*wxWHITE);
        dc.DrawText(wxString::FromUTF8(panel_.Caption().c_str()), 8, 5);
    }

private:
    PanelControl& panel_;
};

// The steps side by side; the current one bold with a bar under it.
class StepListView : public ControlView {
public:
    StepListView(StepListControl& c, wxWindow* parent, const RECT& r, int id, DWORD style)
        : ControlView(c, parent, r, id, style), steps_(c) {}

protected:
    void Paint(wxDC& dc) override {
        const wxSize s = GetClientSize();
        const wxColour back = OleColour(steps_.BackColor());
        dc.SetBackground(wxBrush(back));
        dc.Clear();
        const auto& steps = steps_.Steps();
        if (steps.empty()) return;
        const int w = s.x / int(steps.size());
        // A tall header (the wizard's, with the pages over it) keeps its titles in the top band.
        const int band = std::min(s.y, kStepBand);
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const bool current = LONG(i) == steps_.Current();
            wxFont font = GetFont();
            if (current) font.SetWeight(wxFONTWEIGHT_BOLD);
            dc.SetFont(font);
            dc.SetTextForeground(current ? wxColour(36, 93, 157) : wxColour(90, 90, 90));
            const wxRect cell(int(i) * w + 6, 0, w - 12, band - 4);
            dc.DrawLabel(wxString::FromUTF8(steps[i].c_str()), cell, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
            if (current) {
                dc.SetPen(*wxTRANSPARENT_PEN);
                dc.SetBrush(wxBrush(wxColour(36, 93, 157)));
                dc.DrawRectangle(int(i) * w, band - 3, w, 3);
            }
        }
        dc.SetPen(wxPen(back.ChangeLightness(75)));
        dc.DrawLine(0, band - 1, s.x, band - 1);
    }

private:
    static constexpr int kStepBand = 32;
    StepListControl& steps_;
};

}  // namespace

void RegisterFrameControlViews() {
    RegisterControlView(CLSID_PanelCtrl, ViewFactory<PanelView, PanelControl>());
    RegisterControlView(CLSID_StepListCtrl, ViewFactory<StepListView, StepListControl>());
}
