/*
 * Gives three controls wx windows that draw them: a waveform display, a time ruler and a level
 * ruler. Each view is a ControlView over its control; it asks the control for a picture and draws
 * it. The waveform view paints the pixels and text items the control renders, and runs a fast
 * timer only while the control asks for one. It also moves audio between displays by drag and
 * drop: the source hands the audio to WaveDisplayControl under a numeric token, the drag data
 * carries only that token as text, and the target redeems it. The rulers draw ticks, labels,
 * markers and cursors straight onto the DC.
 */
#include "platform/controls/wx/WaveDisplayViews.h"

#include <algorithm>
#include <cstdlib>

#include <wx/dataobj.h>
#include <wx/dc.h>
#include <wx/dnd.h>
#include <wx/image.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include "platform/controls/LevelRulerControl.h"
#include "platform/controls/TimeRulerControl.h"
#include "platform/controls/WaveDisplayControl.h"
#include "platform/controls/wx/ControlViews.h"
#include "platform/ui/wx/WxSupport.h"

namespace {

// Unpacks a packed RGB value: red from bits 16–23, green from bits 8–15 and blue from bits 0–7.
// For example, 0x336699 gives (0x33, 0x66, 0x99).
wxColour FromRgb(wavedisplay::Rgb c) { return wxColour((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }
// Label text: the ruler's foreground colour made dark enough to read.
wxColour TextColour(COLORREF fore) { return ToWxColour(fore).ChangeLightness(45); }

// Every view here sets this face before measuring text, so the label widths used in the overlap
// checks depend on it.
wxFont SmallFont() {
    return wxFont(wxFontInfo(7).Family(wxFONTFAMILY_SWISS).FaceName("DejaVu Sans"));
}

// Answers the control's key queries from the live keyboard. Only Shift and Control are mapped; any
// other key reads as up.
bool KeyState(unsigned vk) {
    if (vk == VK_SHIFT) return wxGetKeyState(WXK_SHIFT);
    if (vk == VK_CONTROL) return wxGetKeyState(WXK_CONTROL);
    return false;
}

// Built once on first use and shared by the drag source and every drop target, so both sides name
// the same custom format.
const wxDataFormat& AudioFormat() {
    static const wxDataFormat format("application/x-sonavelle-audio");
    return format;
}

// ---- waveform display -------------------------------------------------------------------------

class WaveDisplayView;

// Audio dragged between displays: the data carries a token of the hand-over.
class AudioDropTarget : public wxDropTarget {
public:
    explicit AudioDropTarget(WaveDisplayView* view);
    // Holding Control over the target turns the drag into a copy; otherwise the suggested action
    // stands.
    wxDragResult OnDragOver(wxCoord, wxCoord, wxDragResult def) override {
        return wxGetKeyState(WXK_CONTROL) ? wxDragCopy : def;
    }
    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult def) override;

private:
    // Not owned: the view owns this target once it is passed to SetDropTarget.
    WaveDisplayView* view_;
    // Owned by wxDropTarget once passed to SetDataObject; kept here so OnData can read the
    // received bytes.
    wxCustomDataObject* data_;
};

// Window of a WaveDisplayControl: it paints what the control renders, paces the control's ticks,
// and runs the drag out and the drop of audio.
class WaveDisplayView : public ControlView {
public:
    WaveDisplayView(WaveDisplayControl& c, wxWindow* parent, const RECT& r, int id, DWORD style)
        : ControlView(c, parent, r, id, style), display_(c), timer_(this) {
        SetDropTarget(new AudioDropTarget(this));
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnTick(); });
        Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
            // Skip lets ControlView pass the move to the control. The drag check is deferred so it
            // sees DraggingOut as updated by that move.
            e.Skip();
            // After the control has seen the move: a drag out starts the drag and drop.
            CallAfter([this] { MaybeDragOut(); });
        });
        Bind(wxEVT_RIGHT_UP, [this](wxMouseEvent& e) {
            // Delivered as WM_RBUTTONUP with client coordinates packed into the lparam, x in the
            // low word and y in the high word.
            Deliver(WM_RBUTTONUP, 0, MAKELPARAM(e.GetX(), e.GetY()));
        });
    }
    // Stopping the timer first keeps a pending tick from reaching a view that is being destroyed.
    ~WaveDisplayView() override { timer_.Stop(); }

    // Called by the drop target. The drop is ignored once the view has lost its control; mask and
    // mix pass through unchanged.
    void Drop(IUnknown* audio, LONG mask, int x, bool mix) {
        if (Control()) display_.DropAudio(audio, mask, x, mix);
    }
    void Repaint() override {
        // Every repaint request re-checks the tick pace, which is how an idle view starts ticking
        // again.
        ControlView::Repaint();
        if (Control()) PaceTicks();
    }

protected:
    void Paint(wxDC& dc) override {
        // Cleared so that only the labels from this render are drawn.
        texts_.clear();
        display_.Render(pixels_, &texts_);
        // An empty render draws nothing, not even its labels.
        if (pixels_.width <= 0 || pixels_.height <= 0) return;
        DrawPixels(dc, pixels_.data.data(), pixels_.width, pixels_.height);
        dc.SetFont(SmallFont());
        // Sorted left to right so that each name is checked against the nearest drawn name to its
        // left.
        std::sort(texts_.begin(), texts_.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
        int freeFrom = -1000000;  // names that would overlap the one before are left out
        for (const wavedisplay::TextItem& t : texts_) {
            // Left out before it is measured: with many markers most names are.
            if (t.x < freeFrom) continue;
            const wxString s = ToWxString(t.text);
            const wxSize extent = dc.GetTextExtent(s);
            // The next name must start at least 14 pixels past this one's end. A name at x=100
            // that measures 40 wide blocks up to x=154.
            freeFrom = t.x + extent.x + 14;
            dc.SetPen(*wxTRANSPARENT_PEN);
            dc.SetBrush(wxBrush(FromRgb(t.back)));
            // The background box reaches one pixel past the text on each side.
            dc.DrawRectangle(t.x - 1, t.y, extent.x + 2, extent.y);
            // A lightness below 100 darkens the item's colour, which keeps the text readable
            // against its box.
            dc.SetTextForeground(FromRgb(t.colour).ChangeLightness(70));
            dc.DrawText(s, t.x, t.y);
        }
    }

private:
    void OnTick() {
        // Lets the control advance, then decides whether another tick is wanted.
        if (!Control()) return;
        display_.Tick();
        PaceTicks();
    }
    // Playback, scrubbing and gestures tick quickly; otherwise nothing ticks, so an idle
    // window never wakes. Every change repaints through the control, which starts the
    // ticks again (a wave grown behind the display's back is caught at its next paint).
    void PaceTicks() {
        if (!display_.NeedsFastTicks()) {
            timer_.Stop();
            return;
        }
        // The timer is restarted only when it is stopped or set to another interval, so a running
        // timer keeps its phase.
        if (!timer_.IsRunning() || timer_.GetInterval() != kFastTickMs) timer_.Start(kFastTickMs);
    }
    // 25 ms, which is 40 ticks a second.
    static constexpr int kFastTickMs = 25;
    // Runs a whole drag-and-drop loop. dragging_ keeps a motion event delivered during the nested
    // loop from starting a second drag.
    void MaybeDragOut() {
        if (!Control() || !display_.DraggingOut() || dragging_) return;
        LONG mask = 0;
        CComPtr<IUnknown> audio = display_.DragPayload(&mask);
        if (!audio) {
            // With no payload, the control's drag out is ended so it is not retried on every move.
            display_.EndDragOut();
            return;
        }
        dragging_ = true;
        // Mouse capture is released before the system drag loop takes over the mouse.
        SetMouseCapture(false);
        // The audio stays with WaveDisplayControl and only the token travels, as decimal text:
        // token 42 becomes the two bytes '4' and '2'.
        const std::uint64_t token = WaveDisplayControl::OfferDrag(audio, mask);
        const std::string text = std::to_string(token);
        wxCustomDataObject data(AudioFormat());
        data.SetData(text.size(), text.data());
        wxDropSource source(data, this);
        // Blocks until the drop ends; a target in this process may redeem the token during the
        // call.
        source.DoDragDrop(wxDrag_AllowMove);
        WaveDisplayControl::TakeDrag(token, nullptr);  // not dropped anywhere: forget it
        // Runs after every drag, whether or not it was dropped, so the control leaves its drag-out
        // state.
        display_.EndDragOut();
        dragging_ = false;
    }

    WaveDisplayControl& display_;
    wxTimer timer_;
    // Reused across paints and refilled by Render each time.
    wavedisplay::Pixels pixels_;
    std::vector<wavedisplay::TextItem> texts_;
    bool dragging_ = false;
};

AudioDropTarget::AudioDropTarget(WaveDisplayView* view) : view_(view), data_(new wxCustomDataObject(AudioFormat())) {
    SetDataObject(data_);
}

// Parses the token as decimal and redeems it with TakeDrag. The audio is dropped at the drop's x;
// y is unused. A token that yields no audio gives wxDragNone.
wxDragResult AudioDropTarget::OnData(wxCoord x, wxCoord, wxDragResult def) {
    // GetData copies the dropped bytes into data_; if that fails, nothing is dropped.
    if (!GetData()) return wxDragNone;
    const std::string text(static_cast<const char*>(data_->GetData()), data_->GetSize());
    LONG mask = 0;
    CComPtr<IUnknown> audio = WaveDisplayControl::TakeDrag(std::strtoull(text.c_str(), nullptr, 10), &mask);
    if (!audio) return wxDragNone;
    // Control held at the moment of the drop asks for the audio to be mixed in.
    view_->Drop(audio, mask, x, wxGetKeyState(WXK_CONTROL));
    return def;
}

// ---- time ruler ---------------------------------------------------------------------------------------

class TimeRulerView : public ControlView {
public:
    TimeRulerView(TimeRulerControl& c, wxWindow* parent, const RECT& r, int id, DWORD style)
        : ControlView(c, parent, r, id, style), ruler_(c) {}

protected:
    // Draws one Picture, which the ruler computes for the measured digit width. The order is
    // selection band, baseline, ticks, markers and cursor, so later items sit on top.
    void Paint(wxDC& dc) override {
        const wxSize size = GetClientSize();
        const wxColour back = ToWxColour(ruler_.BackColor()), fore = ToWxColour(ruler_.ForeColor());
        dc.SetBackground(wxBrush(back));
        dc.Clear();
        dc.SetFont(SmallFont());
        // The digit width is never below 4 pixels, so the ruler always gets a usable width to lay
        // out its labels.
        const int charWidth = std::max(dc.GetTextExtent("0").x, 4);
        const TimeRulerControl::Picture p = ruler_.Draw(charWidth);
        const int bottom = size.y - 1;
        // The selection of a linked display as a band along the bottom.
        if (!p.selection.Empty()) {
            // Clamped to the range -1 to the width, so a selection far off screen still draws with
            // bounded coordinates; a start off the left edge lands one pixel beyond it.
            const int a = std::clamp(p.axis.PixelOf(p.selection.start), -1, size.x);
            const int b = std::clamp(p.axis.PixelOf(p.selection.end), -1, size.x);
            dc.SetPen(*wxTRANSPARENT_PEN);
            dc.SetBrush(wxBrush(fore.ChangeLightness(150)));
            // At least one pixel wide, so a zero-length selection still shows. The band is 9
            // pixels tall and rests on the baseline.
            dc.DrawRectangle(a, bottom - 9, std::max(b - a, 1), 9);
        }
        dc.SetPen(wxPen(fore));
        dc.DrawLine(0, bottom, size.x, bottom);
        dc.SetTextForeground(TextColour(ruler_.ForeColor()));
        for (const timeruler::Tick& t : p.scale.ticks) {
            // Major ticks are 9 pixels long, minor ticks 4.
            const int len = t.major ? 9 : 4;
            dc.DrawLine(t.pixel, bottom - len, t.pixel, bottom);
            // Labels start 3 pixels right of their tick and sit just above the height of a major
            // tick.
            if (!t.label.empty()) dc.DrawText(ToWxString(t.label), t.pixel + 3, bottom - 9 - dc.GetCharHeight());
        }
        // Markers: a small flag pointing down at their frame; regions: a bar.
        const wxColour marker = ToWxColour(ruler_.MarkerColor());
        // Same overlap rule as the waveform labels: a name is skipped if it starts before the end
        // of the last drawn name plus 14 pixels.
        int freeFrom = -1000000;
        for (const wavedisplay::AnchorMark& m : p.anchors) {
            const int x = p.axis.PixelOf(m.position);
            dc.SetPen(wxPen(marker));
            dc.SetBrush(wxBrush(marker));
            // A region of positive length also draws a lighter bar, 4 pixels tall, from its start
            // to its end, clipped to the range -1 to width+1. The brush is then restored for the
            // flag.
            if (m.region && m.length > 0) {
                const int xe = p.axis.PixelOf(m.position + m.length);
                dc.SetBrush(wxBrush(marker.ChangeLightness(160)));
                dc.DrawRectangle(std::max(x, -1), 1, std::min(xe, size.x + 1) - std::max(x, -1), 4);
                dc.SetBrush(wxBrush(marker));
            }
            // A triangle 8 pixels wide at y=1 that narrows to a point at y=7 over the marker's
            // frame.
            const wxPoint flag[] = {{x - 4, 1}, {x + 4, 1}, {x, 7}};
            dc.DrawPolygon(3, flag);
            // The flag is drawn even when the name is skipped, so every marker stays visible.
            if (!m.name.empty() && x + 6 >= freeFrom) {
                freeFrom = x + 6 + dc.GetTextExtent(ToWxString(m.name)).x + 14;
                dc.SetTextForeground(marker.ChangeLightness(70));
                dc.DrawText(ToWxString(m.name), x + 6, 0);
                // Restores the tick label colour for the items drawn after this one.
                dc.SetTextForeground(TextColour(ruler_.ForeColor()));
            }
        }
        // The cursor (or play position) of a linked display.
        if (p.cursor >= 0) {
            const int x = p.axis.PixelOf(p.cursor);
            // The cursor is drawn only while it lies inside the window.
            if (x >= 0 && x <= size.x) {
                dc.SetPen(wxPen(wxColour(0x1C, 0x24, 0x30)));
                dc.SetBrush(wxBrush(wxColour(0x1C, 0x24, 0x30)));
                const wxPoint tip[] = {{x - 4, bottom - 6}, {x + 4, bottom - 6}, {x, bottom}};
                dc.DrawPolygon(3, tip);
            }
        }
    }

private:
    TimeRulerControl& ruler_;
};

// ---- level ruler ---------------------------------------------------------------------------------------

class LevelRulerView : public ControlView {
public:
    LevelRulerView(LevelRulerControl& c, wxWindow* parent, const RECT& r, int id, DWORD style)
        : ControlView(c, parent, r, id, style), ruler_(c) {}

protected:
    // Draws each strip the ruler lays out for the font's size, along the top edge when horizontal
    // or the right edge when vertical, then draws the caption.
    void Paint(wxDC& dc) override {
        const wxSize size = GetClientSize();
        const levelruler::Settings& s = ruler_.Settings();
        dc.SetBackground(wxBrush(ToWxColour(ruler_.BackColor())));
        dc.Clear();
        dc.SetFont(SmallFont());
        const int charHeight = dc.GetCharHeight();
        const int charWidth = std::max(dc.GetTextExtent("0").x, 4);
        const wxColour fore = ToWxColour(ruler_.ForeColor());
        dc.SetPen(wxPen(fore));
        dc.SetTextForeground(TextColour(ruler_.ForeColor()));
        const wxString caption = ToWxString(ruler_.Caption());
        for (const levelruler::Strip& st : ruler_.Scales(charHeight, charWidth)) {
            if (s.horizontal) {
                // The baseline runs along y=0; ticks hang down 6 pixels when major and 3 when
                // minor.
                const int y = 0;
                dc.DrawLine(st.start, y, st.start + st.length, y);
                for (const levelruler::Tick& t : st.ticks) {
                    dc.DrawLine(t.pixel, y, t.pixel, y + (t.major ? 6 : 3));
                    if (t.label.empty()) continue;
                    const wxSize e = dc.GetTextExtent(ToWxString(t.label));
                    // Centred on its tick but kept inside the window. A label 30 wide at pixel 5
                    // would start at -10, so it is moved to 0.
                    const int x = std::clamp(t.pixel - e.x / 2, 0, std::max(size.x - e.x, 0));
                    dc.DrawText(ToWxString(t.label), x, y + 7);
                }
            } else {
                // Ticks at the right edge, labels right-aligned beside them.
                const int x = size.x - 1;
                // The axis line runs down the rightmost pixel column.
                dc.DrawLine(x, st.start, x, st.start + st.length);
                for (const levelruler::Tick& t : st.ticks) {
                    dc.DrawLine(x - (t.major ? 5 : 3), t.pixel, x, t.pixel);
                    if (t.label.empty()) continue;
                    const wxSize e = dc.GetTextExtent(ToWxString(t.label));
                    // Centred on its tick but kept within the strip, with up to 2 pixels of
                    // overhang at either end.
                    const int y = std::clamp(t.pixel - e.y / 2, st.start - 2, st.start + st.length - e.y + 2);
                    // The label's right edge sits 7 pixels left of the axis, and the label never
                    // starts left of 0.
                    dc.DrawText(ToWxString(t.label), std::max(x - 7 - e.x, 0), y);
                }
            }
        }
        if (!caption.empty()) {
            const wxSize e = dc.GetTextExtent(caption);
            // The horizontal caption is centred between the margins on the bottom line. The
            // vertical caption is turned 90 degrees and grows upward from its anchor, which is why
            // e.x is added. For a height of 200, margins of 10 and 10 and a width of 60: y = 10 +
            // 240/2 = 130, so the text spans 130 up to 70, centred on 100.
            if (s.horizontal)
                dc.DrawText(caption, s.leftMargin + (size.x - s.leftMargin - s.rightMargin - e.x) / 2, size.y - e.y - 1);
            else
                dc.DrawRotatedText(caption, 1, s.topMargin + (size.y - s.topMargin - s.bottomMargin + e.x) / 2, 90);
        }
    }

private:
    LevelRulerControl& ruler_;
};

}  // namespace

void RegisterWaveControlViews() {
    // The controls and the key query are set up before the views are tied to their class
    // identifiers.
    RegisterWaveControls();
    WaveDisplayControl::SetKeyStateQuery(&KeyState);
    RegisterControlView(CLSID_WaveDisplayCtrl, ViewFactory<WaveDisplayView, WaveDisplayControl>());
    RegisterControlView(CLSID_TimeRulerCtrl, ViewFactory<TimeRulerView, TimeRulerControl>());
    RegisterControlView(CLSID_LevelRulerCtrl, ViewFactory<LevelRulerView, LevelRulerControl>());
}
