/*
 * Draws a noise profile as level over frequency. PlotProfile turns the bins into one screen point
 * per pixel column, together with a top level rounded up to 12 dB. NoiseProfileView::OnPaint
 * places the frame, the dB and frequency grid and their labels around the plot, then draws the
 * line through those points. SetProfile replaces the bins and invalidates the window, so the next
 * paint uses them. With no bins the paint shows a message in place of the line.
 */
#include "effectpages/ProfileView.h"

#include <algorithm>
#include <cmath>

#include <wx/dc.h>
#include <wx/settings.h>

#include "platform/ui/wx/WxSupport.h"

namespace effectpages {

namespace {

// −200 dB for silence keeps log10 finite; such bins sit on the bottom edge anyway.
float Db(float magnitude) { return 20.0f * std::log10(std::max(std::fabs(magnitude), 1e-10f)); }

}  // namespace

ProfilePlot PlotProfile(const std::vector<float>& bins, const RECT& plot) {
    ProfilePlot out;
    const int width = plot.right - plot.left, height = plot.bottom - plot.top;
    if (bins.empty() || width < 2 || height < 2) return out;
    // Starts below anything Db can return (at least −200), so the loudest bin always sets the top.
    float top = -1000.0f;
    for (float b : bins) top = std::max(top, Db(b));
    // Example: a loudest bin at −37 dB gives ceil(−3.08) × 12 = −36, so the plot runs from −36 dB
    // down to −132 dB.
    out.topDb = std::ceil(top / 12.0f) * 12.0f;
    const std::size_t n = bins.size();
    out.line.reserve(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) {
        // The bins this column covers; a column narrower than a bin takes the bin it lies on.
        const std::size_t first = std::min(n - 1, static_cast<std::size_t>(x) * n / static_cast<std::size_t>(width));
        const std::size_t last = std::max(first + 1, std::min(n, static_cast<std::size_t>(x + 1) * n / static_cast<std::size_t>(width)));
        float level = -1000.0f;
        for (std::size_t k = first; k < last; ++k) level = std::max(level, Db(bins[k]));
        // 0 at topDb and 1 at 96 dB below it; anything quieter is clipped to the bottom row.
        const float below = std::clamp((out.topDb - level) / kProfileSpanDb, 0.0f, 1.0f);
        // Scaling by height − 1 puts the bottom level on the last pixel row inside the plot, not
        // one row below it.
        out.line.push_back(POINT{plot.left + x, plot.top + static_cast<LONG>(std::lround(below * float(height - 1)))});
    }
    return out;
}

void NoiseProfileView::SetProfile(std::vector<float> bins) {
    bins_ = std::move(bins);
    Invalidate();
}

void NoiseProfileView::OnPaint(CDC* cdc) {
    wxDC& dc = cdc->Dc();
    const RECT client = GetClientRect();
    dc.SetBackground(wxBrush(wxColour(240, 240, 240)));
    dc.Clear();
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Smaller());
    dc.SetTextForeground(wxColour(80, 80, 80));
    // The widest expected dB label sets the left margin. Half a label's size is kept at the top
    // and right so the labels at the edges are not cut off, and a full label height is kept below
    // for the frequency marks.
    const wxSize label = dc.GetTextExtent("-000 dB");
    const RECT plot{client.left + label.x + 6, client.top + label.y / 2 + 2, client.right - label.x / 2 - 2,
                    client.bottom - label.y - 4};
    // A window too small to hold the margins gets only its background.
    if (plot.right - plot.left < 2 || plot.bottom - plot.top < 2) return;
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(ToWxRect(plot));
    const ProfilePlot p = PlotProfile(bins_, plot);
    // PlotProfile returns no points only when no bins are held, because the plot size was already
    // checked above.
    if (p.line.empty()) {
        const wxString none = wxString::FromUTF8("Kein Rauschprofil vorhanden");
        const wxSize s = dc.GetTextExtent(none);
        dc.DrawText(none, (plot.left + plot.right - s.x) / 2, (plot.top + plot.bottom - s.y) / 2);
        return;
    }
    const int height = plot.bottom - plot.top;
    for (int step = 0; step <= 4; ++step) {  // every 24 dB
        // Five lines at topDb and 24, 48, 72 and 96 dB below it. They use the same height − 1
        // scale as PlotProfile, so the last line meets the bottom of the curve.
        const int y = plot.top + (height - 1) * step / 4;
        dc.SetPen(wxPen(wxColour(225, 225, 225)));
        dc.DrawLine(plot.left, y, plot.right, y);
        const wxString text = wxString::Format("%d dB", static_cast<int>(p.topDb) - 24 * step);
        const wxSize s = dc.GetTextExtent(text);
        dc.DrawText(text, plot.left - s.x - 4, y - s.y / 2);
    }
    // The bins reach from 0 Hz to half the sample rate, whatever the rate.
    const char* const marks[] = {"0", "fs/8", "fs/4", "3fs/8", "fs/2"};
    for (int step = 0; step <= 4; ++step) {
        const int x = plot.left + (plot.right - plot.left - 1) * step / 4;
        dc.SetPen(wxPen(wxColour(225, 225, 225)));
        dc.DrawLine(x, plot.top, x, plot.bottom);
        const wxSize s = dc.GetTextExtent(marks[step]);
        // The clamp keeps the "0" label from starting left of the window and the "fs/2" label from
        // running past its right edge.
        dc.DrawText(marks[step], std::clamp(x - s.x / 2, 0, int(client.right) - s.x), plot.bottom + 2);
    }
    std::vector<wxPoint> points;
    points.reserve(p.line.size());
    for (const POINT& at : p.line) points.emplace_back(int(at.x), int(at.y));
    dc.SetPen(wxPen(wxColour(30, 90, 180), 1));
    // Joins the points in column order, so the curve is one connected line across the plot.
    dc.DrawLines(static_cast<int>(points.size()), points.data());
}

}  // namespace effectpages
