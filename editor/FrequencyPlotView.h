// CSpectrumView: the window of a computed spectrum. One strip per channel with the
// level of each pixel column as a vertical line, a level ruler at the left and a
// frequency ruler below; a click (or a drag) inside the strips shows the frequency and
// level under the mouse as the view's read-out, which the frame's status bar shows.
#pragma once

#include <string>
#include <vector>

#include "editor/AnalysisView.h"
#include "editor/AudioDocIds.h"
#include "processing/Section.h"
#include "platform/controls/LevelRulerCtrl.h"
#include "platform/ui/BaseDialog.h"
#include "processing/AnalysisTask.h"

class CSpectrumView : public CView, public IAnalysisView {
public:
    static constexpr COLORREF kBackground = 0xFFEEE8;
    static constexpr COLORREF kFrame = 0xB49678;
    static constexpr UINT IDS_SPECTRUM_READOUT = 593;

    CSpectrumView();
    ~CSpectrumView() override;

    // Copies the values and sets up the rulers; called once, before the window shows.
    void SetSpectrum(const SpectrumData& data, const CSection& section);
    const SpectrumData& GetData() const { return m_data; }
    const CSection& GetSection() const { return m_section; }

    std::string GetCursorText() const override { return m_strCursorText; }
    Kind GetAnalysisKind() const override { return Kind::Other; }

    // The frequency at the horizontal fraction e (0 … 1) of the plot.
    float FrequencyAt(float e) const;
    // The bin a frequency falls in: trunc(N·f/R) with N = 2·bins − 2.
    int BinAt(float frequency) const;
    // The plot: left 40, top 20, right cx − 20, strips of equal height 8 pixels apart.
    struct Layout {
        RECT plot{};
        int stripHeight = 0;
        RECT Strip(int channel) const {
            const int top = plot.top + channel * (stripHeight + 8);
            return RECT{plot.left, top, plot.right, top + stripHeight};
        }
    };
    static Layout LayOut(int cx, int cy, int channels);
    // The level fraction (0 bottom … 1 top) of each column of a strip `columns` wide:
    // the largest value of the bins between this column's bin and the previous one's;
    // columns past the last bin are silence.
    std::vector<float> ColumnFractions(int channel, int columns) const;
    // The read-out at a point of the client area (empty outside the plot).
    void UpdateCursorText(POINT point);
    const Layout& GetLayout() const { return m_layout; }

    ILevelRulerCtrl* GetLevelRuler() const { return m_pLeftRuler; }
    ILevelRulerCtrl* GetFrequencyRuler() const { return m_pBottomRuler; }

    // Framework.
    int OnCreate() override;
    void OnSize(UINT type, int cx, int cy) override;
    bool OnEraseBkgnd(CDC* dc) override;
    void OnDraw(CDC* dc) override;
    void OnLButtonDown(UINT flags, POINT point) override;
    void OnMouseMove(UINT flags, POINT point) override;

private:
    float LevelOf(float value) const;

    CAXControl m_wndLeftRuler{CLSID_LevelRulerCtrl};
    CAXControl m_wndBottomRuler{CLSID_LevelRulerCtrl};
    CComPtr<ILevelRulerCtrl> m_pLeftRuler;
    CComPtr<ILevelRulerCtrl> m_pBottomRuler;
    SpectrumData m_data;
    CSection m_section;
    Layout m_layout;
    std::string m_strCursorText;
    bool m_bCursorBound = false;
};
