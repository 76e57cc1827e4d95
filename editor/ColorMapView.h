// CColorMapView: the window of a spectrogram or wavelet analysis. One colour-coded
// picture per channel, stacked, with the frequency ruler (100) at the left, the time
// ruler (101) on top and the level ruler (102) with the palette's legend below. A click
// (or a drag) on a picture shows time, frequency and level under the mouse as the
// view's read-out, which the frame's status bar shows.
#pragma once

#include <memory>
#include <string>

#include "editor/AnalysisView.h"
#include "editor/AudioDocIds.h"
#include "processing/Section.h"
#include "platform/controls/LevelRulerCtrl.h"
#include "platform/controls/TimeRulerCtrl.h"
#include "platform/ui/BaseDialog.h"
#include "processing/AnalysisTask.h"

class CAudioDoc;
struct ColorMapPictures;

class CColorMapView : public CView, public IAnalysisView {
public:
    enum { kFrequencyRulerId = 100, kTimeRulerId = 101, kLevelRulerId = 102 };
    static constexpr COLORREF kBackground = 0xFFEEE8;
    static constexpr COLORREF kFrame = 0xB49678;
    static constexpr UINT IDS_READOUT = 323;

    CColorMapView();
    ~CColorMapView() override;

    CAudioDoc* GetAudioDoc() const;
    void SetSection(const CSection& section) { m_section = section; }
    const CSection& GetSection() const { return m_section; }
    // Takes the maps and sets up the rulers and the legend; called once, after the
    // window was made and its section set.
    void SetData(ColorMaps maps, LONG rate, int channels, int kind, float minLevel, float maxLevel);
    // Each of the view's maps becomes one pixel of index 0 in palette 0.
    virtual void ResetMaps(ColorMaps& maps);

    std::string GetCursorText() const override { return m_strCursorText; }
    Kind GetAnalysisKind() const override;
    // " (Spektrogramm)", " (Wavelet-Analyse)" or nothing.
    std::string GetTitleSuffix() const;

    const CColorMap& GetLegend() const { return m_legend; }
    int GetKind() const { return m_nKind; }

    // The pictures: left 61, top 31, right cx − 1, strips 8 pixels apart.
    struct Layout {
        RECT plot{};
        int stripHeight = 0;
    };
    static Layout LayOut(int cx, int cy, int channels);
    const Layout& GetLayout() const { return m_layout; }
    // The read-out at a point of the client area; outside the pictures, in the gap
    // between two and on a strip's top row it stays as it was.
    void UpdateCursorText(POINT point);

    ITimeRulerCtrl* GetTimeRuler() const { return m_pTimeRuler; }
    ILevelRulerCtrl* GetFrequencyRuler() const { return m_pLeftRuler; }
    ILevelRulerCtrl* GetLevelRuler() const { return m_pBottomRuler; }
    // How often a map was made into a screen picture: once per map and size, not per paint.
    int GetPictureBuilds() const;

    // Framework.
    int OnCreate() override;
    void OnSize(UINT type, int cx, int cy) override;
    bool OnEraseBkgnd(CDC*) override { return true; }
    void OnDraw(CDC* dc) override;
    void OnLButtonDown(UINT flags, POINT point) override;
    void OnMouseMove(UINT flags, POINT point) override;

private:
    CAXControl m_wndLeftRuler{CLSID_LevelRulerCtrl};
    CAXControl m_wndTimeRuler{CLSID_TimeRulerCtrl};
    CAXControl m_wndBottomRuler{CLSID_LevelRulerCtrl};
    CComPtr<ILevelRulerCtrl> m_pLeftRuler;
    CComPtr<ITimeRulerCtrl> m_pTimeRuler;
    CComPtr<ILevelRulerCtrl> m_pBottomRuler;
    std::string m_strCursorText;
    bool m_bCursorBound = false;
    Layout m_layout;
    CColorMap m_legend;
    ColorMaps m_maps;
    int m_nKind = 0;
    int m_nChannels = 0;
    LONG m_nSampleRate = 0;
    float m_fMinLevel = -100.0f;
    float m_fMaxLevel = 0.0f;
    CSection m_section;
    // The maps as screen pictures at their last size (AnalysisViewsWx.cpp).
    std::shared_ptr<ColorMapPictures> m_pictures;
};
