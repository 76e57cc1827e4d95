// The record page's capture thread, apart from the page's windows: it reads blocks of
// 1/25 s from the recording driver, applies the input gain and the RIAA and DC filters,
// feeds the time display and the level meter, plays the input through a monitor output
// when asked, and appends the blocks to the writer while recording is on.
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

#include "common/engine/Devices.h"
#include "common/engine/Wave.h"
#include "editor/IIR2Filter.h"

// What the page and its capture thread share. The page sets the settings, the thread
// reports its progress; every field both touch is atomic. The filters are made before
// the thread starts and deleted after it was joined.
struct CaptureContext {
    using Clock = std::chrono::system_clock;

    // Fixed while a thread runs.
    CComPtr<IWaveSink> writer;
    CLSID inputDriver{};
    LONG inputDevice = 0;
    // The playback device that monitors the input when the driver cannot itself.
    CLSID monitorDriver{};
    LONG monitorDevice = 0;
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

    // The running thread's WAV-file input (null for other drivers, and once the thread
    // has ended); the page starts its file over when the first take is armed.
    void SetFileInput(IInputFile* input) {
        std::lock_guard lock(textLock);
        fileInput = input;
    }
    void RestartFileInput() {
        std::lock_guard lock(textLock);
        if (fileInput) fileInput->Restart();
    }

private:
    std::mutex textLock;
    std::string driverText;
    CComPtr<IInputFile> fileInput;
};

// Gain, RIAA and DC filters and the peaks for one captured block, in place.
void ProcessInputBlock(SAFEARRAY* block, CaptureContext& context);
// The capture thread's work: 0 on the normal way out, −1 when it failed (result says why).
int CaptureThread(CaptureContext* context);

// One context's capture thread. It never hangs its owner: Stop sets the flag and joins,
// whatever way the thread ended.
class CCaptureThread {
public:
    CCaptureThread() = default;
    ~CCaptureThread() { Stop(); }
    CCaptureThread(const CCaptureThread&) = delete;
    CCaptureThread& operator=(const CCaptureThread&) = delete;

    // Ends a thread still running, makes the context's filters for its channels, then
    // starts capturing. The context must outlive the thread.
    void Start(CaptureContext& context);
    void Stop();
    // Whether a thread was started and not joined yet (it may have ended by itself).
    bool IsRunning() const { return m_thread.joinable(); }

private:
    CaptureContext* m_pContext = nullptr;
    std::thread m_thread;
};
