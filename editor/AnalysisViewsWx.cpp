// The pixels of the spectrum and colour-map windows; what they show is decided by the
// views themselves (FrequencyPlotView.cpp, ColorMapView.cpp).
#include <algorithm>
#include <memory>
#include <vector>

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/image.h>
#include <wx/settings.h>
#include <wx/window.h>

#include "editor/ColorMapView.h"
#include "editor/FrequencyPlotView.h"
#include "platform/ui/wx/WxSupport.h"

namespace {

// The cross inside the plot, the arrow elsewhere; bound once, on the first paint.
template <class View>
void BindPlotCursor(View& view, bool& bound) {
    // The flag is set only once a wx window exists, so a paint without one tries the binding again
    // on the next paint.
    wxWindow* window = WxWindowOf(&view);
    if (bound || !window) return;
    bound = true;
    // The weak token lets the handler skip the event once the view is gone. The plot rectangle
    // comes from the layout that OnDraw refreshes on each paint.
    window->Bind(wxEVT_SET_CURSOR, [&view, alive = view.AliveToken()](wxSetCursorEvent& e) {
        if (alive.expired()) return e.Skip();
        const bool inside = view.GetLayout().plot.Contains(POINT{e.GetX(), e.GetY()});
        e.SetCursor(wxCursor(inside ? wxCURSOR_CROSS : wxCURSOR_ARROW));
    });
}

// A palette picture stretched to a size. Shrinking averages the pixels it joins (a
// single bright row must not vanish between two screen rows).
wxBitmap MakePicture(const CColorMap& map, int width, int height) {
    // wxImage holds width*height*3 RGB bytes in rows from the top, and the copy fills that buffer
    // from ToTopDownRgb.
    const std::vector<BYTE> rgb = map.ToTopDownRgb();
    wxImage image(map.GetWidth(), map.GetHeight(), false);
    std::copy(rgb.begin(), rgb.end(), image.GetData());
    if (width != map.GetWidth() || height != map.GetHeight()) {
        // Shrinking in either direction chooses high quality. For example, a 1000x200 map drawn at
        // 800x400 is rescaled with high quality, while pure growth uses nearest-neighbour.
        const bool shrink = width < map.GetWidth() || height < map.GetHeight();
        image.Rescale(width, height, shrink ? wxIMAGE_QUALITY_HIGH : wxIMAGE_QUALITY_NEAREST);
    }
    return wxBitmap(image);
}

}  // namespace

// Each map's picture at the size it was last drawn: stretching a large map costs with
// the window's area, and every paint (a read-out, a window passing over) needs it.
struct ColorMapPictures {
    // Each picture is keyed by the map's address and remembers the size it was built at.
    struct Picture {
        const CColorMap* map;
        int width, height;
        wxBitmap bitmap;
    };
    std::vector<Picture> pictures;
    // Counts every rebuild. GetPictureBuilds reads it.
    int builds = 0;

    void Draw(wxDC& dc, const CColorMap& map, int x, int y, int width, int height) {
        if (map.IsEmpty() || width <= 0 || height <= 0) return;
        // A map seen for the first time gets a slot with an empty bitmap, so the check below
        // builds its picture.
        auto it = std::find_if(pictures.begin(), pictures.end(), [&](const Picture& p) { return p.map == &map; });
        if (it == pictures.end()) it = pictures.insert(pictures.end(), Picture{&map, 0, 0, wxBitmap()});
        // The picture is rebuilt only when there is no valid bitmap or the drawn size differs from
        // the cached one.
        if (!it->bitmap.IsOk() || it->width != width || it->height != height) {
            *it = Picture{&map, width, height, MakePicture(map, width, height)};
            ++builds;
        }
        dc.DrawBitmap(it->bitmap, x, y, false);
    }
};

// Returns 0 until the first paint creates the cache.
int CColorMapView::GetPictureBuilds() const { return m_pictures ? m_pictures->builds : 0; }

bool CSpectrumView::OnEraseBkgnd(CDC* dc) {
    // Returns true to report the erase as handled after filling the client area.
    if (dc) dc->FillSolidRect(GetClientRect(), kBackground);
    return true;
}

void CSpectrumView::OnDraw(CDC* cdc) {
    if (!cdc) return;
    wxDC& dc = cdc->Dc();
    const RECT client = GetClientRect();
    const int cx = client.Width(), cy = client.Height();
    cdc->FillSolidRect(client, kBackground);
    // The layout is recomputed on every paint, and the cursor handler reads it too.
    m_layout = LayOut(cx, cy, m_data.channels);
    const wxColour window = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
    const wxPen frame(ToWxColour(kFrame), 1);
    for (int c = 0; c < m_data.channels; ++c) {
        const RECT strip = m_layout.Strip(c);
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(window));
        dc.DrawRectangle(strip.left, strip.top, strip.Width(), strip.Height());
        dc.SetPen(*wxBLACK_PEN);
        const std::vector<float> fractions = ColumnFractions(c, strip.Width());
        for (int i = 0; i < strip.Width(); ++i) {
            // A fraction of 1 draws the full column height. With height 100 and fraction 0.25, y
            // is top+75 and the line runs down to the bottom. A fraction of 0 gives y = bottom,
            // and that column is skipped.
            const int y = strip.top + int((1.0f - fractions[std::size_t(i)]) * float(strip.Height()));
            if (y < strip.bottom) dc.DrawLine(strip.left + i, y, strip.left + i, strip.bottom);
        }
        dc.SetPen(frame);
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        // The frame's right edge sits at cx-19, whatever the strip's width.
        dc.DrawRectangle(strip.left, strip.top, cx - 19 - strip.left, strip.Height() + 1);
    }
    BindPlotCursor(*this, m_bCursorBound);
}

void CColorMapView::OnDraw(CDC* cdc) {
    if (!cdc) return;
    // The maps are created on the first paint, under a wait cursor, one per channel, and ResetMaps
    // fills them.
    if (m_maps.empty() && m_nChannels > 0) {
        CWaitCursor wait;
        for (int c = 0; c < m_nChannels; ++c) m_maps.push_back(std::make_unique<CColorMap>());
        ResetMaps(m_maps);
    }
    if (!m_pictures) m_pictures = std::make_shared<ColorMapPictures>();
    ColorMapPictures& pictures = *m_pictures;
    wxDC& dc = cdc->Dc();
    const RECT client = GetClientRect();
    const int cx = client.Width(), cy = client.Height();
    // Draws only as many channels as there are maps.
    const int channels = std::min(m_nChannels, int(m_maps.size()));
    m_layout = LayOut(cx, cy, channels);
    const int h = m_layout.stripHeight, bottom = m_layout.plot.bottom;
    const wxPen frame(ToWxColour(kFrame), 1);
    const wxBrush background(ToWxColour(kBackground));

    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.SetPen(frame);
    dc.DrawRectangle(60, 30, cx - 60, bottom + 1 - 30);
    for (int c = 0; c < channels; ++c) {
        // Strips stack every h+8 pixels from y = 31. With h = 100, channel 1 starts at 139.
        const int y = 31 + c * (h + 8);
        pictures.Draw(dc, *m_maps[std::size_t(c)], 61, y, cx - 62, h);
        if (c + 1 < channels) {
            dc.SetPen(*wxTRANSPARENT_PEN);
            dc.SetBrush(background);
            // The 7-pixel gap between strips is filled with background and framed by lines at its
            // top and bottom.
            dc.DrawRectangle(61, y + h, cx - 1 - 61, 7);
            dc.SetPen(frame);
            dc.DrawLine(61, y + h, cx - 1, y + h);
            dc.DrawLine(61, y + h + 7, cx - 1, y + h + 7);
        }
    }
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(background);
    // Clears the area below the plot down to cy-34. The height never goes negative.
    dc.DrawRectangle(60, bottom, cx + 1 - 60, std::max(cy - 34 - bottom, 0));
    // The 9-pixel legend at cy-44 goes through the same cache, keyed by m_legend's address.
    pictures.Draw(dc, m_legend, 60, cy - 44, cx - 80, 9);
    dc.SetPen(frame);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(60, cy - 44, cx - 20 - 60, 9);
    BindPlotCursor(*this, m_bCursorBound);
}
