// The wx views of the program's standard controls (fader, image button, option item,
// switch), and the call that makes control hosting work on screen.
#pragma once

#include <wx/window.h>

#include <cstdint>

#include "platform/controls/ControlBase.h"
#include "platform/ui/wx/WxSupport.h"

// Registers the standard control classes and their views: after this, controls
// created by class identifier get windows. The program calls it at start-up.
void AfxEnableControlContainer();

// The base of a control's view: its input becomes window messages for the control
// (through the control's host window, so a class wrapping the control sees them
// first), and it paints from the control's state.
class ControlView : public wxWindow, public IControlView {
public:
    ControlView(CControlObject& control, wxWindow* parent, const RECT& rect, int id, DWORD style);
    ~ControlView() override;

    HWND Handle() override;
    void Repaint() override { Refresh(false); }
    void SetMouseCapture(bool capture) override;
    void Detach() override { control_ = nullptr; }

protected:
    virtual void Paint(wxDC& dc) = 0;
    CControlObject* Control() const { return control_; }
    // The colours of the window the control sits on: those of the nearest window up to
    // the dialog that was given its own, else the parent's defaults.
    wxColour SurfaceBackground() const;
    wxColour SurfaceForeground() const;
    LRESULT Deliver(UINT message, WPARAM wParam, LPARAM lParam);
    // Draws `width` × `height` pixels (0xRRGGBB, rows one after the other) at the origin.
    static void DrawPixels(wxDC& dc, const std::uint32_t* pixels, int width, int height);

private:
    void OnMouse(wxMouseEvent& e, UINT message);
    CControlObject* control_;
    CComPtr<IUnknown> keep_;  // the control lives as long as its window
};

// How RegisterControlView makes the views of one control class: a child of the host's
// window, hidden unless the style has WS_VISIBLE.
template <class View, class Control>
ControlViewFactory ViewFactory() {
    return [](CControlObject& c, HWND parent, const RECT& r, int id, DWORD style) -> IControlView* {
        wxWindow* p = ToWx(parent);
        if (!p) return nullptr;
        auto* view = new View(static_cast<Control&>(c), p, r, id, style);
        if (!(style & WS_VISIBLE)) view->Hide();
        return view;
    };
}
