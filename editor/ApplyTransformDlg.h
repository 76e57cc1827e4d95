// The settings of one effect: its property pages as tabs, the presets, and a preview of
// the effect on the document's selection. Modal on layout 320 before an effect is applied
// (the pages change the effect itself; the caller reads only the result), or modeless on
// layout 403 as the settings window of a chain record (no document: no preview).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/engine/Transform.h"
#include "processing/Section.h"
#include "platform/com/PropertyPages.h"
#include "platform/ui/BaseDialog.h"
#include "processing/EffectGraph.h"
#include "editor/EffectPresets.h"

class CApplyTransformDlg : public CBaseDialog {
public:
    enum : int {
        IDD_MODAL = 320,
        IDD_SETTINGS = 403,
        kPreview = 1014,
        kPresets = 1028,
        kPageArea = 1037,
        kBypass = 1039,
        kMore = 1041,
        kTabs = 1042,
    };
    enum : UINT { kAddPreset = 32959, kRemovePreset = 32960, kSaveProgram = 32964, kLoadProgram = 32966 };

    // `data` is the document's wave (null for a settings window); `effect` an engine
    // effect, a VST host object or a DirectX filter; the class names its presets.
    CApplyTransformDlg(IUnknown* data, const CSection& section, LONG channelMask, IUnknown* effect,
                       bool loadLastSettings, const CLSID& clsid);
    ~CApplyTransformDlg() override;

    bool OnInitDialog() override;
    void OnDestroy() override;
    void OnOK() override;
    void OnCancel() override;

    // Show on every page (after a settings window is shown again).
    void ShowPages();

    // For the owner and the tests.
    std::size_t GetPageCount() const { return m_pages.size(); }
    int GetCurrentPage() const { return m_nCurrentPage; }
    RECT GetPageArea() const { return m_pageArea; }
    int GetBuiltInPresetCount() const { return m_nBuiltInPresets; }
    CEffectPresets& Presets() { return m_presets; }
    IUnknown* GetEffect() const { return m_pEffect; }
    LONG GetChannelMask() const { return m_nChannelMask; }
    CSection GetSection() const { return m_section; }
    CEffectGraph& Graph() { return m_graph; }

    void OnTabChanged();
    void OnPreview();
    void OnPresetSelected();
    void OnMoreCommand();
    void OnBypass();
    void FillPresets();

private:
    class Site;
    void OnAddPreset();
    void OnRemovePreset();
    void OnSaveProgram();
    void OnLoadProgram();
    // The page shown shows the effect's values anew.
    void ShowEffectValues();
    void StopPreview();
    void DeactivatePage();
    void LayOutPages();

    CEffectGraph m_graph;
    std::vector<CComPtr<IPropertyPage>> m_pages;
    std::vector<std::string> m_titles;
    int m_nCurrentPage = 0;
    RECT m_pageArea{};
    CSection m_section;
    CComPtr<IUnknown> m_pData;
    CComPtr<IUnknown> m_pEffect;
    CLSID m_clsid;
    int m_nBuiltInPresets = 0;
    LONG m_nChannelMask;
    CEffectPresets m_presets;
    bool m_bFormatRefused = false;
    bool m_bActivated = false;
    CComPtr<IPropertyPageSite> m_site;
};
