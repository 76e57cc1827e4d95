// Recording into a session's track: a capture thread reads the input device block by
// block into a WAV file and, behind it, into a temporary engine storage whose audio the
// clip gets when the recording stops. The view polls the flags and the two peaks.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "common/engine/Devices.h"
#include "common/engine/Pipes.h"
#include "common/engine/Wave.h"
#include "platform/com/Com.h"

class CTrackRecorder {
public:
    // Elements of one captured block (all channels together).
    static constexpr ULONG kBlockElements = 1024;

    // Finished, 44100 Hz, 2 channels, 16 bits, with a new storage.
    CTrackRecorder();
    ~CTrackRecorder();
    CTrackRecorder(const CTrackRecorder&) = delete;
    CTrackRecorder& operator=(const CTrackRecorder&) = delete;

    // Starts a capture from the devices of the settings into the file `fd` (taken over;
    // −1: no file) and the storage. `playback` is the program's playback driver, whose
    // input side a duplex pair shares. True once the thread captures.
    bool Start(int fd, IUnknown* playback);
    // Asks the thread to end and waits until it has (it sets finished on every way out).
    void Stop();
    // Stop, then the storage goes.
    void Shutdown();

    // The largest |sample| of `channel` in an interleaved block of `channels`.
    static float GetChannelPeak(int channel, int channels, SAFEARRAY* block);

    bool IsFinished() const { return finished_; }
    bool IsRunning() const { return running_; }
    HRESULT GetStatus() const { return status_; }
    // What the recording driver said when the capture failed to start or broke off;
    // "" when it said nothing. Read after Start or Stop.
    const std::string& GetDriverText() const { return driverText_; }
    // What the recording driver said of its input as the capture started (a sound-card
    // driver without a card records the Null device's silence and says so); "" when
    // nothing. Set before the capture's thread starts, read after Start.
    const std::string& GetStartText() const { return startText_; }
    float GetPeak(int channel) const { return channel == 0 ? peak0_ : peak1_; }
    IWaveStorage* GetStorage() const { return storage_; }

    // The format of the next capture (the session's).
    LONG m_nSampleRate = 44100;
    SHORT m_nChannels = 2;
    SHORT m_nBitsPerSample = 16;

private:
    HRESULT OpenCaptureSource(IUnknown* playback, CComPtr<IWaveData>& source);
    int CaptureThread();
    // The thread's way out: the writer and the source let go, finished set.
    int EndCapture(int result);
    void TakeDriverText();
    std::string DriverStatusText() const;
    void Join();

    CComPtr<IWaveSink> writer_;
    CComPtr<IWaveData> source_;
    CComPtr<IWaveStorage> storage_;
    std::atomic<HRESULT> status_{S_OK};
    std::atomic<bool> stopRequest_{false};
    std::atomic<bool> finished_{true};
    std::atomic<bool> running_{false};
    // How the thread's start went: 0 not yet, 1 capturing, −1 it ended first.
    std::atomic<int> started_{0};
    std::atomic<float> peak0_{0.0f};
    std::atomic<float> peak1_{0.0f};
    // The driver whose status text tells a failure's cause; written by the thread
    // before finished_ is set, read after the join.
    CComPtr<IDriverStatus> driverStatus_;
    std::string driverText_;
    std::string startText_;
    std::thread thread_;
};
