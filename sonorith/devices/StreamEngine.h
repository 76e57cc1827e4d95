// The working part shared by every driver: the playback ring a sink writes into and the
// device drains, the capture ring the device fills and a cursor reads, the play and
// stream positions, the volume, and the dispatcher thread that feeds the analyzers,
// wakes waiting writers and readers, and stops an idle device.
//
// Threads: control calls (format, open, close, cursors) from any thread, serialised by
// one lock; one writer and one reader at a time; the device's callback touches only the
// rings and atomics; analyzers are called only on the dispatcher thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "common/engine/Devices.h"
#include "sonorith/devices/DeviceStream.h"
#include "sonorith/devices/SampleRing.h"

namespace sonorith::devices {

struct AudioFormat {
    int rate = 0;
    int channels = 0;
    int bits = 16;
    bool Valid() const { return rate > 0 && channels > 0; }
    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

// Checks the ranges every driver accepts.
bool ValidFormat(LONG rate, SHORT channels, SHORT bits);

// Receives what the playback really played (the WAV-writing device). Called on the
// device's thread, which for this device is never a sound card's callback.
class PlayTap {
public:
    virtual ~PlayTap() = default;
    // A run starts (sink Open); a failure refuses the Open.
    virtual HRESULT BeginRun(const AudioFormat& format) = 0;
    virtual void Played(const float* samples, std::size_t frames) = 0;
    // The run's last frame has played, or the run was dropped.
    virtual void EndRun() = 0;
};

class StreamEngine final : private StreamCallback {
public:
    // Starts a device stream for the configuration, or fails with a reason in `error`.
    using StreamStarter = std::function<std::unique_ptr<DeviceStream>(const StreamConfig&, StreamCallback*,
                                                                      std::string* error)>;
    struct Options {
        bool playback = true;        // has a playback ring (output drivers)
        bool monitorOutput = false;  // capture-only engine whose device can play the input back
        std::shared_ptr<Clock> clock;
        StreamStarter start;
        PlayTap* tap = nullptr;
        // Called (with the control lock held) when a sound card stream stopped calling
        // back; the starter decides what comes next.
        std::function<void()> onStall;
    };
    explicit StreamEngine(Options options);
    ~StreamEngine() override;
    StreamEngine(const StreamEngine&) = delete;
    StreamEngine& operator=(const StreamEngine&) = delete;

    // Playback.
    HRESULT SetPlaybackFormat(const AudioFormat& format);
    AudioFormat PlaybackFormat();
    HRESULT SetLatency(int milliseconds);
    HRESULT OpenRun();
    HRESULT Write(SAFEARRAY* block);
    HRESULT CloseRun();
    // The frame being heard: what the device took less what its latency still holds.
    LONGLONG PlayPosition() const;
    LONGLONG StreamPosition() const;
    void SetStreamPosition(LONGLONG position);
    bool IsPlaying();
    std::int64_t Underruns() const { return underruns_.load(std::memory_order_relaxed); }
    std::int64_t LateDeviceBuffers() const { return lateDevice_.load(std::memory_order_relaxed); }
    void SetVolume(float gain) { volume_.store(gain, std::memory_order_relaxed); }
    HRESULT AddAnalyzer(IAnalyzer* analyzer);

    // Capture. The format is the capture side's; rate 0 means "the playback rate".
    HRESULT SetCaptureFormat(const AudioFormat& format);
    AudioFormat CaptureFormat();
    HRESULT OpenCursor(LONGLONG* cursor);
    HRESULT Read(LONGLONG cursor, SAFEARRAY* block);
    HRESULT CloseCursor(LONGLONG cursor);
    LONGLONG FramesRead() const { return framesRead_.load(); }
    // Frames the device delivered that found no room (the reader fell behind), since
    // the cursor was opened.
    LONGLONG FramesDropped() const { return framesDropped_.load(); }
    bool Capturing() const { return capturing_.load(); }
    void SetMonitoring(bool on) { monitor_.store(on, std::memory_order_relaxed); }

    // Drops the running stream and starts it again through the starter (a new device
    // was selected). S_FALSE when nothing ran.
    HRESULT Restart();
    // While a cursor is open: drops what was captured but not read and starts the
    // stream again, so the next frames read are the device's first (a file input's file
    // from its start). S_FALSE without a cursor.
    HRESULT RestartCapture();

private:
    void OnBuffer(const float* in, float* out, std::size_t frames, std::int64_t unheard) override;
    void OnDue(std::int64_t frames) override;

    StreamConfig WantedConfigLocked() const;
    // With a cursor open: the stream stopped, the capture ring emptied, the stream again.
    HRESULT RestartCaptureLocked();
    bool StreamNeededLocked() const;
    HRESULT EnsureStreamLocked();
    void StopStreamLocked();
    void DropQueuedLocked();
    void EndTapRunLocked();
    void Dispatch(std::stop_token stop);
    void FeedAnalyzers();
    void Housekeeping();
    void WakeWaiters();
    void WakeWriter();
    void Signal();
    std::int64_t Now() { return options_.clock->Now(); }

    Options options_;

    // Control state, under control_.
    std::mutex control_;
    AudioFormat format_;
    AudioFormat capture_;
    int latencyMs_ = 150;
    std::unique_ptr<DeviceStream> stream_;
    StreamConfig streamConfig_;
    bool tapRunActive_ = false;
    LONGLONG cursor_ = 0;
    LONGLONG nextCursor_ = 1;
    std::uint64_t lastCallbacks_ = 0;
    std::int64_t lastCallbackTime_ = 0;

    // Shared with the writer, the reader and the callback.
    std::mutex wait_;
    std::condition_variable wake_;
    SampleRing playRing_;
    SampleRing analyzerRing_;
    SampleRing captureRing_;
    std::atomic<int> playChannels_{0};
    std::atomic<int> captureChannels_{0};
    std::atomic<bool> runOpen_{false};
    std::atomic<bool> runFed_{false};  // the open run has written audio
    std::atomic<std::int64_t> underruns_{0};
    std::atomic<std::int64_t> lateDevice_{0};
    std::atomic<std::uint64_t> runId_{0};
    std::atomic<std::int64_t> written_{0};
    std::atomic<std::int64_t> consumed_{0};
    // Of the consumed frames, those heard; never decreases while a stream runs.
    std::atomic<std::int64_t> heard_{0};
    std::atomic<std::int64_t> offset_{0};
    std::atomic<std::int64_t> lastActivity_{0};
    std::atomic<std::int64_t> framesRead_{0};
    std::atomic<std::int64_t> framesDropped_{0};
    std::atomic<std::uint64_t> callbacks_{0};
    std::atomic<float> volume_{1.0f};
    std::atomic<bool> capturing_{false};
    std::atomic<bool> monitor_{false};
    std::atomic<bool> analyzersActive_{false};
    // The callback's own, reset before each stream starts: the frames (audio and
    // silence) the device took, and where the last audio among them ended.
    std::int64_t deviceFrames_ = 0;
    std::int64_t audioEnd_ = 0;
    // Frames of the current wake-up beyond what a full ring holds.
    std::int64_t overdue_ = 0;

    // Analyzers, touched by the dispatcher.
    struct Analyzer {
        CComPtr<IAnalyzer> analyzer;
        AudioFormat told;
    };
    // Each stretch of played audio in analyzerRing_: where it played and how long it is.
    struct Played {
        std::int64_t position = 0;
        std::int64_t frames = 0;
    };
    RecordQueue<Played, 1024> analyzerChunks_;
    std::mutex analyzerLock_;  // the list and the consumer side of the analyzer rings
    std::vector<Analyzer> analyzers_;
    AudioFormat analyzerFormat_;

    // The writer sleeping on a full play ring; whoever clears the flag releases room_
    // once, so the semaphore never counts more than one.
    std::atomic<bool> writerWaiting_{false};
    std::binary_semaphore room_{0};

    std::atomic<bool> signalled_{false};
    std::counting_semaphore<> signal_{0};
    std::jthread dispatcher_;
};

}  // namespace sonorith::devices
