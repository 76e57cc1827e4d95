// CRecordPage: the recording screen, a wizard page (template 277) that captures audio
// from the chosen recording driver into its document's temporary storage. While the
// page is active a capture thread reads blocks of 1/25 s, applies the input gain and the
// RIAA and DC filters, feeds the time display and the level meter, plays the input
// through a monitor output when asked, and appends the blocks to the storage while
// recording is on. Hosted by the record dialog and by the restoration wizard.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/Registry.h"
#include "common/engine/Devices.h"
#include "common/engine/Wave.h"
#include "editor/CaptureThread.h"
#include "editor/RecordMixer.h"
#include "platform/controls/AnalyzerCtrls.h"
#include "services/WizardPage.h"

class CAudioDoc;
struct ControlEvent;

// How the restoration wizard's source is connected; its document keeps one behind
// CAudioDoc::m_pWizardData. A turntable without a phono preamplifier needs the RIAA curve.
struct RecordingConnection {
    bool turntable = false;
    bool phonoPreamplifier = false;
};

class CRecordPage : public CWizardPage {
public:
    static constexpr UINT IDD = 277;
    enum {
        kTimeDisplay = 1143, kLevelMeter = 1144, kFader = 1025, kSource = 1063, kLevelText = 1070, kStatus = 1187,
        kWarning = 1188, kRecord = 1158, kPause = 1216, kDiscard = 1131, kTimed = 1165, kMarker = 1130, kResetPeak = 1102,
        kCorrectDC = 1159, kRIAA = 1160, kMonitor = 1161,
    };
    static constexpr UINT_PTR kTimerId = 100;

    CRecordPage(CAudioDoc* document, CWizardMgr* manager);
    ~CRecordPage() override;

    int GetPageID() override { return IDD; }
    virtual std::string GetHintText() const;
    bool OnInitDialog() override;
    void OnSetActive() override;
    void OnKillActive() override;
    void OnBack() override;
    void OnNext() override;
    bool PreTranslateMessage(MSG* msg) override;
    void OnTimer(UINT_PTR id) override;
    // CAudioDoc::kHintDevices: OnDevicesChanged.
    void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;

    void OnRecord();
    // Before the first take: a file input starts its file over.
    void ArmFileInput();
    void OnPause();
    void OnDiscard();
    void OnTimerRecording();
    void OnSetMarker();
    void OnResetPeak();
    void OnToggleCorrectDC();
    void OnToggleRIAA();
    void OnToggleMonitor();
    void OnInputLevel(LONG value);
    void OnInputSourceChange();
    // The device settings changed: while nothing is recorded the page starts over on the
    // new input (a file of the right format after one that was refused, a card plugged in).
    void OnDevicesChanged();
    // The recording driver lists no device to record from (a sound card driver without a
    // card, which would record silence): Record and the timer stay disabled and the page says why.
    bool HasNoInput() const { return m_bNoInput; }

    // The level text for a held peak in a level meter display mode.
    static std::string LevelText(float heldPeak, int meterMode);
    // Whether the capture thread runs (it may have ended by itself).
    bool IsCapturing() const { return m_capture.IsRunning(); }
    // Ends the capture thread and waits for it, whatever way it ended.
    void StopCapture();

    CaptureContext m_context;
    std::vector<std::int64_t> m_markers;  // frames written when the marker button was pressed
    CAudioMixer m_mixer;
    int m_levelMeterMode = kDefaultMeterMode;

protected:
    // The restoration wizard's connection settings of the document: whether RIAA is
    // wanted; false when the document carries none.
    bool HasWizardConnection(bool* riaaWanted) const;

private:
    void FillSources();
    // The capture started over on the stored input, as for a page that was just opened.
    void StartOver();
    void ShowInputState();
    void StartCapture();
    void ShowRecordState(bool recording);
    void ShowFailure();
    void SetFaderMaximum(LONG maximum);
    LONG GetFaderValue();
    void SetFaderValue(LONG value);
    bool UsesDefaultDriver() const;
    void OnControlClick(const ControlEvent& event);

    CAudioDoc* m_pAudioDoc;
    CRegistry m_registry;
    CCaptureThread m_capture;  // after m_context: joined before the context goes
    bool m_bBlink = false;
    bool m_bFailureShown = false;
    bool m_bActive = false;   // between OnSetActive and OnKillActive or OnNext
    bool m_bNoInput = false;
};
