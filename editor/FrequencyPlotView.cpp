/*
 * Builds a spectrum window and keeps it up to date. OnCreate makes two level-ruler controls.
 * SetSpectrum copies the data and sets up both rulers. OnSize and SetSpectrum both recompute the
 * strip layout from the client size. FrequencyAt, BinAt and LevelOf turn a horizontal fraction
 * into a frequency, then a bin index, then a level. ColumnFractions walks that chain to draw
 * columns, and UpdateCursorText walks it for the mouse read-out. m_data.values holds channels ×
 * bins floats, channel by channel, and both readers index it directly.
 */
#include "editor/FrequencyPlotView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/com/Bstr.h"
#include "platform/ui/Resources.h"

CSpectrumView::CSpectrumView() = default;
CSpectrumView::~CSpectrumView() = default;

int CSpectrumView::OnCreate() {
    if (CView::OnCreate() == -1) return -1;
    // The rulers are created with an empty rectangle; the OnSize call below gives them their real
    // place.
    const RECT none{};
    if (m_wndBottomRuler.Create(std::string(), WS_VISIBLE | WS_CHILD, none, this, 0))
        m_pBottomRuler = CComQIPtr<ILevelRulerCtrl>(m_wndBottomRuler.GetControlUnknown());
    if (m_wndLeftRuler.Create(std::string(), WS_VISIBLE | WS_CHILD, none, this, 0))
        m_pLeftRuler = CComQIPtr<ILevelRulerCtrl>(m_wndLeftRuler.GetControlUnknown());
    // Either ruler may be missing if its control failed to create or did not answer
    // ILevelRulerCtrl, so each is checked before it is coloured.
    for (ILevelRulerCtrl* ruler : {m_pLeftRuler.p, m_pBottomRuler.p})
        if (ruler) {
            ruler->SetBackColor(kBackground);
            ruler->SetForeColor(kFrame);
        }
    // Lays out the rulers and the plot for the size the window already has, without waiting for
    // the next size message.
    const RECT client = GetClientRect();
    OnSize(0, client.Width(), client.Height());
    return 0;
}

void CSpectrumView::SetSpectrum(const SpectrumData& data, const CSection& section) {
    m_data = data;
    m_section = section;
    // Negative channel or bin counts count as zero. Padding the copy with zeros to channels ×
    // bins, for example 2 × 1025 = 2050 floats, keeps the direct indexing in ColumnFractions and
    // UpdateCursorText inside the vector.
    const std::size_t count = std::size_t(std::max(data.channels, 0)) * std::size_t(std::max(data.bins, 0));
    m_data.values.resize(count, 0.0f);
    if (ILevelRulerCtrl* r = m_pBottomRuler) {
        r->SetMaximum(LONG(data.maxFrequency));
        r->SetHorizontal(1);
        r->SetCaption(CComBSTR(LoadResString(IDS_FREQUENCY)));
        r->SetLeftMargin(7);
        r->SetRightMargin(22);
        r->SetLabelMode(1);
        r->SetMinimum(LONG(data.minFrequency));
        r->SetMaximum(LONG(data.maxFrequency));
        r->SetLogarithmic(data.logarithmic ? VARIANT_TRUE : VARIANT_FALSE);
    }
    if (ILevelRulerCtrl* r = m_pLeftRuler) {
        r->SetChannelCount(SHORT(data.channels));
        r->SetTopMargin(22);
        r->SetBottomMargin(7);
        r->SetMinimum(LONG(data.minLevel));
        r->SetMaximum(LONG(data.maxLevel));
        r->SetCaption(CComBSTR(LoadResString(IDS_INTENSITY)));
        r->SetScaleSetting(8);
        r->SetChannelCount(SHORT(data.channels));
        r->SetLabelMode(1);
    }
    const RECT client = GetClientRect();
    // The layout depends on the channel count, so it is rebuilt here and not only in OnSize.
    m_layout = LayOut(client.Width(), client.Height(), m_data.channels);
    Invalidate();
}

void CSpectrumView::OnSize(UINT type, int cx, int cy) {
    CView::OnSize(type, cx, cy);
    // The left ruler is 40 pixels wide and stops 35 pixels above the bottom. The bottom ruler
    // starts 35 pixels from the left and is 40 tall. Sizes are clamped at zero for tiny windows.
    if (m_wndLeftRuler.GetSafeHwnd()) m_wndLeftRuler.MoveWindow(0, 0, 40, std::max(cy - 35, 0));
    if (m_wndBottomRuler.GetSafeHwnd()) m_wndBottomRuler.MoveWindow(35, cy - 39, std::max(cx - 35, 0), 40);
    m_layout = LayOut(cx, cy, m_data.channels);
}

CSpectrumView::Layout CSpectrumView::LayOut(int cx, int cy, int channels) {
    Layout l;
    const int c = std::max(channels, 1);
    // Leaves 40 pixels below, 20 above and 8 between strips. For example, cx 400, cy 300 and 2
    // channels give strips of (300 − 60 − 8) / 2 = 116 and a plot of {40, 20, 380, 260}. A channel
    // count of zero or less is laid out as one strip.
    l.stripHeight = std::max((cy - 40 - 20 - 8 * (c - 1)) / c, 0);
    l.plot = RECT{40, 20, cx - 20, 20 + c * l.stripHeight + 8 * (c - 1)};
    return l;
}

float CSpectrumView::FrequencyAt(float e) const {
    const float lo = m_data.minFrequency, hi = m_data.maxFrequency;
    // Linear scale: e 0.5 between 20 and 20000 Hz gives 10010 Hz.
    if (!m_data.logarithmic) return float(lo + e * (hi - lo));
    // The logarithmic scale needs both ends positive; otherwise every fraction maps to the
    // minimum.
    if (!(lo > 0.0f) || !(hi > 0.0f)) return lo;
    // With 20 and 20000 Hz there are 3 decades, so e 0.5 gives 20 · 10^1.5 ≈ 632 Hz.
    const float decades = float(std::log10(float(hi / lo)));
    return float(lo * float(std::pow(10.0f, float(e * decades))));
}

int CSpectrumView::BinAt(float frequency) const {
    if (m_data.sampleRate <= 0) return -1;
    const double n = 2.0 * m_data.bins - 2.0;
    // Example: 1025 bins give N = 2048. At 44100 Hz, 1000 Hz gives trunc(2048000 / 44100) = 46. A
    // zero or negative rate yields −1, which callers treat as no bin.
    return int(std::trunc(n * double(frequency) / double(m_data.sampleRate)));
}

float CSpectrumView::LevelOf(float value) const { return analysis::AmplitudeLevel(value, m_data.minLevel); }

std::vector<float> CSpectrumView::ColumnFractions(int channel, int columns) const {
    std::vector<float> out(std::size_t(std::max(columns, 0)), 0.0f);
    if (channel < 0 || channel >= m_data.channels || m_data.bins <= 0) return out;
    // Points at this channel's run of m_data.bins values.
    const float* values = m_data.values.data() + std::size_t(channel) * std::size_t(m_data.bins);
    const float range = m_data.maxLevel - m_data.minLevel;
    int previous = 0;
    for (int x = 0; x < columns; ++x) {
        const int k = BinAt(FrequencyAt(float(x) / float(columns)));
        float v = 0.0f;
        if (k >= 0 && k < m_data.bins) {
            v = values[k];
            // Folds in the bins skipped since the previous column, so a narrow peak between two
            // columns' bins still shows. When two columns share a bin the loop does nothing.
            for (int j = std::max(previous + 1, 0); j < k; ++j) v = std::max(v, values[j]);
        }
        // A bin outside the data reads as value 0. A zero or negative level range draws every
        // column at the bottom.
        const float u = range > 0.0f ? (LevelOf(v) - m_data.minLevel) / range : 0.0f;
        out[std::size_t(x)] = std::clamp(u, 0.0f, 1.0f);
        previous = k;
    }
    return out;
}

void CSpectrumView::UpdateCursorText(POINT p) {
    const RECT& plot = m_layout.plot;
    // Outside the plot, with no channels, or with a collapsed plot, the read-out is cleared and
    // nothing is divided by zero.
    if (!plot.Contains(p) || m_data.channels <= 0 || plot.Width() <= 0 || plot.Height() <= 0) {
        m_strCursorText.clear();
        return;
    }
    const float f = FrequencyAt(float(p.x - plot.left) / float(plot.right - plot.left));
    const int k = BinAt(f);
    // Divides the plot height evenly among channels, gaps included, and clamps to the last
    // channel. For example, 2 channels, a height of 240 and a point 130 pixels down give 260 / 240
    // = 1.
    const int c = std::min(m_data.channels * (p.y - plot.top) / (plot.bottom - plot.top), m_data.channels - 1);
    // Past the last bin (a maximum above half the rate) there is nothing: silence.
    const float v = k >= 0 && k < m_data.bins ? m_data.values[std::size_t(c) * std::size_t(m_data.bins) + std::size_t(k)] : 0.0f;
    const float level = LevelOf(v);
    char text[256];
    const std::string format = LoadResString(IDS_SPECTRUM_READOUT);
    // The resource string is the format, so it must take an int frequency and then a double level,
    // in that order.
    std::snprintf(text, sizeof text, format.c_str(), int(f), double(level));
    m_strCursorText = text;
}

void CSpectrumView::OnLButtonDown(UINT flags, POINT point) {
    UpdateCursorText(point);
    CView::OnLButtonDown(flags, point);
}

void CSpectrumView::OnMouseMove(UINT flags, POINT point) {
    // Updates only while the left button is held, so a drag moves the read-out and plain hovering
    // does not.
    if (flags & MK_LBUTTON) UpdateCursorText(point);
    CView::OnMouseMove(flags, point);
}
