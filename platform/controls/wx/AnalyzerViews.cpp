// The wx views of the analyzer controls. Each runs a timer of 40 ms on the user-interface
// thread that takes what the feeding threads left and repaints when the picture changed.
#include <algorithm>
#include <cmath>

#include <wx/dc.h>
#include <wx/menu.h>
#include <wx/timer.h>

#include "platform/controls/AnalyzerControls.h"
#include "platform/controls/wx/ControlViews.h"
#include "platform/ui/wx/WxSupport.h"

namespace {

const wxColour kBlack(16, 20, 28);
const wxColour kGrid(70, 78, 96);
const wxColour kLabel(170, 178, 196);

// The colour of a level: green, yellow from −18 dBFS, red from −6 dBFS.
wxColour LevelColour(double db) {
    // Both thresholds are inclusive: −6 dBFS is red, −18 dBFS is yellow, and −10 dBFS is yellow.
    if (db >= -6) return wxColour(230, 60, 40);
    if (db >= -18) return wxColour(240, 200, 40);
    return wxColour(60, 200, 90);
}

wxFont Small() { return wxFont(wxFontInfo(7).Family(wxFONTFAMILY_SWISS)); }

// AnalyzerView ticks its control on a timer. Tick returns whether the picture changed, and after
// kAnalyzerQuietTicks unchanged ticks in a row the view sleeps until the control calls its
// wake-up.
template <class Object>
class AnalyzerView : public ControlView {
public:
    AnalyzerView(Object& c, wxWindow* parent, const RECT& r, int id, DWORD style)
        : ControlView(c, parent, r, id, style), object_(c), timer_(this) {
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            if (!Control()) return;
            // Each tick passes the timer interval in milliseconds. Any tick that changes the
            // picture resets the quiet count to 0.
            quietTicks_ = object_.Tick(timer_.GetInterval()) ? 0 : quietTicks_ + 1;
            if (quietTicks_ < kAnalyzerQuietTicks) return;
            // The picture stands still: no ticks until audio comes; what came meanwhile
            // is shown at once.
            timer_.Stop();
            // Tick(0) runs after Sleep with no elapsed time, picking up whatever arrived before
            // sleeping. If it shows a change, Wake restarts the timer.
            object_.Sleep();
            if (object_.Tick(0)) Wake();
        });
        // Any thread; the wake-up reaches the view through its event queue.
        object_.SetWakeUp([this] { CallAfter([this] { Wake(); }); });
        timer_.Start(kAnalyzerTickMs);
    }
    ~AnalyzerView() override {
        timer_.Stop();
        // Clearing the wake-up stops later wake-ups from the feeding threads from reaching this
        // destroyed view.
        object_.SetWakeUp(nullptr);  // the control outlives its window (the view keeps it)
    }

protected:
    // On the cleared background, in the small font.
    virtual void Draw(wxDC& dc, wxSize size) = 0;
    virtual wxColour Background() const { return kBlack; }
    Object& object_;

private:
    // Resetting the count gives a full quiet period again. The timer restarts only while a control
    // is attached and the timer is stopped.
    void Wake() {
        quietTicks_ = 0;
        if (Control() && !timer_.IsRunning()) timer_.Start(kAnalyzerTickMs);
    }
    void Paint(wxDC& dc) override {
        // Every paint clears to Background() and sets the small font before Draw, so subclasses
        // start on a clean surface.
        dc.SetBackground(wxBrush(Background()));
        dc.Clear();
        dc.SetFont(Small());
        Draw(dc, GetClientSize());
    }
    wxTimer timer_;
    int quietTicks_ = 0;
};

class LevelMeterView : public AnalyzerView<LevelMeterControl> {
public:
    LevelMeterView(LevelMeterControl& c, wxWindow* parent, const RECT& r, int id, DWORD style)
        : AnalyzerView(c, parent, r, id, style) {
        // The user picks the scale here; the host keeps it (it asks the control for its mode).
        Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent&) {
            if (!Control()) return;
            wxMenu menu;
            // Each mode gets one radio item with id kFirstModeId + mode. The handler subtracts the
            // same base to recover the mode.
            for (int mode = 0; mode < analyzer::LevelMeterModel::kModes; ++mode)
                menu.AppendRadioItem(kFirstModeId + mode, wxString::FromUTF8(analyzer::LevelMeterModel::ModeText(mode)));
            menu.Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
                if (Control()) object_.SetMode(LONG(e.GetId() - kFirstModeId));
            });
            PopupMenu(&menu);
        });
        // Answered here: the frame above would disable items that are no command of its own.
        Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) {
            e.Enable(true);
            // The check mark follows the model's current mode each time the menu is updated.
            e.Check(e.GetId() - kFirstModeId == object_.Model().Mode());
        }, kFirstModeId, kFirstModeId + analyzer::LevelMeterModel::kModes - 1);
    }

private:
    // Ids above wxID_HIGHEST do not collide with ids that wx itself assigns.
    static constexpr int kFirstModeId = wxID_HIGHEST + 1;

protected:
    void Draw(wxDC& dc, wxSize size) override {
        // 22 px on the left are kept for scale labels, with 6 px margins at the top and bottom.
        // The height is at least 1.
        const int labels = 22, top = 6, bottom = size.y - 6, height = std::max(bottom - top, 1);
        // Fraction 0 maps to the bottom and 1 to the top. For example, with height 100, fraction
        // 0.25 gives bottom − 25.
        auto y = [&](double fraction) { return bottom - int(std::lround(fraction * height)); };
        dc.SetTextForeground(kLabel);
        dc.SetPen(wxPen(kGrid));
        for (const analyzer::ScaleMark& m : object_.Model().Scale()) {
            const int at = y(m.fraction);
            dc.DrawLine(labels - 3, at, size.x - 2, at);
            const wxSize e = dc.GetTextExtent(m.label);
            // Labels are right-aligned just left of their grid line and clamped so they stay
            // inside the window vertically.
            dc.DrawText(m.label, std::max(labels - 4 - e.x, 0), std::clamp(at - e.y / 2, 0, std::max(size.y - e.y, 0)));
        }
        const auto& channels = object_.Model().Channels();
        if (channels.empty()) return;
        const int n = int(channels.size());
        // Space is at least n pixels. Each channel gets space / n pixels, with a bar 2 px narrower
        // and at least 1 px wide. For example, a width of 100 with 2 channels gives space 76, a
        // slot of 38 and a bar of 36.
        const int space = std::max(size.x - labels - 2, n);
        const int width = std::max(space / n - 2, 1);
        dc.SetPen(*wxTRANSPARENT_PEN);
        for (int c = 0; c < n; ++c) {
            const auto& ch = channels[std::size_t(c)];
            const int x = labels + c * (space / n) + 1;
            const int peak = y(analyzer::ScaleFraction(ch.peakDb)), rms = y(analyzer::ScaleFraction(ch.rmsDb));
            // The peak bar is drawn first in a darker shade, and the RMS bar overlays it. The
            // white 2 px hold line is drawn only above the floor.
            dc.SetBrush(wxBrush(LevelColour(ch.peakDb).ChangeLightness(60)));
            dc.DrawRectangle(x, peak, width, bottom - peak);
            dc.SetBrush(wxBrush(LevelColour(ch.rmsDb)));
            dc.DrawRectangle(x, rms, width, bottom - rms);
            if (ch.heldDb > analyzer::kFloorDb) {
                dc.SetBrush(wxBrush(*wxWHITE));
                dc.DrawRectangle(x, y(analyzer::ScaleFraction(ch.heldDb)), width, 2);
            }
        }
    }
};

class PositionView : public AnalyzerView<PositionDisplayControl> {
public:
    using AnalyzerView::AnalyzerView;

protected:
    wxColour Background() const override { return ToWxColour(object_.BackColor()); }
    void Draw(wxDC& dc, wxSize size) override {
        const wxString text = wxString::FromUTF8(object_.Model().Text());
        // As large as the window allows.
        int points = 28;
        wxFont font(wxFontInfo(points).Family(wxFONTFAMILY_MODERN).Bold());
        dc.SetFont(font);
        wxSize e = dc.GetTextExtent(text);
        // The font shrinks one point at a time until the text fits within width − 4 and the
        // height, stopping at 6 pt.
        while (points > 6 && (e.x > size.x - 4 || e.y > size.y)) {
            font.SetPointSize(--points);
            dc.SetFont(font);
            e = dc.GetTextExtent(text);
        }
        dc.SetTextForeground(ToWxColour(object_.Color()));
        // The text is centred, and it overhangs both sides equally when it still does not fit at 6
        // pt.
        dc.DrawText(text, (size.x - e.x) / 2, (size.y - e.y) / 2);
    }
};

class SpectrumView : public AnalyzerView<SpectrumAnalyzerControl> {
public:
    using AnalyzerView::AnalyzerView;

protected:
    void Draw(wxDC& dc, wxSize size) override {
        const auto& model = object_.Model();
        // The bottom 14 px are kept for the frequency labels.
        const int left = 4, right = size.x - 4, top = 4, bottom = size.y - 14;
        const int height = std::max(bottom - top, 1);
        auto y = [&](double db) { return bottom - int(std::lround(analyzer::SpectrumFraction(db) * height)); };
        dc.SetPen(wxPen(kGrid));
        // Grid lines are drawn every 18 dB from 0 down to just above the spectrum floor.
        for (double db = 0; db > analyzer::kSpectrumFloorDb; db -= 18) dc.DrawLine(left, y(db), right, y(db));
        const int bands = analyzer::SpectrumModel::kBands;
        const double step = double(right - left) / bands;
        for (int b = 0; b < bands; ++b) {
            // The bands share the width evenly, with 1 px left free on each side and a minimum
            // width of 1 px.
            const int x0 = left + int(b * step) + 1, x1 = left + int((b + 1) * step) - 1;
            const double db = model.Bands()[std::size_t(b)];
            dc.SetPen(*wxTRANSPARENT_PEN);
            // The colour is chosen 12 dB higher than the band level. For example, −20 dB is
            // coloured as −8, which is yellow, and −18 dB is coloured as −6, which is red.
            dc.SetBrush(wxBrush(LevelColour(db + 12)));
            dc.DrawRectangle(x0, y(db), std::max(x1 - x0, 1), bottom - y(db));
            const double peak = model.Peaks()[std::size_t(b)];
            if (peak > analyzer::kSpectrumFloorDb) {
                dc.SetBrush(wxBrush(*wxWHITE));
                dc.DrawRectangle(x0, y(peak), std::max(x1 - x0, 1), 2);
            }
        }
        dc.SetTextForeground(kLabel);
        for (double hz : {100.0, 1000.0, 10000.0}) {
            // The position is logarithmic between the lowest and highest band edge. For example,
            // with edges at 20 Hz and 20000 Hz, 1000 Hz falls at log 50 / log 1000 ≈ 0.57.
            // Frequencies outside that range are skipped.
            const double at = std::log(hz / model.BandEdge(0)) / std::log(model.BandEdge(bands) / model.BandEdge(0));
            if (at < 0 || at > 1) continue;
            const int x = left + int(at * (right - left));
            // Values of 1000 and above use the k form, so 1000 gives "1k" and 10000 gives "10k".
            const wxString label = hz >= 1000 ? wxString::Format("%gk", hz / 1000) : wxString::Format("%g", hz);
            dc.DrawText(label, std::clamp(x - dc.GetTextExtent(label).x / 2, 0, size.x), bottom + 1);
        }
    }
};

class PhaseView : public AnalyzerView<PhaseScopeControl> {
public:
    using AnalyzerView::AnalyzerView;

protected:
    void Draw(wxDC& dc, wxSize size) override {
        const auto& model = object_.Model();
        // The goniometer: mid up, side across.
        const int bar = 12, side = std::max(std::min(size.x, size.y - bar - 2), 4);
        const int cx = size.x / 2, cy = side / 2;
        dc.SetPen(wxPen(kGrid));
        dc.DrawLine(cx, 0, cx, side);
        dc.DrawLine(cx - side / 2, cy, cx + side / 2, cy);
        dc.SetPen(wxPen(wxColour(90, 220, 140)));
        for (const auto& [s, m] : model.Points()) {
            // Values are clamped to ±1 so the points stay within the square. Screen y is inverted
            // so that positive mid points upward.
            const int x = cx + int(std::clamp(s, -1.0f, 1.0f) * float(side) / 2);
            const int y = cy - int(std::clamp(m, -1.0f, 1.0f) * float(side) / 2);
            dc.DrawPoint(x, y);
        }
        // The correlation: −1 at the left, +1 at the right.
        const int top = size.y - bar;
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(kGrid));
        dc.DrawRectangle(0, top, size.x, bar);
        const double r = model.Correlation();
        // r = −1 maps to 0 and r = +1 maps to size.x − 1. The bar runs from the centre to that
        // point, is at least 2 px wide, and is red for negative correlation.
        const int at = int(std::lround((r + 1) / 2 * (size.x - 1)));
        dc.SetBrush(wxBrush(r < 0 ? wxColour(230, 60, 40) : wxColour(60, 200, 90)));
        dc.DrawRectangle(std::min(at, size.x / 2), top + 2, std::max(std::abs(at - size.x / 2), 2), bar - 4);
    }
};

}  // namespace

void RegisterAnalyzerControlViews() {
    // The controls are registered before their CLSIDs are tied to view factories.
    RegisterAnalyzerControls();
    RegisterControlView(CLSID_LevelMeterCtrl, ViewFactory<LevelMeterView, LevelMeterControl>());
    RegisterControlView(CLSID_PositionDisplayCtrl, ViewFactory<PositionView, PositionDisplayControl>());
    RegisterControlView(CLSID_SpectrumAnalyzerCtrl, ViewFactory<SpectrumView, SpectrumAnalyzerControl>());
    RegisterControlView(CLSID_PhaseScopeCtrl, ViewFactory<PhaseView, PhaseScopeControl>());
}
