// The main frame's panes around the playback signal: four analyzer panes, each hosting
// one analyzer control chosen by class identifier, and the output volume pane with its
// fader.
#pragma once

#include "common/engine/Devices.h"
#include "platform/ui/BaseDialog.h"
#include "platform/ui/Frame.h"

class CAnalyzerBar : public CDockablePane {
public:
    static constexpr int kControlId = 100;

    // The control to create; set before the pane is created.
    void SetClassId(const CLSID& clsid) { m_clsid = clsid; }
    // The control's IAnalyzer, null while there is none.
    IUnknown* GetAnalyzer() const { return m_analyzer; }
    // The hosted control, null while there is none.
    IUnknown* GetControl() const { return m_host.GetSafeHwnd() ? m_host.GetControlUnknown() : nullptr; }
    SIZE GetPreferredSize() const { return {m_preferredWidth, m_preferredHeight}; }
    CWnd& GetHost() { return m_host; }

    int OnCreate() override;
    // The control keeps at least its preferred size; a smaller pane clips it.
    void OnSize(UINT type, int cx, int cy) override;

private:
    int m_preferredWidth = 0;
    int m_preferredHeight = 0;
    CAXControl m_host;
    CLSID m_clsid = GUID_NULL;
    CComPtr<IAnalyzer> m_analyzer;
};

// The output volume pane (layout 406): its fader's values are tenths of a decibel,
// −601 meaning off.
class COutLevelBar : public CDockablePane {
public:
    static constexpr UINT IDD = 406;
    static constexpr int kFader = 1223;

    COutLevelBar();
    int OnCreate() override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnVolumeChanged(const ControlEvent& e);

    // The linear gain of a fader value: 0 for −601, else 10^(value / 200).
    static float GainOf(LONG value);
    // Gives `driver` the gain when it answers IOutputVolume.
    static void ApplyVolume(IUnknown* driver, LONG value);
};

// destination[i] = source[i] / 32767 (so −32768 gives a little below −1).
void ConvertPcm16ToFloat(float* destination, int count, const short* source);
