/*
 * Draws and explains the result of a spectrogram or wavelet analysis: SetData stores one colour
 * map per channel, sets the three rulers' ranges and builds a 256-entry legend. OnCreate makes the
 * rulers and OnSize places them; LayOut computes the picture rectangle that OnSize and SetData
 * store and UpdateCursorText uses. A click or a drag with the left button turns the mouse position
 * into time, frequency and level, which GetCursorText returns.
 */
#include "editor/ColorMapView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "editor/AudioDoc.h"
#include "editor/AudioDocHost.h"
#include "common/TimeString.h"
#include "platform/com/Bstr.h"
#include "platform/ui/Resources.h"

CColorMapView::CColorMapView() = default;
CColorMapView::~CColorMapView() = default;

CAudioDoc* CColorMapView::GetAudioDoc() const { return dynamic_cast<CAudioDoc*>(GetDocument()); }

int CColorMapView::OnCreate() {
    if (CView::OnCreate() == -1) return -1;
    const RECT none{};
    // Each ruler's interface is taken only when its window was created; every later use checks the
    // pointer for null.
    if (m_wndLeftRuler.Create(std::string(), WS_VISIBLE | WS_CHILD, none, this, kFrequencyRulerId))
        m_pLeftRuler = CComQIPtr<ILevelRulerCtrl>(m_wndLeftRuler.GetControlUnknown());
    if (m_wndTimeRuler.Create(std::string(), WS_VISIBLE | WS_CHILD, none, this, kTimeRulerId))
        m_pTimeRuler = CComQIPtr<ITimeRulerCtrl>(m_wndTimeRuler.GetControlUnknown());
    if (m_wndBottomRuler.Create(std::string(), WS_VISIBLE | WS_CHILD, none, this, kLevelRulerId))
        m_pBottomRuler = CComQIPtr<ILevelRulerCtrl>(m_wndBottomRuler.GetControlUnknown());
    if (ITimeRulerCtrl* r = m_pTimeRuler) {
        r->SetBackColor(kBackground);
        r->SetOption(0);
        r->SetForeColor(kFrame);
    }
    if (ILevelRulerCtrl* r = m_pLeftRuler) {
        r->SetBackColor(kBackground);
        r->SetLabelMode(0);
        r->SetTopMargin(30);
        r->SetBottomMargin(17);
        r->SetCaption(CComBSTR(LoadResString(IDS_FREQUENCY)));
        r->SetScaleSetting(8);
        r->SetForeColor(kFrame);
    }
    if (ILevelRulerCtrl* r = m_pBottomRuler) {
        r->SetHorizontal(1);
        r->SetLeftMargin(61);
        r->SetRightMargin(22);
        r->SetCaption(CComBSTR(LoadResString(IDS_INTENSITY)));
        r->SetBackColor(kBackground);
        r->SetForeColor(kFrame);
        r->SetLabelMode(0);
    }
    const RECT client = GetClientRect();
    // The rulers were created with an empty rectangle; this call places them and computes the
    // layout for the current client size.
    OnSize(0, client.Width(), client.Height());
    return 0;
}

void CColorMapView::OnSize(UINT type, int cx, int cy) {
    CView::OnSize(type, cx, cy);
    // The frequency ruler is 60 wide and leaves 35 at the bottom for the level ruler; the time
    // ruler is 30 high and starts at x 60.
    if (m_wndLeftRuler.GetSafeHwnd()) m_wndLeftRuler.MoveWindow(0, 0, 60, std::max(cy - 35, 0), false);
    if (m_wndTimeRuler.GetSafeHwnd()) m_wndTimeRuler.MoveWindow(60, 0, std::max(cx - 60, 0), 30, false);
    if (m_wndBottomRuler.GetSafeHwnd()) m_wndBottomRuler.MoveWindow(0, cy - 35, std::max(cx, 0), 35, false);
    // Before SetData m_nChannels is 0, which LayOut treats as one strip.
    m_layout = LayOut(cx, cy, m_nChannels);
}

void CColorMapView::SetData(ColorMaps maps, LONG rate, int channels, int kind, float minLevel, float maxLevel) {
    m_maps = std::move(maps);
    m_pictures.reset();
    m_nSampleRate = rate;
    // Channels without a map are not counted, so indexing m_maps by channel stays in range.
    m_nChannels = std::min(channels, int(m_maps.size()));
    m_nKind = kind;
    m_fMinLevel = minLevel;
    m_fMaxLevel = maxLevel;
    CAudioDoc* doc = GetAudioDoc();
    // The frequency range and the scale type come from the first map alone.
    if (ILevelRulerCtrl* r = m_pLeftRuler; r && !m_maps.empty()) {
        r->SetMinimum(m_maps[0]->m_nMinFrequency);
        r->SetMaximum(m_maps[0]->m_nMaxFrequency);
        r->SetLogarithmic(m_maps[0]->m_bLogarithmic ? VARIANT_TRUE : VARIANT_FALSE);
        r->SetChannelCount(SHORT(m_nChannels));
    }
    if (ITimeRulerCtrl* r = m_pTimeRuler) {
        r->SetViewStart(m_section.m_start);
        r->SetViewEnd(m_section.m_end);
        r->SetSampleRate(rate);
        r->SetTimeFormat(CTimeString::GetModeSetting());
        if (doc) {
            r->SetBeatsPerBar(doc->m_nNumerator);
            // With a document, its sample rate replaces the rate passed in.
            r->SetSampleRate(doc->GetSampleRate());
            const double tempo = doc->m_fTempo > 0 ? doc->m_fTempo : 120.0;
            // Example: 44100 Hz at the default 120 beats per minute gives 44100 * 60 / 120 = 22050
            // samples per beat; at least 1 is kept.
            r->SetSamplesPerBeat(std::max<LONGLONG>(LONGLONG(double(doc->GetSampleRate()) * 60.0 / tempo), 1));
        }
    }
    if (ILevelRulerCtrl* r = m_pBottomRuler) {
        r->SetMinimum(LONG(minLevel));
        r->SetMaximum(LONG(maxLevel));
    }
    // The legend shows the palette the analysis drew its pictures with.
    int palette = 0;
    if (kind == CAnalysisTask::kSpectrogram) palette = GetDocProfileInt(analysis::kSpectrogramSection, "Palette", 0);
    if (kind == CAnalysisTask::kWavelet) palette = GetDocProfileInt(analysis::kWaveletSection, "Palette", 0);
    // A map that holds a picture overrides the saved palette setting.
    if (!m_maps.empty() && !m_maps[0]->IsEmpty()) palette = m_maps[0]->GetPaletteMode();
    BYTE ramp[256];
    // Indices 0 to 255 in a 256 × 1 picture show every colour of the palette from left to right.
    for (int i = 0; i < 256; ++i) ramp[i] = BYTE(i);
    m_legend.Create(palette, 256, 1, ramp);
    const RECT client = GetClientRect();
    m_layout = LayOut(client.Width(), client.Height(), m_nChannels);
    Invalidate();
}

void CColorMapView::ResetMaps(ColorMaps& maps) {
    const BYTE pixel[4] = {0, 0, 0, 0};
    // Null entries are skipped.
    for (auto& map : maps)
        if (map) map->Create(CColorMap::kSpectrum, 1, 1, pixel);
}

IAnalysisView::Kind CColorMapView::GetAnalysisKind() const {
    switch (m_nKind) {
    case CAnalysisTask::kSpectrogram: return Kind::Spectrogram;
    case CAnalysisTask::kWavelet: return Kind::Wavelet;
    default: return Kind::Other;
    }
}

std::string CColorMapView::GetTitleSuffix() const {
    switch (m_nKind) {
    case CAnalysisTask::kSpectrogram: return LoadResString(IDS_SPECTROGRAM);
    case CAnalysisTask::kWavelet: return LoadResString(IDS_WAVELET);
    default: return {};
    }
}

CColorMapView::Layout CColorMapView::LayOut(int cx, int cy, int channels) {
    Layout l;
    const int c = std::max(channels, 1);
    // Example: cy 300 with two channels gives (300 − 51 − 31 − 8) / 2 = 105 per strip and a plot
    // from y 31 to 31 + 210 + 8 = 249; a small window gives height 0, not a negative one.
    l.stripHeight = std::max((cy - 51 - 31 - 8 * (c - 1)) / c, 0);
    l.plot = RECT{61, 31, cx - 1, 31 + c * l.stripHeight + 8 * (c - 1)};
    return l;
}

void CColorMapView::UpdateCursorText(POINT p) {
    const RECT& plot = m_layout.plot;
    const int channels = std::min(m_nChannels, int(m_maps.size()));
    if (!plot.Contains(p) || channels <= 0 || plot.Width() <= 0) return;
    // The strip height is derived again from the stored plot, so it matches what LayOut computed.
    const int h = (plot.bottom - plot.top - 8 * channels + 8) / channels;
    if (h <= 0) return;
    // r counts up from the bottom of the strip under the mouse, so low rows are low frequencies.
    const int r = (plot.bottom - p.y) % (h + 8);
    // The gap between two strips and the top row of each (fraction 1) show nothing.
    if (r >= h) return;
    // Example with h 105 and plot 31 to 249: y 200 gives r = 49 % 113 = 49 and strip (200 − 31) /
    // 113 = 1, the second channel.
    const int c = std::clamp((p.y - plot.top) / (h + 8), 0, channels - 1);
    const CColorMap& map = *m_maps[std::size_t(c)];
    if (map.IsEmpty()) return;
    LONG a = map.m_nMinFrequency, b = map.m_nMaxFrequency;
    if (m_pLeftRuler) {
        m_pLeftRuler->GetMinimum(&a);
        m_pLeftRuler->GetMaximum(&b);
    }
    // The ruler's range wins over the map's when the ruler exists.
    const double fraction = double(r) / double(h);
    // Wavelets use a logarithmic scale: 20 to 20000 Hz at fraction 0.467 gives about 502 Hz;
    // otherwise the scale is linear, and 0 to 22050 gives 10290 Hz.
    const int f = m_nKind == CAnalysisTask::kWavelet && a > 0
                      ? int(std::trunc(double(a) * std::pow(double(b) / double(a), fraction)))
                      : int(std::trunc(double(a) + double(b - a) * fraction));
    const int column = int(std::int64_t(p.x - plot.left) * map.GetWidth() / (plot.right - plot.left));
    // Column and row are scaled from plot pixels to map pixels in 64 bits, so wide maps don't
    // overflow the product.
    const int row = int(std::int64_t(r) * map.GetHeight() / h);
    const BYTE v = map.IndexAt(column, row);
    // Index 0 is the minimum level and 255 the maximum; with −100 to 0, index 128 reads about
    // −49.8.
    const float level = m_fMinLevel + float(v) / 255.0f * (m_fMaxLevel - m_fMinLevel);

    CTimeString time;
    if (CAudioDoc* doc = GetAudioDoc()) doc->InitTimeString(time);
    const std::int64_t length = m_section.m_end - m_section.m_start;
    // The time is interpolated linearly across the section shown, from its start at the plot's
    // left edge.
    time.Format(m_section.m_start + length * (p.x - plot.left) / (plot.right - plot.left));
    char text[512];
    const std::string format = LoadResString(IDS_READOUT);
    std::snprintf(text, sizeof text, format.c_str(), time.c_str(), f, double(level));
    m_strCursorText = text;
}

void CColorMapView::OnLButtonDown(UINT flags, POINT point) {
    UpdateCursorText(point);
    CView::OnLButtonDown(flags, point);
}

void CColorMapView::OnMouseMove(UINT flags, POINT point) {
    if (flags & MK_LBUTTON) UpdateCursorText(point);
    CView::OnMouseMove(flags, point);
}
