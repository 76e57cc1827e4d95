/*
 * ControlView is a wxWindow that hosts a control object. It translates wx mouse, key, size and
 * focus events into window-message numbers and hands them to the control through Deliver, and it
 * sends painting through a buffered DC to the subclass's Paint. The view holds the control's
 * Unknown() reference in keep_ and tells the control when the view is destroyed; while control_ is
 * null, nothing is painted or delivered. The subclasses here draw a fader, a button, a link-style
 * check or radio box and a switch from their control's state. AfxEnableControlContainer registers
 * these views, together with the other view families, by CLSID.
 */
#include "platform/controls/wx/ControlViews.h"
#include "platform/controls/wx/WaveDisplayViews.h"

#include <algorithm>

#include <cairo.h>

#include <wx/dcbuffer.h>
#include <wx/graphics.h>
#include <wx/settings.h>

#include "platform/controls/StandardControls.h"
#include "platform/ui/wx/WxSupport.h"

namespace {

// Only the left button, Shift and Ctrl are carried over. Every other button or modifier is
// dropped.
UINT Flags(const wxMouseState& m) {
    UINT f = 0;
    if (m.LeftIsDown()) f |= MK_LBUTTON;
    if (m.ShiftDown()) f |= MK_SHIFT;
    if (m.ControlDown()) f |= MK_CONTROL;
    return f;
}

// Keys without a mapping give 0, and the key handler then leaves them to wx. Both Enter keys map
// to VK_RETURN.
UINT KeyOf(int code) {
    switch (code) {
    case WXK_ESCAPE: return VK_ESCAPE;
    case WXK_SPACE: return VK_SPACE;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER: return VK_RETURN;
    case WXK_LEFT: return VK_LEFT;
    case WXK_RIGHT: return VK_RIGHT;
    case WXK_UP: return VK_UP;
    case WXK_DOWN: return VK_DOWN;
    case WXK_HOME: return VK_HOME;
    case WXK_END: return VK_END;
    case WXK_PAGEUP: return VK_PRIOR;
    case WXK_PAGEDOWN: return VK_NEXT;
    default: return 0;
    }
}

// ChangeLightness darkens below 100 and lightens above it, so Darker(c, 35) calls
// ChangeLightness(65).
wxColour Darker(const wxColour& c, int percent) { return c.ChangeLightness(100 - percent); }
wxColour Lighter(const wxColour& c, int percent) { return c.ChangeLightness(100 + percent); }


}  // namespace

ControlView::ControlView(CControlObject& control, wxWindow* parent, const RECT& rect, int id, DWORD style)
    : wxWindow(parent, ToWxId(id), wxPoint(rect.left, rect.top), wxSize(rect.Width(), rect.Height()),
               wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE | wxBORDER_NONE),
      control_(&control), keep_(control.Unknown()) {
    // With the paint background style, wx does not erase the window. Each Paint clears the
    // background itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (style & WS_DISABLED) Disable();
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        // The buffered DC is created even without a control, so the paint event is still consumed.
        wxAutoBufferedPaintDC dc(this);
        if (control_) Paint(dc);
    });
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
        // Clicking takes the focus, so that keys go to this view afterwards.
        SetFocus();
        OnMouse(e, WM_LBUTTONDOWN);
    });
    Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& e) { OnMouse(e, WM_LBUTTONDBLCLK); });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) { OnMouse(e, WM_LBUTTONUP); });
    Bind(wxEVT_MOTION, [this](wxMouseEvent& e) { OnMouse(e, WM_MOUSEMOVE); });
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& e) {
        e.Skip();
        Deliver(WM_MOUSELEAVE, 0, 0);
    });
    Bind(wxEVT_MOUSEWHEEL, [this](wxMouseEvent& e) {
        // The rotation is rescaled to WHEEL_DELTA units, and a wheel delta of 0 gives 0. The
        // position is sent in screen coordinates, unlike the client coordinates of the other mouse
        // messages.
        int delta = e.GetWheelDelta() ? e.GetWheelRotation() * WHEEL_DELTA / e.GetWheelDelta() : 0;
        wxPoint s = ClientToScreen(e.GetPosition());
        Deliver(WM_MOUSEWHEEL, MAKEWPARAM(static_cast<WORD>(Flags(e)), static_cast<WORD>(delta)), MAKELPARAM(s.x, s.y));
    });
    Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
        UINT vk = KeyOf(e.GetKeyCode());
        // A key passes on to wx when it has no mapping or when the control returns 0 for it.
        if (!vk || !Deliver(WM_KEYDOWN, vk, 1)) e.Skip();
    });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        e.Skip();
        wxSize s = GetClientSize();
        // The size is always reported as SIZE_RESTORED.
        Deliver(WM_SIZE, SIZE_RESTORED, MAKELPARAM(s.x, s.y));
    });
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
        e.Skip();
        Deliver(WM_SETFOCUS, 0, 0);
    });
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
        e.Skip();
        Deliver(WM_KILLFOCUS, 0, 0);
    });
    // A lost capture is delivered as Escape, so the control abandons whatever it was dragging.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { Deliver(WM_KEYDOWN, VK_ESCAPE, 1); });
}

ControlView::~ControlView() {
    if (HasCapture()) ReleaseMouse();
    // This tells the control that its view is gone.
    if (control_) control_->ViewDestroyed();
}

HWND ControlView::Handle() { return ToHandle(this); }

void ControlView::SetMouseCapture(bool capture) {
    // Both calls are guarded, so asking for the capture state the window already has does nothing.
    if (capture && !HasCapture()) CaptureMouse();
    if (!capture && HasCapture()) ReleaseMouse();
}

namespace {

// The colour of the nearest ancestor up to the dialog that was given one, else the parent's.
template <class Given, class Colour>
wxColour InheritedColour(const wxWindow& self, Given given, Colour colour) {
    // The walk goes up the parents, stops after the first top-level window, and returns the first
    // explicitly set colour. When none is found, the parent's colour is used, or the window's own
    // colour if it has no parent.
    for (const wxWindow* w = self.GetParent(); w; w = w->IsTopLevel() ? nullptr : w->GetParent())
        if ((w->*given)()) return (w->*colour)();
    return self.GetParent() ? (self.GetParent()->*colour)() : (self.*colour)();
}

}  // namespace

wxColour ControlView::SurfaceBackground() const {
    return InheritedColour(*this, &wxWindow::UseBgCol, &wxWindow::GetBackgroundColour);
}

wxColour ControlView::SurfaceForeground() const {
    return InheritedColour(*this, &wxWindow::UseForegroundColour, &wxWindow::GetForegroundColour);
}

void ControlView::DrawPixels(wxDC& dc, const std::uint32_t* pixels, int width, int height) {
    if (width <= 0 || height <= 0) return;
    // Painted straight from the pixels where the DC draws with cairo: a bitmap built for
    // each paint was fresh memory every time, a page fault for each of its pages.
    wxGraphicsContext* gc = dc.GetGraphicsContext();
    if (auto* cr = gc ? static_cast<cairo_t*>(gc->GetNativeContext()) : nullptr) {
        const int stride = width * 4;
        // Cairo may require padded rows. The pixels are used in place only when its stride is
        // exactly 4 bytes per pixel.
        if (cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width) == stride) {
            // RGB24 reads each 32-bit word as 0x00RRGGBB in native order and ignores the top byte,
            // which matches the 0xRRGGBB layout of the pixels.
            cairo_surface_t* surface = cairo_image_surface_create_for_data(
                reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(pixels)), CAIRO_FORMAT_RGB24, width,
                height, stride);
            if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
                cairo_save(cr);
                cairo_set_source_surface(cr, surface, 0, 0);
                cairo_rectangle(cr, 0, 0, width, height);
                cairo_fill(cr);
                cairo_restore(cr);
                // The surface only borrowed the pixels: what cairo still holds of it is let go.
                cairo_surface_finish(surface);
                cairo_surface_destroy(surface);
                return;
            }
            // A surface that failed is destroyed, and the slower copy below is used instead.
            cairo_surface_destroy(surface);
        }
    }
    // The fallback copies every pixel into a 3-byte RGB wxImage and converts it to a bitmap on
    // every paint.
    wxImage image(width, height, false);
    unsigned char* rgb = image.GetData();
    for (std::size_t i = 0; i < std::size_t(width) * std::size_t(height); ++i) {
        const std::uint32_t p = pixels[i];
        rgb[3 * i] = (p >> 16) & 0xFF;
        rgb[3 * i + 1] = (p >> 8) & 0xFF;
        rgb[3 * i + 2] = p & 0xFF;
    }
    dc.DrawBitmap(wxBitmap(image), 0, 0);
}

LRESULT ControlView::Deliver(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!control_) return 0;
    // A detached view answers 0 to every message.
    return DeliverControlMessage(this, message, wParam, lParam);
}

void ControlView::OnMouse(wxMouseEvent& e, UINT message) {
    // Skip comes first, so wx's own handling continues alongside the delivery.
    e.Skip();
    Deliver(message, Flags(e), MAKELPARAM(e.GetX(), e.GetY()));
}

namespace {

class FaderView : public ControlView {
public:
    FaderView(FaderControl& c, wxWindow* parent, const RECT& r, int id, DWORD style)
        : ControlView(c, parent, r, id, style), fader_(c) {}

protected:
    void Paint(wxDC& dc) override {
        const wxSize s = GetClientSize();
        const SIZE size{s.x, s.y};
        const FaderModel& m = fader_.Model();
        const bool vertical = FaderModel::IsVertical(size);
        const wxColour back = ToWxColour(fader_.BackColor());
        wxColour fore = ToWxColour(fader_.ForeColor());
        if (!IsEnabled()) fore = wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
        dc.SetBackground(wxBrush(back));
        dc.Clear();
        // The track: a groove along the middle of the long side.
        const int thumb = m.ThumbLength(size);
        // The groove runs between the thumb's centre positions at either end. For example, a
        // vertical fader 100 px high with a 20 px thumb gives 10 to 89.
        const int start = thumb / 2, end = (vertical ? s.y : s.x) - thumb / 2 - 1;
        const int mid = (vertical ? s.x : s.y) / 2;
        dc.SetPen(wxPen(Darker(back, 35)));
        dc.SetBrush(wxBrush(Darker(back, 20)));
        if (vertical)
            dc.DrawRoundedRectangle(mid - 2, start, 5, std::max(1, end - start + 1), 2);
        else
            dc.DrawRoundedRectangle(start, mid - 2, std::max(1, end - start + 1), 5, 2);
        // Scale marks.
        if (fader_.TickCount() > 1) {
            dc.SetPen(wxPen(Darker(back, 45)));
            for (LONG i = 0; i < fader_.TickCount(); ++i) {
                // The marks are spread evenly with integer arithmetic. The count > 1 check above
                // keeps the divisor (count − 1) non-zero.
                int at = start + static_cast<int>((end - start) * i / (fader_.TickCount() - 1));
                if (vertical)
                    dc.DrawLine(2, at, mid - 5, at);
                else
                    dc.DrawLine(at, 2, at, mid - 5);
            }
        }
        // The thumb.
        RECT t = m.ThumbRect(size);
        wxRect thumbRect = ToWxRect(t);
        // A thumb wider than 26 px across the track is narrowed to 26 px, centred on it.
        if (vertical) thumbRect.Deflate(std::max(0, (thumbRect.width - 26) / 2), 0);
        else thumbRect.Deflate(0, std::max(0, (thumbRect.height - 26) / 2));
        dc.SetPen(wxPen(Darker(fore, 30)));
        // A focused fader shows a slightly darker thumb.
        dc.SetBrush(wxBrush(HasFocus() ? Darker(fore, 10) : fore));
        dc.DrawRoundedRectangle(thumbRect, 3);
        dc.SetPen(wxPen(Lighter(fore, 40)));
        if (vertical)
            dc.DrawLine(thumbRect.x + 3, thumbRect.y + thumbRect.height / 2, thumbRect.GetRight() - 2, thumbRect.y + thumbRect.height / 2);
        else
            dc.DrawLine(thumbRect.x + thumbRect.width / 2, thumbRect.y + 3, thumbRect.x + thumbRect.width / 2, thumbRect.GetBottom() - 2);
        if (fader_.ShowsValue()) {
            dc.SetTextForeground(Darker(fore, 40));
            dc.DrawText(wxString::Format("%ld", static_cast<long>(m.Value())), 2, 2);
        }
    }

private:
    FaderControl& fader_;
};

class ButtonView : public ControlView {
public:
    ButtonView(ButtonControl& c, wxWindow* parent, const RECT& r, int id, DWORD style)
        : ControlView(c, parent, r, id, style), button_(c) {}

protected:
    void Paint(wxDC& dc) override {
        const wxSize s = GetClientSize();
        const wxColour back = ToWxColour(button_.BackColor());
        dc.SetBackground(wxBrush(back));
        dc.Clear();
        // The button is drawn pressed when it is latched down or held at this moment. Its contents
        // then shift 1 px right and down.
        const bool down = button_.Down() || button_.Pressed();
        // The button stays flat unless it has a frame style, is hovered, is down or has the focus.
        const bool framed = button_.FrameStyle() != 0 || Control()->Hot() || down || HasFocus();
        if (framed) {
            dc.SetPen(wxPen(Darker(back, down ? 45 : 30)));
            dc.SetBrush(wxBrush(down ? Darker(back, 12) : Lighter(back, 4)));
            dc.DrawRoundedRectangle(0, 0, s.x, s.y, 3);
        }
        const int shift = down ? 1 : 0;
        wxBitmap image;
        if (!button_.Image().empty()) {
            wxImage img = ImageFromPremultipliedBgra(button_.Image().data(), button_.ImageSize().cx, button_.ImageSize().cy);
            if (!IsEnabled()) img = img.ConvertToDisabled();
            image = wxBitmap(img);
        }
        const wxString caption = ToWxString(button_.Caption());
        dc.SetFont(GetFont());
        const wxSize text = caption.empty() ? wxSize(0, 0) : dc.GetTextExtent(caption);
        const int iw = image.IsOk() ? image.GetWidth() : 0, ih = image.IsOk() ? image.GetHeight() : 0;
        dc.SetTextForeground(IsEnabled() ? wxColour(0, 0, 0) : wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
        if (button_.ImagePosition() == 1) {  // image above the caption
            // The image is stacked above the caption with a 2 px gap, and the whole stack is
            // centred vertically.
            int total = ih + (text.y ? text.y + 2 : 0);
            int y = (s.y - total) / 2 + shift;
            if (iw) dc.DrawBitmap(image, (s.x - iw) / 2 + shift, y, true);
            if (text.x) dc.DrawText(caption, (s.x - text.x) / 2 + shift, y + ih + 2);
        } else {
            // The image and the caption sit side by side, with a 4 px gap only when both are
            // present, and the pair is centred horizontally.
            int gap = iw && text.x ? 4 : 0;
            int total = iw + gap + text.x;
            int x = (s.x - total) / 2 + shift;
            if (iw) dc.DrawBitmap(image, x, (s.y - ih) / 2 + shift, true);
            if (text.x) dc.DrawText(caption, x + iw + gap, (s.y - text.y) / 2 + shift);
        }
    }

private:
    ButtonControl& button_;
};

class LinkView : public ControlView {
public:
    LinkView(LinkButtonControl& c, wxWindow* parent, const RECT& r, int id, DWORD style)
        : ControlView(c, parent, r, id, style), link_(c) {}

protected:
    void Paint(wxDC& dc) override {
        const wxSize s = GetClientSize();
        // An explicitly set colour wins. Otherwise the colour is inherited from the nearest
        // ancestor that has one set.
        const wxColour back = link_.HasOwnBackColor() ? ToWxColour(link_.BackColor()) : SurfaceBackground();
        dc.SetBackground(wxBrush(back));
        dc.Clear();
        const wxColour fore = !IsEnabled()               ? wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT)
                              : link_.HasOwnForeColor() ? ToWxColour(link_.ForeColor())
                                                        : SurfaceForeground();
        // The box or circle is 12 px, or smaller in windows less than 14 px high.
        const int d = std::min(12, s.y - 2);
        const int cy = s.y / 2;
        dc.SetPen(wxPen(fore));
        dc.SetBrush(*wxWHITE_BRUSH);
        // A light caption colour would vanish in the white mark.
        const wxColour mark = fore.GetLuminance() > 0.8 ? back : fore;
        if (link_.IsCheckBox()) {
            dc.DrawRectangle(1, cy - d / 2, d, d);
            if (link_.Selected()) {
                dc.SetPen(wxPen(mark, 2));
                const wxPoint tick[] = {{3, cy}, {1 + d * 2 / 5, cy + d / 2 - 3}, {d - 2, cy - d / 2 + 3}};
                dc.DrawLines(3, tick);
            }
        } else {
            dc.DrawCircle(1 + d / 2, cy, d / 2);
            if (link_.Selected()) {
                dc.SetBrush(wxBrush(mark));
                // The inner dot's radius is d/2 − 3, but at least 1 px.
                dc.DrawCircle(1 + d / 2, cy, std::max(1, d / 2 - 3));
            }
        }
        wxFont font = GetFont();
        if (Control()->Hot() && IsEnabled()) font.SetUnderlined(true);
        dc.SetFont(font);
        dc.SetTextForeground(fore);
        const wxString caption = ToWxString(link_.Caption());
        dc.DrawText(caption, d + 6, cy - dc.GetTextExtent(caption).y / 2);
    }

private:
    LinkButtonControl& link_;
};

class SwitchView : public ControlView {
public:
    SwitchView(SwitchControl& c, wxWindow* parent, const RECT& r, int id, DWORD style)
        : ControlView(c, parent, r, id, style), switch_(c) {}

protected:
    void Paint(wxDC& dc) override {
        const wxSize s = GetClientSize();
        const wxColour back = switch_.HasOwnBackColor() ? ToWxColour(switch_.BackColor()) : SurfaceBackground();
        dc.SetBackground(wxBrush(back));
        dc.Clear();
        // The track is up to 14 px high and twice as wide as it is high, with rounded ends.
        const int h = std::min(14, s.y - 2), w = h * 2;
        const int y = (s.y - h) / 2;
        const wxColour on = IsEnabled() ? wxColour(70, 130, 190) : wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
        dc.SetPen(wxPen(Darker(back, 40)));
        dc.SetBrush(wxBrush(switch_.State() ? on : Darker(back, 15)));
        dc.DrawRoundedRectangle(1, y, w, h, h / 2.0);
        dc.SetBrush(*wxWHITE_BRUSH);
        // The knob sits at the right end when the switch is on and at the left end when it is off.
        int knob = switch_.State() ? 1 + w - h : 1;
        dc.DrawCircle(knob + h / 2, y + h / 2, h / 2 - 1);
        dc.SetFont(GetFont());
        dc.SetTextForeground(!IsEnabled()                ? wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT)
                             : switch_.HasOwnForeColor() ? ToWxColour(switch_.ForeColor())
                                                         : SurfaceForeground());
        const wxString caption = ToWxString(switch_.Caption());
        dc.DrawText(caption, w + 6, (s.y - dc.GetTextExtent(caption).y) / 2);
    }

private:
    SwitchControl& switch_;
};

}  // namespace

void RegisterFrameControlViews();
void RegisterNewsControlViews();
void RegisterAnalyzerControlViews();
void RegisterPannerControlViews();
void RegisterMultitrackControlViews();

void AfxEnableControlContainer() {
    // The standard controls are registered first. Each RegisterControlView call then ties a CLSID
    // to the factory that builds its view.
    RegisterStandardControls();
    RegisterFrameControlViews();
    RegisterNewsControlViews();
    RegisterControlView(CLSID_FaderCtrl, ViewFactory<FaderView, FaderControl>());
    RegisterControlView(CLSID_ButtonCtrl, ViewFactory<ButtonView, ButtonControl>());
    RegisterControlView(CLSID_LinkButtonCtrl, ViewFactory<LinkView, LinkButtonControl>());
    RegisterControlView(CLSID_SwitchCtrl, ViewFactory<SwitchView, SwitchControl>());
    RegisterWaveControlViews();
    RegisterAnalyzerControlViews();
    RegisterPannerControlViews();
    RegisterMultitrackControlViews();
}
