// CRestorationPage (243): the restoration wizard's main page. The audio in a waveform
// display with its time ruler; the three restoration tools on switches and faders; a
// preview that plays the audio through the tools and the further effects; the track
// list over the wave's region markers; zoom, interpolation, track detection and noise
// measurement.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "processing/Section.h"
#include "platform/controls/TimeRulerCtrl.h"
#include "platform/controls/WaveDisplayCtrl.h"
#include "platform/ui/ListCtrl.h"
#include "processing/EffectGraph.h"
#include "processing/EffectList.h"
#include "processing/TransformChain.h"
#include "wizards/RestorationTools.h"
#include "services/WizardPage.h"

class CCleaningWizDoc;
class IAudioTask;
struct ControlEvent;

class CRestorationPage : public CWizardPage {
public:
    static constexpr UINT IDD = 243;
    enum {
        kDisplay = 1027, kRuler = 1149, kTrackList = 1008, kTrackLabel = 1214, kEffects = 1150, kEffectsLabel = 1151,
        kPlayFromCursor = 1163, kPlayAll = 1212, kStop = 1211, kZoomIn = 1213, kZoomOut = 1215, kInterpolate = 1217,
        kDetectTracks = 1216, kNoiseAnalysis = 1218, kAddTrack = 1188, kRemoveTrack = 1189, kRenameTrack = 1169,
        kAddEffect = 1164, kRemoveEffect = 1165, kEditEffect = 1166, kClickSettings = 1167, kCrackleSettings = 1168,
        kClipSettings = 1170, kNoiseSettings = 1171, kNoiseSwitch = 1144, kClickSwitch = 1145, kClipSwitch = 1146,
        kCrackleSwitch = 1147, kClickFader = 1138, kCrackleFader = 1139, kNoiseFader = 1140, kClipFader = 1141,
    };
    static constexpr UINT_PTR kPreviewTimer = 100;
    static constexpr UINT kPreviewPeriodMs = 20;
    static constexpr UINT kSyncChecksMessage = WM_USER + 100;

    // The tools are made by the document, which refuses to open without all three.
    CRestorationPage(CCleaningWizDoc* document, CWizardMgr* manager, RestorationTools tools);
    ~CRestorationPage() override;

    int GetPageID() override { return IDD; }
    bool FillsPageArea() override { return true; }
    bool OnInitDialog() override;
    void OnSetActive() override;
    void OnKillActive() override;
    void OnBack() override;
    void OnNext() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;
    bool PreTranslateMessage(MSG* msg) override;
    void OnTimer(UINT_PTR id) override;
    void OnDestroy() override;
    void OnSize(UINT type, int cx, int cy) override;

    // What the export applies: the tools, then the ticked further effects, as the preview plays them.
    std::vector<CComPtr<IUnknown>> ProcessingOrder() const { return m_tools.ProcessingOrder(m_further); }

    // The controls' events and buttons (public for the tests, which act as the user).
    void OnSwitch(int id, bool on);
    void OnFader(int id, LONG value);
    void OnSelectionChanged(LONGLONG start, LONGLONG end);
    void OnVisibleChanged(LONGLONG start, LONGLONG end);
    void StartPreview(const CSection& range);
    void OnPlayFromCursor();
    void OnPlayAll();
    void StopPreview();
    bool IsPreviewing() { return m_graph.IsRunning(); }
    void OnAddTrack();
    void OnRemoveTrack();
    void OnRenameTrack();
    void OnInterpolate();
    void OnDetectTracks();
    void OnNoiseAnalysis();
    void OnAddEffect();
    void OnRemoveEffect();
    void OnEditEffect();
    void ShowToolSettings(int id);
    void FillTrackList();
    void RefreshControls();

    const RestorationSettings& GetSettings() const { return m_settings; }
    CTransformChain& GetFurtherEffects() { return m_further; }
    CListCtrl& GetTrackList() { return m_tracks; }
    CEffectList& GetEffectList() { return m_effects; }
    IWaveDisplayCtrl* GetDisplay() const { return m_pDisplay; }
    bool IsEditingLabel() const { return m_bEditingLabel; }

private:
    LRESULT OnNotify(WPARAM wParam, LPARAM lParam);
    bool OnTrackNotify(NMLISTVIEW& nm, LRESULT& result);
    LRESULT OnEffectDrop(WPARAM wParam, LPARAM lParam);
    void SyncEffectChecks();
    void FillEffectTree();
    void ApplySettings();
    void ShowTrack(int row);
    void BuildPreview();
    void RebuildPreviewIfPlaying();
    // Runs the noise measurement and hands the profile to the noise reduction.
    void MeasureNoise(const CSection& section, bool wholeRecording);
    CSection GetSelection() const;

    CCleaningWizDoc* m_pWizDoc;
    CComPtr<IEditableWave> m_pWave;
    RestorationTools m_tools;
    RestorationSettings m_settings;
    CTransformChain m_further;
    bool m_bFirstActivation = true;
    bool m_bEditingLabel = false;
    CSection m_previewRange;
    CComPtr<IWaveDisplayCtrl> m_pDisplay;
    CComPtr<ITimeRulerCtrl> m_pRuler;
    CListCtrl m_tracks;
    CEffectList m_effects;
    // The tools' settings windows: records of their own over the same tool objects.
    std::unique_ptr<CTransformInfo> m_clickSettings, m_clipSettings, m_noiseSettings;
    CEffectGraph m_graph;
    LONG m_labelHeight = 0;
};
