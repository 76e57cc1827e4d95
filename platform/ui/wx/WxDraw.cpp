// Drawing on wx: CDC helpers, the bitmap classes' Draw, and control messages.
#include <algorithm>
#include <memory>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include "platform/ui/Bitmap.h"
#include "platform/ui/wx/WxSupport.h"

void CDC::FillSolidRect(const RECT& rect, COLORREF color) {
    dc_.SetPen(*wxTRANSPARENT_PEN);
    dc_.SetBrush(wxBrush(ToWxColour(color)));
    dc_.DrawRectangle(ToWxRect(rect));
}

wxImage ImageFromPremultipliedBgra(const BYTE* bgra, int width, int height) {
    wxImage image(width, height, false);
    image.InitAlpha();
    unsigned char* rgb = image.GetData();
    unsigned char* alpha = image.GetAlpha();
    for (int i = 0; i < width * height; ++i) {
        const BYTE* p = bgra + i * 4;
        unsigned a = p[3];
        // Back to straight alpha; a premultiplied channel never exceeds its alpha.
        auto un = [a](unsigned c) { return static_cast<unsigned char>(a ? std::min(255u, (c * 255 + a / 2) / a) : 0); };
        rgb[i * 3 + 0] = un(p[2]);
        rgb[i * 3 + 1] = un(p[1]);
        rgb[i * 3 + 2] = un(p[0]);
        alpha[i] = static_cast<unsigned char>(a);
    }
    return image;
}

namespace {
struct DrawnBitmap {
    wxRect source;
    wxSize size;
    wxBitmap bitmap;
};
}  // namespace

void CAlphaBitmap::Draw(CDC* dc, int dl, int dt, int dr, int db, int sl, int st, int sr, int sb) const {
    if (!dc || IsEmpty()) return;
    int sw = sr - sl, sh = sb - st, dw = dr - dl, dh = db - dt;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    wxRect source = wxRect(sl, st, sw, sh).Intersect(wxRect(0, 0, GetWidth(), GetHeight()));
    if (source.IsEmpty()) return;
    // A repaint of the same part at the same size (a splash or a picture under a progress
    // dialog) draws what the last one made: converting and smoothing the image again,
    // into fresh memory, cost each of them tens of milliseconds.
    if (auto* drawn = static_cast<const DrawnBitmap*>(drawn_.get());
        drawn && drawn->source == source && drawn->size == wxSize(dw, dh)) {
        dc->Dc().DrawBitmap(drawn->bitmap, dl, dt, HasAlpha());
        return;
    }
    std::vector<BYTE> bgra = ToTopDownBgra();
    wxImage image = ImageFromPremultipliedBgra(bgra.data(), GetWidth(), GetHeight());
    if (!HasAlpha()) image.ClearAlpha();
    image = image.GetSubImage(source);
    // One opaque pixel stretched is a fill: a smooth rescale of a window-sized area on
    // every paint kept the loop from ever going idle.
    if (source.width == 1 && source.height == 1 && (!image.HasAlpha() || image.GetAlpha(0, 0) == 255)) {
        dc->FillSolidRect(RECT{dl, dt, dr, db}, RGB(image.GetRed(0, 0), image.GetGreen(0, 0), image.GetBlue(0, 0)));
        return;
    }
    // Equal sizes are copied; others are stretched smoothly.
    if (dw != source.width || dh != source.height) image.Rescale(dw, dh, wxIMAGE_QUALITY_HIGH);
    auto drawn = std::make_shared<DrawnBitmap>(DrawnBitmap{source, wxSize(dw, dh), wxBitmap(image)});
    dc->Dc().DrawBitmap(drawn->bitmap, dl, dt, HasAlpha());
    drawn_ = std::move(drawn);
}

void CAlphaBitmap::DrawAt(CDC* dc, int x, int y) const {
    Draw(dc, x, y, x + GetWidth(), y + GetHeight(), 0, 0, GetWidth(), GetHeight());
}

BOOL CDIBSectionLite::Draw(CDC* dc, int x, int y, int width, int height) const {
    if (!dc || IsEmpty() || width <= 0 || height <= 0) return FALSE;
    std::vector<BYTE> rgb = ToTopDownRgb();
    wxImage image(GetWidth(), GetHeight(), false);
    std::copy(rgb.begin(), rgb.end(), image.GetData());
    if (width != GetWidth() || height != GetHeight()) image.Rescale(width, height, wxIMAGE_QUALITY_NEAREST);
    dc->Dc().DrawBitmap(wxBitmap(image), x, y, false);
    return TRUE;
}

LRESULT DeliverControlMessage(wxWindow* window, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* wnd = CWnd::FromHandle(ToHandle(window));
    return wnd ? wnd->SendMessage(message, wParam, lParam) : 0;
}
