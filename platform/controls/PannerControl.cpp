/*
 * Implements the panner and colour-bar controls. PannerGeometry maps between −1…+1 values and
 * pixels: Field picks the drawing area, and PixelOf and ValueOf convert both ways on that one
 * rectangle, so drawing and mouse handling agree. PannerControl keeps x_, y_, mode_ and channels_.
 * Mouse messages pass through MoveTo into ValueOf and then Moved, which redraws and fires the
 * moved event; host setters only clamp and redraw. ColorBarControl lays its colour list out with
 * SwatchRect, and a click selects a swatch and fires the picked event.
 */
#include "platform/controls/PannerControl.h"

#include <algorithm>
#include <cmath>

namespace {
// Non-finite input such as NaN or infinity becomes the centre 0 rather than an edge; finite values
// are pinned, so 1.7 gives 1.
float Clamp1(float v) { return std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f; }
}  // namespace

// ---- geometry -----------------------------------------------------------------------------

RECT PannerGeometry::Field(SIZE size, bool square) {
    const int m = kMargin;
    // A line is a zero-height rectangle at mid-height that spans the width less the margins;
    // 200×100 gives {8, 50, 192, 50}. The right edge is kept at least left+1.
    if (!square) return RECT{m, size.cy / 2, std::max<LONG>(m + 1, size.cx - m), size.cy / 2};
    // The side is the shorter dimension less both margins, with a minimum of 1. For 200×100 that
    // is 100−16 = 84, centred at left (200−84)/2 = 58 and top 8.
    const LONG side = std::max<LONG>(1, std::min(size.cx, size.cy) - 2 * m);
    const LONG left = (size.cx - side) / 2, top = (size.cy - side) / 2;
    return RECT{left, top, left + side, top + side};
}

POINT PannerGeometry::PixelOf(float x, float y, SIZE size, bool square) {
    const RECT f = Field(size, square);
    const double w = double(f.right - f.left), h = double(f.bottom - f.top);
    // Maps −1…+1 linearly across the field; on the 200×100 line x = 0 lands on 8 + 0.5·184 = 100.
    // A line has no height, so y is ignored there and the point sits on f.top.
    return POINT{LONG(std::lround(f.left + (x + 1.0) / 2.0 * w)), square ? LONG(std::lround(f.top + (y + 1.0) / 2.0 * h)) : f.top};
}

void PannerGeometry::ValueOf(POINT p, SIZE size, bool square, float keepY, float* x, float* y) {
    const RECT f = Field(size, square);
    // Width and height are floored at 1 so the zero-height line field still divides. On a line,
    // pixel 54 gives (54−8)/184·2−1 = −0.5, and y comes back unchanged from keepY.
    const double w = std::max<LONG>(1, f.right - f.left), h = std::max<LONG>(1, f.bottom - f.top);
    *x = Clamp1(float((p.x - f.left) / w * 2.0 - 1.0));
    *y = square ? Clamp1(float((p.y - f.top) / h * 2.0 - 1.0)) : keepY;
}

std::vector<int> PannerGeometry::SpeakerAngles(LONG channels) {
    // Any count other than 6 or 8, including 1, gets the stereo pair at ±90 degrees.
    if (channels == 6) return {-30, 30, 0, -110, 110};
    if (channels == 8) return {-30, 30, 0, -150, 150, -90, 90};
    return {-90, 90};
}

// ---- panner -------------------------------------------------------------------------------

HRESULT PannerControl::SetX(float x) {
    // Host writes clamp and redraw but fire no moved event; only mouse actions fire it.
    x_ = Clamp1(x);
    Invalidate();
    return S_OK;
}
HRESULT PannerControl::GetX(float* x) {
    if (!x) return E_POINTER;
    *x = x_;
    return S_OK;
}
HRESULT PannerControl::SetY(float y) {
    y_ = Clamp1(y);
    Invalidate();
    return S_OK;
}
HRESULT PannerControl::GetY(float* y) {
    if (!y) return E_POINTER;
    *y = y_;
    return S_OK;
}
HRESULT PannerControl::SetMode(SHORT mode) {
    // The mode is stored as given, with no redraw and no event; it only travels back out through
    // the moved event and GetMode.
    mode_ = mode;
    return S_OK;
}
HRESULT PannerControl::GetMode(SHORT* mode) {
    if (!mode) return E_POINTER;
    *mode = mode_;
    return S_OK;
}
HRESULT PannerControl::SetChannels(LONG channels) {
    // Rejected counts leave channels_ unchanged. A count above 2 switches drawing and hit-testing
    // to the square field through Square().
    if (channels != 1 && channels != 2 && channels != 6 && channels != 8) return E_INVALIDARG;
    channels_ = channels;
    Invalidate();
    return S_OK;
}
HRESULT PannerControl::GetChannels(LONG* channels) {
    if (!channels) return E_POINTER;
    *channels = channels_;
    return S_OK;
}

void PannerControl::Moved() {
    Invalidate();
    // The mode is packed as VT_I2, so the event's third argument keeps its 16-bit type.
    Fire(DISPID_PANNER_EVENT_MOVED, {CComVariant(x_), CComVariant(y_), CComVariant(int(mode_), VT_I2)});
}

void PannerControl::MoveTo(POINT p) {
    // y_ goes in by value as keepY and is also written through &y_, so on a line the current y
    // survives the move.
    PannerGeometry::ValueOf(p, Size(), Square(), y_, &x_, &y_);
    Moved();
}

LRESULT PannerControl::OnMessage(UINT message, WPARAM, LPARAM lParam, bool& handled) {
    const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
    case WM_LBUTTONDOWN:
        handled = true;
        dragging_ = true;
        // Capture keeps move and release messages coming after the pointer leaves the control. The
        // press itself moves the point and fires, so a plain click also repositions it.
        CaptureMouse(true);
        MoveTo(p);
        return 0;
    case WM_MOUSEMOVE:
        // Moves without a prior press are left unhandled.
        if (!dragging_) return 0;
        handled = true;
        MoveTo(p);
        return 0;
    case WM_LBUTTONUP:
        if (!dragging_) return 0;
        handled = true;
        dragging_ = false;
        CaptureMouse(false);
        // The release position is applied once more, so the last event carries the final value.
        MoveTo(p);
        return 0;
    case WM_LBUTTONDBLCLK:
        handled = true;
        // Both axes are centred, y included even on a line, and the event fires even if the point
        // was already centred.
        x_ = 0.0f;
        y_ = 0.0f;
        Moved();
        return 0;
    default:
        return 0;
    }
}

bool PannerControl::SetProperty(const std::string& name, const std::string& value) {
    LONG v = 0;
    // Channels is the only layout property; unparseable text or an unsupported count returns
    // false.
    if (name == "Channels" && ParseLongText(value, &v)) return SUCCEEDED(SetChannels(v));
    return false;
}

HRESULT PannerControl::InvokeMember(DISPID id, WORD flags, const VARIANT* arg, VARIANT* result) {
    const bool put = IsPropertyPut(flags, arg);
    switch (id) {
    case DISPID_PANNER_X:
    case DISPID_PANNER_Y: {
        // The reference picks the member, so one get path and one put path serve both dispids.
        float& field = id == DISPID_PANNER_X ? x_ : y_;
        if (!put) {
            if (result) {
                result->vt = VT_R4;
                result->fltVal = field;
            }
            return S_OK;
        }
        CComVariant v(*arg);
        // Anything VARIANT conversion can turn into a 4-byte float is accepted, for example an
        // integer, and SetX or SetY then clamps it.
        if (FAILED(v.ChangeType(VT_R4))) return DISP_E_TYPEMISMATCH;
        return id == DISPID_PANNER_X ? SetX(v.fltVal) : SetY(v.fltVal);
    }
    case DISPID_PANNER_MODE: {
        if (!put) return SetResultLong(result, mode_);
        LONG v = 0;
        HRESULT hr = ArgToLong(arg, &v);
        // The LONG is narrowed to SHORT by the cast; reads return the mode widened to LONG.
        return FAILED(hr) ? hr : SetMode(SHORT(v));
    }
    case DISPID_PANNER_CHANNELS: {
        if (!put) return SetResultLong(result, channels_);
        LONG v = 0;
        HRESULT hr = ArgToLong(arg, &v);
        return FAILED(hr) ? hr : SetChannels(v);
    }
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

// ---- colour bar ---------------------------------------------------------------------------

HRESULT ColorBarControl::SetColors(const COLORREF* colors, LONG count) {
    // A count of 0 is allowed with a null pointer and empties the bar.
    if (count < 0 || (count > 0 && !colors)) return E_INVALIDARG;
    colors_.assign(colors, colors + count);
    // A selection past the new end is dropped; a lower index is kept even if a different colour
    // now sits there.
    if (selected_ >= count) selected_ = -1;
    Invalidate();
    return S_OK;
}

HRESULT ColorBarControl::SetSelected(LONG index) {
    if (index < -1 || index >= LONG(colors_.size())) return E_INVALIDARG;
    selected_ = index;
    Invalidate();
    return S_OK;
}

HRESULT ColorBarControl::GetSelected(LONG* index) {
    if (!index) return E_POINTER;
    *index = selected_;
    return S_OK;
}

HRESULT ColorBarControl::GetSelectedColor(COLORREF* color) {
    if (!color) return E_POINTER;
    *color = selected_ >= 0 ? colors_[std::size_t(selected_)] : 0;
    return selected_ >= 0 ? S_OK : S_FALSE;
}

HRESULT ColorBarControl::SelectColor(COLORREF color) {
    auto it = std::find(colors_.begin(), colors_.end(), color);
    // With duplicate colours the first match wins; no match clears the selection.
    selected_ = it == colors_.end() ? -1 : LONG(it - colors_.begin());
    Invalidate();
    return selected_ >= 0 ? S_OK : S_FALSE;
}

RECT ColorBarControl::SwatchRect(LONG index) const {
    // Rows are the colour count divided by kColumns, rounded up, with a minimum of 1. For example,
    // 10 colours in 200×60 give 2 rows of 25×30 cells, so swatch 9 is column 1, row 1: {25, 30,
    // 50, 60}.
    const LONG rows = std::max<LONG>(1, (LONG(colors_.size()) + kColumns - 1) / kColumns);
    const LONG w = std::max<LONG>(1, Size().cx / kColumns), h = std::max<LONG>(1, Size().cy / rows);
    const LONG col = index % kColumns, row = index / kColumns;
    return RECT{col * w, row * h, col * w + w, row * h + h};
}

LONG ColorBarControl::IndexAt(POINT p) const {
    // A linear scan; right and bottom edges are exclusive, so adjacent swatches never both match.
    for (LONG i = 0; i < LONG(colors_.size()); ++i) {
        const RECT r = SwatchRect(i);
        if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) return i;
    }
    return -1;
}

LRESULT ColorBarControl::OnMessage(UINT message, WPARAM, LPARAM lParam, bool& handled) {
    if (message != WM_LBUTTONDOWN) return 0;
    // Every left press counts as handled, even on empty space that selects nothing.
    handled = true;
    const LONG index = IndexAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    if (index < 0) return 0;
    // The event fires even when the already selected swatch is picked again.
    selected_ = index;
    Invalidate();
    Fire(DISPID_COLORBAR_EVENT_PICKED, {CComVariant(LONG(index))});
    return 0;
}

HRESULT ColorBarControl::InvokeMember(DISPID id, WORD flags, const VARIANT* arg, VARIANT* result) {
    // Only the selection is reachable through dispatch; colours are set through SetColors.
    if (id != DISPID_COLORBAR_SELECTED) return DISP_E_MEMBERNOTFOUND;
    if (!IsPropertyPut(flags, arg)) return SetResultLong(result, selected_);
    LONG v = 0;
    HRESULT hr = ArgToLong(arg, &v);
    return FAILED(hr) ? hr : SetSelected(v);
}

void RegisterPannerControls() {
    RegisterStaticClass(CLSID_PannerCtrl, &CreateComInstance<PannerControl>);
    RegisterStaticClass(CLSID_ColorBarCtrl, &CreateComInstance<ColorBarControl>);
    RegisterControlClassName("PannerCtrl", CLSID_PannerCtrl);
    RegisterControlClassName("ColorBarCtrl", CLSID_ColorBarCtrl);
}
