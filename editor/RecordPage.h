// CRecordPage: the recording screen, a wizard page (template 277) that captures audio
// from the chosen recording driver into its document's temporary storage. While the
// page is active a capture thread reads blocks of 1/25 s, applies the input gain and the
// RIAA and DC filters, feeds the time display and the level meter, plays the input
// through a monitor output when asked, and appends the blocks to the storage while
// recording is on. Hosted by the record dialog and by the restoration wizard.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/Registry.h"
#include "common/engine/Devices.h"
#include "common/engine/Wave.h"
#include "editor/RecordMixer.h"
#include "processing/IIR2Filter.h"
#include "wizards/WizardPage.h"

class CAudioDoc;
struct ControlEvent;

// What the page and its capture thread share. The page sets the settings, the thread
// reports its progress; every field both touch is atomic. The filters are made before
// the thread starts and deleted after it was joined.
struct CaptureContext {
    using Clock = std::chrono::system_clock;

    // Fixed while a thread runs.
    CComPtr<IWaveSink> writer;
    CLSID inputDriver{};
    LONG inputDevice = 0;
    LONG sampleRate = 44100;
    SHORT channels = 2;
    SHORT bits = 16;
    CComPtr<IAnalyzer> timeDisplay;
    CComPtr<IAnalyzer> levelMeter;
    std::array<std::unique_ptr<CIIR2Filter>, 8> dcFilters;
    std::array<std::unique_ptr<CIIR2Filter>, 8> riaaFilters;
    // The wall clock of timed starts (tests give their own).
    std::function<Clock::time_point()> now = [] { return Clock::now(); };

    // The page's.
    std::atomic<bool> stopRequest{false};
    std::atomic<bool> monitor{false};
    std::atomic<float> gain{1.0f};
    std::atomic<bool> dcCorrection{true};
    std::atomic<bool> riaa{false};
    std::atomic<std::int64_t> startPosition{0};
    std::atomic<std::int64_t> lengthLimit{0};
    std::atomic<std::int64_t> silenceLimit{0};
    std::atomic<float> threshold{0.0f};
    std::atomic<int> stopMode{0};  // 0 never, 1 after a silence, 2 after a length
    // Nanoseconds since the clock's epoch; valid only with startTimeValid.
    std::atomic<std::int64_t> startTime{0};
    std::atomic<bool> startTimeValid{false};

    // Both sides'.
    std::atomic<bool> recording{false};
    std::atomic<int> startMode{0};  // 0 now, 1 on the input's threshold, 2 at the start time
    std::atomic<float> heldPeak{0.0f};

    // The thread's.
    std::atomic<bool> started{false};  // capturing, the writer open
    std::atomic<HRESULT> result{S_OK};
    std::atomic<bool> ended{false};
    std::atomic<float> blockPeak{0.0f};
    std::atomic<std::int64_t> framesWritten{0};
    std::atomic<std::int64_t> framesCaptured{0};  // read from the driver, recorded or not
    std::atomic<std::int64_t> framesDropped{0};   // the driver could not keep them
    std::atomic<int> readTimeouts{0};             // reads that came back with silence

    // What the driver said when it failed or delivered silence; under textLock.
    std::string DriverText() {
        std::lock_guard lock(textLock);
        return driverText;
    }
    void SetDriverText(std::string text) {
        std::lock_guard lock(textLock);
        driverText = std::move(text);
    }
    // Back to the state of a thread that has not run yet.
    void ResetProgress();

private:
    std::mutex textLock;
    std::string driverText;
};

// How the restoration wizard's source is connected; its document keeps one behind
// CAudioDoc::m_pWizardData. A turntable without a phono preamplifier needs the RIAA curve.
struct RecordingConnection {
    bool turntable = false;
    bool phonoPreamplifier = false;
};

// Gain, RIAA and DC filters and the peaks for one captured block, in place.
void ProcessInputBlock(SAFEARRAY* block, CaptureContext& context);
// The capture thread's work: 0 on the normal way out, −1 when it failed (result says why).
int CaptureThread(CaptureContext* context);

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

    void OnRecord();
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

    // The level text for a held peak in a level meter display mode.
    static std::string LevelText(float heldPeak, int meterMode);
    // Whether the capture thread runs (it may have ended by itself).
    bool IsCapturing() const { return m_thread.joinable(); }
    // Ends the capture thread and waits for it, whatever way it ended.
    void StopCapture();

    CaptureContext m_context;
    std::vector<std::int64_t> m_markers;  // frames written when the marker button was pressed
    CAudioMixer m_mixer;
    int m_levelMeterMode = 2;

protected:
    // The restoration wizard's connection settings of the document: whether RIAA is
    // wanted; false when the document carries none.
    bool HasWizardConnection(bool* riaaWanted) const;

private:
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
    std::thread m_thread;
    bool m_bBlink = false;
    bool m_bFailureShown = false;
};
