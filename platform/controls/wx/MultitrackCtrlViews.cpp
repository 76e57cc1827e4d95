// The wx views of the multitrack display and the track header strip.
#include <algorithm>

#include <wx/dc.h>
#include <wx/dnd.h>
#include <wx/image.h>
#include <wx/timer.h>

#include "platform/controls/MultitrackCtrlControl.h"
#include "platform/controls/TrackHeaderCtrl.h"
#include "platform/controls/wx/ControlViews.h"
#include "platform/ui/wx/WxSupport.h"

namespace {

// Unpacks a 0xRRGGBB value into its three byte channels; for example 0x3366CC gives red 0x33,
// green 0x66 and blue 0xCC.
wxColour MultitrackColour(mtdisplay::Rgb c) { return wxColour((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

// Builds a fresh 7-point sans font on each call; the header asks for bold only on the master row
// and selected rows, and label and button text always use the plain one.
wxFont MultitrackFont(bool bold = false) {
    wxFontInfo info(7);
    info.Family(wxFONTFAMILY_SWISS).FaceName("DejaVu Sans");
    if (bold) info.Bold();
    return wxFont(info);
}

class MultitrackDisplayView;

// Files dragged in from the desktop.
class MultitrackFileDrop : public wxFileDropTarget {
public:
    // Holds the view as a plain pointer; SetDropTarget hands this object to the view's window, so
    // the window owns it.
    explicit MultitrackFileDrop(MultitrackDisplayView* view) : view_(view) {}
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names) override;

private:
    MultitrackDisplayView* view_;
};

class MultitrackDisplayView : public ControlView {
public:
    // The display polls the session player this often while it plays, and not otherwise.
    static constexpr int kTickMs = 30;

    MultitrackDisplayView(MultitrackControl& c, wxWindow* parent, const RECT& r, int id, DWORD style)
        : ControlView(c, parent, r, id, style), display_(c), timer_(this) {
        SetDropTarget(new MultitrackFileDrop(this));
        // After Detach, Control() is null, so a late tick neither advances the display nor
        // restarts the timer; otherwise PaceTicks stops the timer once the tick finds playback
        // over.
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            if (!Control()) return;
            display_.Tick();
            PaceTicks();
        });
        // Right-button release is sent on its own as WM_RBUTTONUP, with the client coordinates
        // packed into lParam and no key-state flags in wParam.
        Bind(wxEVT_RIGHT_UP, [this](wxMouseEvent& e) { Deliver(WM_RBUTTONUP, 0, MAKELPARAM(e.GetX(), e.GetY())); });
    }
    // Stops the timer so no further ticks are raised for this view once it is being destroyed.
    ~MultitrackDisplayView() override { timer_.Stop(); }
    // Each repaint request also checks playback, which is how ticking starts when the control
    // repaints at the start of play.
    void Repaint() override {
        ControlView::Repaint();
        if (Control()) PaceTicks();
    }

    // Converts the dropped names to UTF-8 paths and passes them on with the drop point in client
    // coordinates; once the view is detached, drops are ignored.
    void Drop(int x, int y, const wxArrayString& names) {
        if (!Control()) return;
        std::vector<std::string> paths;
        for (const wxString& n : names) paths.push_back(n.ToStdString(wxConvUTF8));
        display_.DropFiles(paths, x, y);
    }

protected:
    void Paint(wxDC& dc) override {
        // The size is the window's own, whatever size message a host passed on.
        const wxSize size = GetClientSize();
        // When the window and the display disagree on size, a WM_SIZE goes through first, so
        // Render draws at the current size; for example, a 640×200 window over a display of
        // 600×200 delivers WM_SIZE packing 640 and 200.
        if (size.x != display_.Size().cx || size.y != display_.Size().cy)
            Deliver(WM_SIZE, SIZE_RESTORED, MAKELPARAM(size.x, size.y));
        // Drops the previous paint's labels before Render fills the list again.
        labels_.clear();
        display_.Render(pixels_, &labels_);
        // An empty buffer, for example from a zero-sized window, draws nothing, not even the
        // labels.
        if (pixels_.width <= 0 || pixels_.height <= 0) return;
        DrawPixels(dc, pixels_.data.data(), pixels_.width, pixels_.height);
        dc.SetFont(MultitrackFont());
        for (const mtdisplay::Label& l : labels_) {
            const wxString text = wxString::FromUTF8(l.text.c_str());
            // Clips each label to its own width and one line (+1 px), so long text can't spill
            // into the next label; the clip is undone at the end of each pass.
            wxDCClipper clip(dc, wxRect(l.x, l.y, l.width, dc.GetCharHeight() + 1));
            dc.SetTextForeground(MultitrackColour(l.colour));
            dc.DrawText(text, l.x, l.y);
        }
    }

private:
    // Only playback needs the ticks (the control repaints when it starts); an idle
    // session never wakes.
    void PaceTicks() {
        // Starts the timer only when it isn't running, because restarting a running timer would
        // push the next tick back on every repaint.
        if (!display_.Playing())
            timer_.Stop();
        else if (!timer_.IsRunning())
            timer_.Start(kTickMs);
    }
    MultitrackControl& display_;
    wxTimer timer_;
    // Kept between paints so the pixel and label buffers are reused rather than rebuilt each time.
    mtdisplay::Pixels pixels_;
    std::vector<mtdisplay::Label> labels_;
};

bool MultitrackFileDrop::OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names) {
    view_->Drop(x, y, names);
    // Always reports the drop as accepted, even when a detached view ignored it.
    return true;
}

class TrackHeaderView : public ControlView {
public:
    TrackHeaderView(TrackHeaderControl& c, wxWindow* parent, const RECT& r, int id, DWORD style)
        : ControlView(c, parent, r, id, style), header_(c) {}

protected:
    void Paint(wxDC& dc) override {
        const wxSize size = GetClientSize();
        const wxColour back(0xE8, 0xEE, 0xFF), frame(0x78, 0x96, 0xB4);
        dc.SetBackground(wxBrush(back));
        dc.Clear();
        const int top = header_.Top();
        for (const TrackHeaderControl::Row& row : header_.Rows()) {
            // A negative track index marks the master row.
            const bool master = row.track < 0;
            // The master row is clipped to its own rectangle, and track rows to the band from the
            // header's top down to just above the footer, so scrolled rows are cut at both edges;
            // if the window is too short for that band, its height clamps to 0 and track rows draw
            // nothing.
            wxDCClipper clip(dc, master ? wxRect(0, row.top, size.x, row.height)
                                        : wxRect(0, top, size.x, std::max(size.y - mtdisplay::Model::kFooter - top, 0)));
            dc.SetPen(*wxTRANSPARENT_PEN);
            dc.SetBrush(wxBrush(row.selected ? wxColour(0xDF, 0xE7, 0xF5) : wxColour(0xF4, 0xF6, 0xFB)));
            dc.DrawRectangle(0, row.top, size.x, row.height);
            dc.SetBrush(wxBrush(MultitrackColour(row.colour)));
            dc.DrawRectangle(2, row.top + 2, 8, row.height - 4);
            dc.SetPen(wxPen(frame));
            // The master row's divider is on its top edge; a track row's is on its bottom edge.
            dc.DrawLine(0, master ? row.top : row.top + row.height - 1, size.x, master ? row.top : row.top + row.height - 1);
            dc.SetFont(MultitrackFont(master || row.selected));
            dc.SetTextForeground(wxColour(0x20, 0x28, 0x38));
            dc.DrawText(wxString::FromUTF8(row.name.c_str()), 14, row.top + 4);
            dc.SetFont(MultitrackFont());
            for (int b = 0; b < TrackHeaderControl::kButtonCount; ++b) {
                const RECT& r = row.buttons[b];
                // An empty or inverted rectangle means this row doesn't show that button.
                if (r.right <= r.left) continue;
                const bool on = (b == TrackHeaderControl::Mute && row.mute) || (b == TrackHeaderControl::Solo && row.solo) ||
                                (b == TrackHeaderControl::Record && row.recording);
                // Any button other than mute or solo takes the red colour, but only record can be
                // lit.
                const wxColour onColour = b == TrackHeaderControl::Mute   ? wxColour(0xF0, 0xC8, 0x40)
                                          : b == TrackHeaderControl::Solo ? wxColour(0x70, 0xC8, 0x70)
                                                                          : wxColour(0xE0, 0x50, 0x50);
                dc.SetPen(wxPen(frame));
                dc.SetBrush(wxBrush(on ? onColour : wxColour(0xFB, 0xFC, 0xFF)));
                dc.DrawRoundedRectangle(r.left, r.top, r.right - r.left, r.bottom - r.top, 2);
                const wxString text = wxString::FromUTF8(TrackHeaderControl::ButtonText(TrackHeaderControl::Button(b)).c_str());
                const wxSize e = dc.GetTextExtent(text);
                // Centres the text in the button; for example, a 20-px-wide button with 8-px text
                // puts it 6 px in from the left.
                dc.DrawText(text, r.left + (r.right - r.left - e.x) / 2, r.top + (r.bottom - r.top - e.y) / 2);
            }
        }
        dc.SetPen(wxPen(frame));
        dc.DrawLine(size.x - 1, 0, size.x - 1, size.y);
    }

private:
    TrackHeaderControl& header_;
};

}  // namespace

void RegisterMultitrackControlViews() {
    // Registers the control classes themselves first, then a view for each under the same class
    // identifier.
    RegisterMultitrackControls();
    RegisterControlView(CLSID_MultitrackCtrl, ViewFactory<MultitrackDisplayView, MultitrackControl>());
    RegisterControlView(CLSID_TrackHeaderCtrl, ViewFactory<TrackHeaderView, TrackHeaderControl>());
}
