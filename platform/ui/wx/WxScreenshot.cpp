// Pictures of windows for people to look at (the GUI tests save one of the main frame).
#include <string>

#include <wx/image.h>
#include <wx/window.h>

#include "platform/ui/wx/WxHost.h"

// Last: Xlib's macros (Bool, Status, None …) would spoil the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

bool SaveWindowScreenshot(wxWindow* window, const std::string& path) {
    if (!window) return false;
    window->Update();
    wxRect r = window->GetScreenRect();
    if (r.width <= 0 || r.height <= 0) return false;
    // Read back from the X server: GTK 3 cannot read window contents through a wx DC.
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XSync(display, False);
    Window root = DefaultRootWindow(display);
    XImage* shot = XGetImage(display, root, r.x, r.y, static_cast<unsigned>(r.width), static_cast<unsigned>(r.height),
                             AllPlanes, ZPixmap);
    bool saved = false;
    if (shot) {
        wxImage image(r.width, r.height);
        unsigned char* rgb = image.GetData();
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) {
                unsigned long p = XGetPixel(shot, x, y);
                unsigned char* d = rgb + (static_cast<std::size_t>(y) * r.width + x) * 3;
                d[0] = static_cast<unsigned char>((p & shot->red_mask) >> __builtin_ctzl(shot->red_mask));
                d[1] = static_cast<unsigned char>((p & shot->green_mask) >> __builtin_ctzl(shot->green_mask));
                d[2] = static_cast<unsigned char>((p & shot->blue_mask) >> __builtin_ctzl(shot->blue_mask));
            }
        XDestroyImage(shot);
        saved = image.SaveFile(wxString::FromUTF8(path.c_str()), wxBITMAP_TYPE_PNG);
    }
    XCloseDisplay(display);
    return saved;
}
