// CBatchTargetPage (533): the batch wizard's last page. The effect chain applied to every
// source, the output file type with its options and the sample format, the target
// folder; a preview of one collected source through the chain; "Start" runs the job in
// the progress dialog. The page writes its settings straight into the document.
#pragma once

#include <string>
#include <vector>

#include "processing/EffectList.h"
#include "services/WizardPage.h"
#include "wizards/WizardIds.h"

class CBatchTreeEntry;
class CBatchWizDoc;

class CBatchTargetPage : public CWizardPage {
public:
    static constexpr UINT IDD = 533;
    static constexpr int kSourcePageId = 531;
    enum {
        kChainHeading = 1170, kAddEffect = 1164, kRemoveEffect = 1165, kEditEffect = 1166, kLoadChain = 1167,
        kEffects = 1150, kPreview = 1163, kStop = 1211, kPreviewLabel = 1268, kPreviewList = 1258,
        kFormatHeading = 1254, kTypeLabel = 1240, kTypes = 1131, kOptions = 1133, kKeepFormat = 300,
        kRateLabel = 1241, kRateUnit = 1245, kRate = 1076, kBitsLabel = 1242, kBitsUnit = 1246, kBits = 1077,
        kChannelsLabel = 1243, kChannels = 1119, kDitherLabel = 1244, kDithering = 1082, kFolderHeading = 1171,
        kFolder = 1129, kBrowse = 1130,
    };
    static constexpr SIZE kMinSize{520, 380};
    static constexpr UINT_PTR kPreviewTimer = 100;
    static constexpr UINT kSyncChecksMessage = WM_USER + 100;
    static constexpr UINT IDS_START = 536;
    static constexpr int kStartImage = 355;

    CBatchTargetPage(CBatchWizDoc* document, CWizardMgr* manager);

    int GetPageID() override { return IDD; }
    bool FillsPageArea() override { return true; }
    // Only with at least one source.
    bool CanJumpTo() override;
    bool GetNextCaption(std::string* caption, int* imageId) override;
    bool OnInitDialog() override;
    // The preview list is rebuilt on every activation.
    void OnSetActive() override;
    void OnBack() override;
    // Runs the job; after a completed run the wizard closes.
    void OnNext() override;
    void OnTimer(UINT_PTR id) override;
    void OnDestroy() override;

    // The extension of the chosen file type ("MP3 (*.mp3)" gives "mp3"), "" without one.
    std::string GetSelectedExtension() const;

    // The controls' events (public for the tests, which act as the user).
    void OnTypeChange();
    void OnOptions();
    void OnKeepFormat();
    void OnRateChange();
    void OnBitsChange();
    void OnChannelsChange();
    void OnDitheringChange();
    void OnFolderChange();
    void OnBrowse();
    void OnAddEffect();
    void OnRemoveEffect();
    void OnEditEffect();
    void OnLoadChain();
    void OnPreview();
    void OnStopPreview();

    // Shows the document's chain (after it changed elsewhere).
    void FillEffectList();
    CEffectList& GetEffectList() { return m_effects; }

private:
    LRESULT OnNotify(WPARAM wParam, LPARAM lParam);
    LRESULT OnEffectDrop(WPARAM wParam, LPARAM lParam);
    void SyncEffectChecks();
    void ShowEffectSettings(std::size_t index);
    void ShowKeepFormat();
    void UpdatePreviewControls();
    void FillPreviewList();

    CBatchWizDoc* m_pBatchDoc;
    CEffectList m_effects;
    // The entries behind the preview list's items, in item order.
    std::vector<CBatchTreeEntry*> m_previewEntries;
};
