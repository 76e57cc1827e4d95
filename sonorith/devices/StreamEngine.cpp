#include "sonorith/devices/StreamEngine.h"

#include <algorithm>
#include <chrono>

namespace sonorith::devices {
namespace {

constexpr std::int64_t kMillis = 1000000;
// An open run without audio for this long no longer counts as playing.
constexpr std::int64_t kStalledRun = 1000 * kMillis;
// An unused device is closed after this long, so other programs get the sound card.
constexpr std::int64_t kIdleStop = 2000 * kMillis;
// A sound card that has not called back for this long is taken as gone.
constexpr std::int64_t kDeviceStall = 2000 * kMillis;
// Capture keeps this much for a reader that falls behind.
constexpr int kCaptureSeconds = 4;

// A VT_R4 vector's data and element count; E_INVALIDARG for anything else.
HRESULT FloatBlock(SAFEARRAY* block, float** data, std::size_t* count) {
    if (!block) return E_POINTER;
    VARTYPE vt = VT_EMPTY;
    if (SafeArrayGetDim(block) != 1 || FAILED(SafeArrayGetVartype(block, &vt)) || vt != VT_R4) return E_INVALIDARG;
    *count = SafeArrayElementCount(block);
    void* raw = nullptr;
    HRESULT hr = SafeArrayAccessData(block, &raw);
    if (FAILED(hr)) return hr;
    *data = static_cast<float*>(raw);
    return S_OK;
}

std::size_t RingSamples(int milliseconds, const AudioFormat& f) {
    std::int64_t frames = std::max<std::int64_t>(64, std::int64_t(milliseconds) * f.rate / 1000);
    return static_cast<std::size_t>(frames) * static_cast<std::size_t>(f.channels);
}

}  // namespace

bool ValidFormat(LONG rate, SHORT channels, SHORT bits) {
    return rate >= 1000 && rate <= 768000 && channels >= 1 && channels <= 8 &&
           (bits == 8 || bits == 16 || bits == 24 || bits == 32);
}

StreamEngine::StreamEngine(Options options) : options_(std::move(options)) {
    if (!options_.clock) options_.clock = SystemClock();
    lastActivity_ = Now();
    dispatcher_ = std::jthread([this](std::stop_token stop) { Dispatch(stop); });
}

StreamEngine::~StreamEngine() {
    {
        std::lock_guard lock(control_);
        StopStreamLocked();
        runOpen_ = false;
        EndTapRunLocked();
    }
    WakeWaiters();
    dispatcher_.request_stop();
    Signal();
    dispatcher_.join();
}

// ---- playback ----

HRESULT StreamEngine::SetPlaybackFormat(const AudioFormat& format) {
    if (!options_.playback) return E_UNEXPECTED;
    std::lock_guard lock(control_);
    if (format.rate == format_.rate && format.channels == format_.channels) {
        format_.bits = format.bits;  // only the WAV device writes it, from its next run on
        return S_OK;
    }
    StopStreamLocked();
    {
        std::lock_guard w(wait_);
        playRing_.Reset(RingSamples(latencyMs_, format));
        consumed_ = written_.load();
        heard_ = consumed_.load();
        playChannels_ = format.channels;
    }
    {
        std::lock_guard a(analyzerLock_);
        analyzerRing_.Reset(static_cast<std::size_t>(format.rate) * static_cast<std::size_t>(format.channels));
        analyzerChunks_.Reset();
        analyzerFormat_ = format;
    }
    format_ = format;
    HRESULT hr = S_OK;
    if (tapRunActive_) {
        EndTapRunLocked();
        if (runOpen_) {
            hr = options_.tap->BeginRun(format_);
            tapRunActive_ = SUCCEEDED(hr);
        }
    }
    if (StreamNeededLocked()) EnsureStreamLocked();
    Signal();
    return hr;
}

AudioFormat StreamEngine::PlaybackFormat() {
    std::lock_guard lock(control_);
    return format_;
}

HRESULT StreamEngine::SetLatency(int milliseconds) {
    if (milliseconds < 10 || milliseconds > 2000) return E_INVALIDARG;
    std::lock_guard lock(control_);
    if (milliseconds == latencyMs_) return S_OK;
    latencyMs_ = milliseconds;
    StopStreamLocked();
    if (format_.Valid()) {
        std::lock_guard w(wait_);
        playRing_.Reset(RingSamples(latencyMs_, format_));
        consumed_ = written_.load();
        heard_ = consumed_.load();
    }
    if (StreamNeededLocked()) EnsureStreamLocked();
    return S_OK;
}

HRESULT StreamEngine::OpenRun() {
    if (!options_.playback) return E_UNEXPECTED;
    {
        std::lock_guard lock(control_);
        if (!format_.Valid()) return E_UNEXPECTED;
        // A new playback replaces whatever is still queued.
        if (runOpen_ || written_ != consumed_) DropQueuedLocked();
        EndTapRunLocked();
        if (options_.tap) {
            HRESULT hr = options_.tap->BeginRun(format_);
            if (FAILED(hr)) return hr;
            tapRunActive_ = true;
        }
        ++runId_;
        runFed_ = false;
        runOpen_ = true;
        lastActivity_ = Now();
        HRESULT hr = EnsureStreamLocked();
        if (FAILED(hr)) {
            runOpen_ = false;
            EndTapRunLocked();
            return hr;
        }
    }
    WakeWaiters();
    return S_OK;
}

HRESULT StreamEngine::Write(SAFEARRAY* block) {
    float* data = nullptr;
    std::size_t count = 0;
    HRESULT hr = FloatBlock(block, &data, &count);
    if (FAILED(hr)) return hr;
    const std::size_t channels = static_cast<std::size_t>(playChannels_.load());
    if (!runOpen_ || channels == 0) hr = E_UNEXPECTED;
    else if (count % channels != 0) hr = E_INVALIDARG;
    if (FAILED(hr)) {
        SafeArrayUnaccessData(block);
        return hr;
    }
    const std::uint64_t run = runId_;
    std::size_t done = 0;
    {
        std::unique_lock lock(wait_);
        while (done < count) {
            if (!runOpen_ || runId_ != run) {
                hr = E_ABORT;  // closed or replaced by another playback meanwhile
                break;
            }
            std::size_t room = playRing_.WriteAvailable() / channels * channels;
            std::size_t n = playRing_.Write(data + done, std::min(count - done, room));
            if (n > 0) {
                done += n;
                written_ += static_cast<std::int64_t>(n / channels);
                runFed_.store(true, std::memory_order_relaxed);
                lastActivity_ = Now();
                continue;
            }
            // Full: the device's callback wakes us itself once it took frames. A hop
            // through the dispatcher thread cost a second scheduling delay, which on a
            // loaded machine ate the whole buffer.
            writerWaiting_.store(true);
            if (playRing_.WriteAvailable() >= channels || !runOpen_ || runId_ != run) {
                // Room came before we slept: if a waker took the flag meanwhile, its
                // release is ours to consume, so the count never piles up.
                if (!writerWaiting_.exchange(false)) room_.acquire();
                continue;
            }
            lock.unlock();
            room_.acquire();
            lock.lock();
        }
    }
    lastActivity_ = Now();
    SafeArrayUnaccessData(block);
    return hr;
}

HRESULT StreamEngine::CloseRun() {
    bool wasOpen = false;
    {
        std::lock_guard lock(control_);
        wasOpen = runOpen_.exchange(false);
        lastActivity_ = Now();
    }
    WakeWaiters();  // a write from another thread gives up
    return wasOpen ? S_OK : S_FALSE;
}

LONGLONG StreamEngine::PlayPosition() const { return heard_.load() + offset_.load(); }
LONGLONG StreamEngine::StreamPosition() const { return written_.load() + offset_.load(); }
void StreamEngine::SetStreamPosition(LONGLONG position) { offset_ = position - written_.load(); }

bool StreamEngine::IsPlaying() {
    // Until the last frame is heard, not just taken by the device.
    if (written_.load() != heard_.load()) return true;
    if (runOpen_ && Now() - lastActivity_.load() < kStalledRun) return true;
    // Whoever hears that playback ended finds the file device's run finished.
    std::lock_guard lock(control_);
    if (tapRunActive_ && !runOpen_ && written_ == consumed_) EndTapRunLocked();
    return false;
}

HRESULT StreamEngine::AddAnalyzer(IAnalyzer* analyzer) {
    if (!analyzer) return E_POINTER;
    {
        std::lock_guard lock(analyzerLock_);
        for (const Analyzer& a : analyzers_)
            if (a.analyzer.IsEqualObject(analyzer)) return S_FALSE;
        analyzers_.push_back({CComPtr<IAnalyzer>(analyzer), AudioFormat{}});
        analyzersActive_ = true;
    }
    Signal();
    return S_OK;
}

// ---- capture ----

HRESULT StreamEngine::SetCaptureFormat(const AudioFormat& format) {
    std::lock_guard lock(control_);
    if (format.rate == capture_.rate && format.channels == capture_.channels) {
        capture_.bits = format.bits;
        return S_OK;
    }
    capture_ = format;
    if (cursor_ == 0) return S_OK;
    // Capturing: the running stream changes its format from here on.
    return RestartCaptureLocked();
}

HRESULT StreamEngine::RestartCaptureLocked() {
    StopStreamLocked();
    {
        std::lock_guard w(wait_);
        AudioFormat effective = capture_;
        if (options_.playback && format_.Valid()) effective.rate = format_.rate;
        captureRing_.Reset(RingSamples(kCaptureSeconds * 1000, effective));
        captureChannels_ = capture_.channels;
    }
    return EnsureStreamLocked();
}

AudioFormat StreamEngine::CaptureFormat() {
    std::lock_guard lock(control_);
    AudioFormat f = capture_;
    if (options_.playback && format_.Valid()) f.rate = format_.rate;
    return f;
}

HRESULT StreamEngine::OpenCursor(LONGLONG* cursor) {
    if (!cursor) return E_POINTER;
    std::lock_guard lock(control_);
    if (cursor_ != 0) return E_UNEXPECTED;  // one reader at a time
    AudioFormat effective = capture_;
    if (options_.playback && format_.Valid()) effective.rate = format_.rate;
    if (!effective.Valid()) return E_UNEXPECTED;
    StopStreamLocked();
    {
        std::lock_guard w(wait_);
        captureRing_.Reset(RingSamples(kCaptureSeconds * 1000, effective));
        captureChannels_ = effective.channels;
        framesRead_ = 0;
        framesDropped_ = 0;
    }
    cursor_ = nextCursor_++;
    capturing_ = true;
    HRESULT hr = EnsureStreamLocked();
    if (FAILED(hr)) {
        capturing_ = false;
        cursor_ = 0;
        if (StreamNeededLocked()) EnsureStreamLocked();
        return hr;
    }
    *cursor = cursor_;
    return S_OK;
}

HRESULT StreamEngine::Read(LONGLONG cursor, SAFEARRAY* block) {
    int rate = 0;
    {
        std::lock_guard lock(control_);
        if (cursor == 0 || cursor != cursor_) return E_INVALIDARG;
        rate = options_.playback && format_.Valid() ? format_.rate : capture_.rate;
    }
    float* data = nullptr;
    std::size_t count = 0;
    HRESULT hr = FloatBlock(block, &data, &count);
    if (FAILED(hr)) return hr;
    const std::size_t channels = static_cast<std::size_t>(captureChannels_.load());
    if (channels == 0 || count % channels != 0) {
        SafeArrayUnaccessData(block);
        return E_INVALIDARG;
    }
    const std::int64_t frames = static_cast<std::int64_t>(count / channels);
    // A few block periods: long enough for a late device, short enough that a stall
    // costs a short silence.
    const std::int64_t timeout = std::max<std::int64_t>(100 * kMillis, 4 * frames * kNanosPerSecond / rate);
    const std::int64_t deadline = Now() + timeout;
    {
        std::unique_lock lock(wait_);
        for (;;) {
            if (!capturing_) {
                hr = E_UNEXPECTED;  // the cursor was closed meanwhile
                break;
            }
            if (captureRing_.ReadAvailable() >= count) {
                captureRing_.Read(data, count);
                framesRead_ += frames;
                hr = S_OK;
                break;
            }
            if (Now() >= deadline) {
                // The device thread fills the ring by the same clock: a manual one moved on
                // past the deadline at once, before that thread had its turn, and on a busy
                // machine a clocked device's thread is late, not stalled.
                lock.unlock();
                options_.clock->CatchUp();
                lock.lock();
                if (capturing_ && captureRing_.ReadAvailable() >= count) continue;
                hr = S_FALSE;
                break;
            }
            wake_.wait_for(lock, std::chrono::milliseconds(10));
        }
    }
    if (hr != S_OK) std::fill_n(data, count, 0.0f);
    SafeArrayUnaccessData(block);
    return hr;
}

HRESULT StreamEngine::CloseCursor(LONGLONG cursor) {
    {
        std::lock_guard lock(control_);
        if (cursor == 0 || cursor != cursor_) return E_INVALIDARG;
        cursor_ = 0;
        capturing_ = false;
        StopStreamLocked();
        if (StreamNeededLocked()) EnsureStreamLocked();
    }
    WakeWaiters();
    return S_OK;
}

HRESULT StreamEngine::RestartCapture() {
    std::lock_guard lock(control_);
    if (cursor_ == 0) return S_FALSE;
    return RestartCaptureLocked();
}

HRESULT StreamEngine::Restart() {
    std::lock_guard lock(control_);
    if (!stream_) return S_FALSE;
    StopStreamLocked();
    return StreamNeededLocked() ? EnsureStreamLocked() : S_OK;
}

// ---- the device side ----

void StreamEngine::OnBuffer(const float* in, float* out, std::size_t frames, std::int64_t unheard) {
    callbacks_.fetch_add(1, std::memory_order_relaxed);
    const std::size_t outChannels = static_cast<std::size_t>(streamConfig_.outputChannels);
    const std::size_t inChannels = static_cast<std::size_t>(streamConfig_.inputChannels);
    if (out && outChannels > 0) {
        const std::size_t total = frames * outChannels;
        std::size_t got = 0;
        if (options_.playback) {
            std::size_t whole = playRing_.ReadAvailable() / outChannels * outChannels;
            got = playRing_.Read(out, std::min(total, whole));
            float gain = volume_.load(std::memory_order_relaxed);
            if (gain != 1.0f)
                for (std::size_t i = 0; i < got; ++i) out[i] *= gain;
        }
        // Also when nothing was taken: a reset ring has room the writer has not seen.
        if (options_.playback) WakeWriter();
        std::fill(out + got, out + total, 0.0f);
        if (got < total && options_.playback && runOpen_.load(std::memory_order_relaxed) &&
            runFed_.load(std::memory_order_relaxed)) {
            if (overdue_ > 0) {
                lateDevice_.fetch_add(1, std::memory_order_relaxed);
                overdue_ -= static_cast<std::int64_t>((total - got) / outChannels);
            } else {
                underruns_.fetch_add(1, std::memory_order_relaxed);
            }
        }
        if (in && inChannels > 0 && options_.monitorOutput && monitor_.load(std::memory_order_relaxed))
            for (std::size_t f = 0; f < frames; ++f)
                for (std::size_t c = 0; c < outChannels; ++c) out[f * outChannels + c] += in[f * inChannels + c % inChannels];
        if (got > 0) {
            const std::int64_t frames = static_cast<std::int64_t>(got / outChannels);
            if (options_.tap) options_.tap->Played(out, static_cast<std::size_t>(frames));
            const std::int64_t position = consumed_.load(std::memory_order_relaxed) + offset_.load(std::memory_order_relaxed);
            // Counted after the tap, so whoever sees the run drained also sees it tapped.
            consumed_.fetch_add(frames, std::memory_order_acq_rel);
            // Analyzers are visual: when the dispatcher falls behind, stretches are left out.
            if (analyzersActive_.load(std::memory_order_relaxed) && analyzerRing_.WriteAvailable() >= got &&
                !analyzerChunks_.Full()) {
                analyzerRing_.Write(out, got);
                analyzerChunks_.Push({position, frames});
            }
        }
        if (options_.playback) {
            const std::int64_t before = deviceFrames_;
            deviceFrames_ += static_cast<std::int64_t>(frames);
            if (got > 0) audioEnd_ = before + static_cast<std::int64_t>(got / outChannels);
            // Audio taken after the frame being heard is still in the device.
            const std::int64_t heardUpTo = deviceFrames_ - std::max<std::int64_t>(unheard, 0);
            const std::int64_t held = std::max<std::int64_t>(audioEnd_ - heardUpTo, 0);
            const std::int64_t heard = consumed_.load(std::memory_order_relaxed) - held;
            // A latency estimate that grows must not move the position back.
            if (heard > heard_.load(std::memory_order_relaxed)) heard_.store(heard, std::memory_order_release);
        }
    }
    if (in && inChannels > 0 && capturing_.load(std::memory_order_relaxed)) {
        std::size_t room = captureRing_.WriteAvailable() / inChannels * inChannels;
        const std::size_t wanted = frames * inChannels;
        // A reader far behind loses the newest frames; they are counted, never passed over.
        const std::size_t taken = captureRing_.Write(in, std::min(wanted, room));
        if (taken < wanted)
            framesDropped_.fetch_add(static_cast<std::int64_t>((wanted - taken) / inChannels), std::memory_order_relaxed);
    }
    Signal();
}

void StreamEngine::OnDue(std::int64_t frames) {
    const std::size_t channels = static_cast<std::size_t>(streamConfig_.outputChannels);
    const std::int64_t held = channels > 0 ? static_cast<std::int64_t>(playRing_.Capacity() / channels) : 0;
    overdue_ = std::max<std::int64_t>(frames - held, 0);
}

void StreamEngine::Signal() {
    // One pending wake-up is enough; the callback must not pile up semaphore counts.
    if (!signalled_.exchange(true, std::memory_order_acq_rel)) signal_.release();
}

StreamConfig StreamEngine::WantedConfigLocked() const {
    StreamConfig c;
    c.latencyMs = latencyMs_;
    if (options_.playback) {
        if (format_.Valid()) {
            c.rate = format_.rate;
            c.outputChannels = format_.channels;
        }
        if (cursor_ != 0) {
            c.inputChannels = capture_.channels;
            if (!format_.Valid()) c.rate = capture_.rate;
        }
    } else {
        c.rate = capture_.rate;
        c.inputChannels = capture_.channels;
        if (options_.monitorOutput) c.outputChannels = capture_.channels;
    }
    return c;
}

bool StreamEngine::StreamNeededLocked() const { return runOpen_ || written_ != heard_ || cursor_ != 0; }

HRESULT StreamEngine::EnsureStreamLocked() {
    StreamConfig wanted = WantedConfigLocked();
    if (stream_ && streamConfig_ == wanted) return S_OK;
    StopStreamLocked();
    if (wanted.rate <= 0 || (wanted.outputChannels == 0 && wanted.inputChannels == 0)) return E_UNEXPECTED;
    streamConfig_ = wanted;  // read by the callback, which starts after this
    deviceFrames_ = audioEnd_ = overdue_ = 0;
    std::string error;
    stream_ = options_.start(wanted, this, &error);
    if (!stream_) return E_FAIL;
    lastCallbacks_ = callbacks_.load();
    lastCallbackTime_ = Now();
    Signal();  // the dispatcher waits long while no stream runs
    return S_OK;
}

void StreamEngine::StopStreamLocked() {
    if (stream_) {
        stream_->Stop();
        stream_.reset();
    }
    // A stopped device drops what it held.
    heard_ = consumed_.load();
}

void StreamEngine::DropQueuedLocked() {
    StopStreamLocked();
    {
        std::lock_guard w(wait_);
        playRing_.Read(nullptr, playRing_.ReadAvailable());
        consumed_ = written_.load();
        heard_ = consumed_.load();
    }
    runOpen_ = false;
}

void StreamEngine::EndTapRunLocked() {
    if (tapRunActive_) {
        options_.tap->EndRun();
        tapRunActive_ = false;
    }
}

void StreamEngine::WakeWriter() {
    if (writerWaiting_.exchange(false)) room_.release();
}

void StreamEngine::WakeWaiters() {
    { std::lock_guard w(wait_); }
    wake_.notify_all();
    WakeWriter();
}

void StreamEngine::Dispatch(std::stop_token stop) {
    while (!stop.stop_requested()) {
        // Without a stream there is nothing to feed or watch: the dispatcher sleeps until
        // a stream starts or the engine stops (both signal), so an idle program stays idle.
        bool idle;
        {
            std::lock_guard lock(control_);
            idle = !stream_ && !tapRunActive_;
        }
        if (idle) {
            signal_.acquire();
            while (signal_.try_acquire()) {
            }
        } else if (signal_.try_acquire_for(std::chrono::milliseconds(20))) {
            while (signal_.try_acquire()) {
            }
        }
        signalled_.store(false, std::memory_order_release);
        FeedAnalyzers();
        WakeWaiters();
        Housekeeping();
    }
}

void StreamEngine::FeedAnalyzers() {
    std::vector<Analyzer> list;
    std::vector<CComPtr<IAnalyzer>> tell;
    AudioFormat format;
    std::vector<Played> chunks;
    std::vector<float> samples;
    {
        std::lock_guard lock(analyzerLock_);
        if (analyzers_.empty()) return;
        format = analyzerFormat_;
        for (Analyzer& a : analyzers_) {
            if (format.Valid() && a.told != format) {
                tell.push_back(a.analyzer);
                a.told = format;
            }
            list.push_back(a);
        }
        Played chunk;
        while (format.Valid() && analyzerChunks_.Pop(&chunk)) {
            std::size_t n = static_cast<std::size_t>(chunk.frames) * static_cast<std::size_t>(format.channels);
            std::size_t at = samples.size();
            samples.resize(at + n);
            analyzerRing_.Read(samples.data() + at, n);
            // Stretches that play on from each other go out as one block.
            if (!chunks.empty() && chunks.back().position + chunks.back().frames == chunk.position)
                chunks.back().frames += chunk.frames;
            else
                chunks.push_back(chunk);
        }
    }
    for (auto& a : tell) a->SetFormat(format.rate, static_cast<SHORT>(format.channels));
    const std::size_t ch = static_cast<std::size_t>(std::max(1, format.channels));
    const std::int64_t most = std::max(1, format.rate / 20);
    const float* data = samples.data();
    for (const Played& c : chunks) {
        for (std::int64_t at = 0; at < c.frames; at += most) {
            std::size_t n = static_cast<std::size_t>(std::min(most, c.frames - at)) * ch;
            CSafeArray block(VT_R4, static_cast<ULONG>(n));
            if (!block.get()) return;
            std::copy_n(data, n, block.data<float>());
            data += n;
            for (const Analyzer& a : list) a.analyzer->Process(c.position + at, block);
        }
    }
}

void StreamEngine::Housekeeping() {
    std::lock_guard lock(control_);
    const std::int64_t now = Now();
    if (tapRunActive_ && !runOpen_ && written_ == consumed_) EndTapRunLocked();
    if (!stream_) return;
    if (stream_->CanStall()) {
        std::uint64_t calls = callbacks_.load();
        if (calls != lastCallbacks_) {
            lastCallbacks_ = calls;
            lastCallbackTime_ = now;
        } else if (now - lastCallbackTime_ > kDeviceStall) {
            StopStreamLocked();
            if (options_.onStall) options_.onStall();
            if (StreamNeededLocked()) EnsureStreamLocked();
            return;
        }
    }
    if (!StreamNeededLocked() && now - lastActivity_ > kIdleStop) StopStreamLocked();
}

}  // namespace sonorith::devices
