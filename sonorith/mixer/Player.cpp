// The session player: a render thread that writes the mix block by block into the
// output driver, whose back-pressure paces it.
#include <chrono>
#include <thread>

#include "common/engine/Devices.h"
#include "sonorith/ClassTable.h"
#include "sonorith/mixer/Render.h"

namespace sonorith::mixer {

namespace {

// Frames per block; when runOn is false the last block is cut at the model length, so a 5000-frame
// model played from 0 gets blocks of 2048, 2048 and 904.
constexpr int kBlockFrames = 2048;

// Play starts a jthread that runs Run until it is stopped or done. mutex_ guards the shared
// fields, while playing_ and ends_ are atomics that are also read without it. position_ only moves
// forward, taking the driver's position whenever that is higher.
class SessionPlayer final : public ComObject<SessionPlayer, ISessionPlayer, IModelListener> {
public:
    ~SessionPlayer() override { Halt(); }

    // A run already going keeps the cell it captured; the new cell is used from the next Play.
    void AttachModel(std::shared_ptr<ModelCell> cell) override {
        std::lock_guard lock(mutex_);
        cell_ = std::move(cell);
    }

    // Halt comes first, so only one render thread runs. The thread captures the cell, rate and
    // channels by value, so AttachModel and SetFormat take effect from the next Play; a negative
    // start plays from 0.
    HRESULT Play(LONGLONG start, VARIANT_BOOL runOn) override {
        Halt();
        std::lock_guard lock(mutex_);
        if (!cell_ || !driver_) return E_UNEXPECTED;
        if (start < 0) start = 0;
        paused_ = false;
        handover_ = false;
        runOn_ = runOn != VARIANT_FALSE;
        playing_ = true;
        position_ = start;
        thread_ = std::jthread([this, start, runOn = runOn_, cell = cell_, rate = rate_, channels = channels_](
                                   std::stop_token stop) { Run(stop, cell, start, runOn, rate, channels); });
        return S_OK;
    }
    HRESULT Stop() override {
        Halt();
        std::lock_guard lock(mutex_);
        paused_ = false;
        return S_OK;
    }
    // Halt records the heard position into position_, which Resume plays on from.
    HRESULT Pause() override {
        if (!playing_) return S_FALSE;
        Halt();
        std::lock_guard lock(mutex_);
        paused_ = true;
        return S_OK;
    }
    // Play is called after the lock is released because it takes mutex_ itself, and a std::mutex
    // cannot be locked twice by one thread.
    HRESULT Resume() override {
        LONGLONG from = 0;
        bool runOn = false;
        {
            std::lock_guard lock(mutex_);
            if (!paused_) return S_FALSE;
            from = position_;
            runOn = runOn_;
        }
        return Play(from, runOn ? VARIANT_TRUE : VARIANT_FALSE);
    }
    HRESULT GetState(VARIANT_BOOL* playing, VARIANT_BOOL* paused, VARIANT_BOOL* reserved) override {
        if (playing) *playing = playing_ ? VARIANT_TRUE : VARIANT_FALSE;
        std::lock_guard lock(mutex_);
        if (paused) *paused = paused_ ? VARIANT_TRUE : VARIANT_FALSE;
        if (reserved) *reserved = VARIANT_FALSE;
        return S_OK;
    }
    // A non-null driver must expose both IAudioOutputDriver and IWaveSink. A run in progress
    // notices the change through DriverChanged before its next block.
    HRESULT SetOutputDriver(IUnknown* driver) override {
        CComQIPtr<IAudioOutputDriver> d(driver);
        CComQIPtr<IWaveSink> sink(driver);
        if (driver && (!d || !sink)) return E_INVALIDARG;
        CComPtr<IAudioOutputDriver> old;
        {
            std::lock_guard lock(mutex_);
            driver_ = d;
            if (active_ && active_ != d) {
                // The new driver goes on from the frame being heard: what the old one
                // still held is dropped, and a block it took only in part is not lost.
                LONGLONG p = 0;
                if (SUCCEEDED(active_->GetPosition(&p)) && p > position_) position_ = p;
                handover_ = true;
                old.Attach(active_.Detach());
            }
        }
        // A write waiting for the old device to take audio gives up.
        if (CComQIPtr<IWaveSink> sink(old); sink) {
            sink->Open();
            sink->Close();
        }
        return S_OK;
    }
    // Rates from 1000 to 768000 Hz and 1 to 8 channels are accepted; a running play keeps its old
    // format.
    HRESULT SetFormat(LONG rate, SHORT channels) override {
        if (rate < 1000 || rate > 768000 || channels < 1 || channels > 8) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        rate_ = rate;
        channels_ = channels;
        return S_OK;
    }
    HRESULT GetPosition(LONGLONG* position) override {
        if (!position) return E_POINTER;
        std::lock_guard lock(mutex_);
        if (playing_ && active_) {
            LONGLONG p = 0;
            if (SUCCEEDED(active_->GetPosition(&p)) && p > position_) position_ = p;
        }
        *position = position_;
        return S_OK;
    }
    HRESULT GetEndCount(LONG* count) override {
        if (!count) return E_POINTER;
        *count = ends_.load();
        return S_OK;
    }

private:
    // Ends the run: the thread stops after its block, and what the device still holds
    // is dropped so playback falls silent at once.
    void Halt() {
        CComPtr<IAudioOutputDriver> active;
        {
            std::lock_guard lock(mutex_);
            if (!thread_.joinable()) return;
            thread_.request_stop();
            if (active_) {
                LONGLONG p = 0;
                if (SUCCEEDED(active_->GetPosition(&p)) && p > position_) position_ = p;
            }
            active = active_;
        }
        if (CComQIPtr<IWaveSink> sink(active); sink) {
            sink->Open();  // drops the queued audio and wakes a waiting write
            sink->Close();
        }
        // The join happens outside the lock because Run takes mutex_ as it ends; joining while
        // holding it could wait forever.
        thread_.join();
        std::lock_guard lock(mutex_);
        thread_ = std::jthread();
        active_.Release();
        playing_ = false;
    }

    // Opens a run on the chosen driver; none once a stop was asked for, so a Halt that
    // saw no active driver never waits on a write into this one.
    CComPtr<IAudioOutputDriver> Connect(const std::stop_token& stop, LONGLONG position, LONG rate, SHORT channels) {
        CComPtr<IAudioOutputDriver> d;
        {
            std::lock_guard lock(mutex_);
            d = driver_;
        }
        CComQIPtr<IWaveSink> sink(d);
        if (!sink) return nullptr;
        d->SetPlaybackFormat(rate, channels, 32);
        sink->SetFormat(rate, channels);
        if (FAILED(sink->Open())) return nullptr;
        // The driver counts from the timeline position, so its GetPosition can be compared
        // directly with position_.
        d->SetStreamPosition(position);
        std::lock_guard lock(mutex_);
        if (stop.stop_requested()) {
            sink->Close();
            return nullptr;
        }
        active_ = d;
        return d;
    }

    // Connects, then renders and writes one block at a time, with the write waiting while the
    // device is full. Afterwards the run clears its own state unless a stop was requested, in
    // which case Halt does it.
    void Run(std::stop_token stop, std::shared_ptr<ModelCell> cell, LONGLONG start, bool runOn, LONG rate,
             SHORT channels) {
        MixRenderer renderer(rate, channels, MixRenderer::EffectMode::Live);
        std::int64_t pos = start;
        CComPtr<IAudioOutputDriver> out = Connect(stop, pos, rate, channels);
        CComQIPtr<IWaveSink> sink(out);
        CSafeArray block;
        bool ended = false;
        while (sink && !stop.stop_requested()) {
            // On a handover the run resumes from position_, the frame being heard; after a plain
            // driver swap it continues from pos.
            if (DriverChanged(out)) {
                {
                    std::lock_guard lock(mutex_);
                    if (handover_) pos = position_;
                    handover_ = false;
                }
                sink->Close();
                out = Connect(stop, pos, rate, channels);
                sink = out;
                if (!sink) break;
            }
            // The model is loaded again for each block, so edits published meanwhile are heard
            // from the next block on.
            MixModelPtr model = cell->Load();
            int n = kBlockFrames;
            if (!runOn) {
                if (pos >= model->length) {
                    ended = true;
                    break;
                }
                n = static_cast<int>(std::min<std::int64_t>(n, model->length - pos));
            }
            const ULONG count = static_cast<ULONG>(n) * static_cast<ULONG>(channels);
            // The array is reallocated only when the sample count changes, as on a short last
            // block.
            if (!block.get() || block.size() != count) block = CSafeArray(VT_R4, count);
            renderer.RenderTracks(*model, pos, n, block.data<float>());
            renderer.RenderMaster(*model, n, block.data<float>());
            // A failed write ends the run unless the driver has changed and no stop is pending;
            // pos is not advanced either way.
            if (FAILED(sink->Write(block))) {
                if (stop.stop_requested() || !DriverChanged(out)) break;
                continue;  // the block goes to the new driver
            }
            pos += n;
        }
        // After the last block the sink is closed and the device is polled every 2 ms until it
        // stops playing; only a run that was not stopped then records the final position and
        // counts an end.
        if (ended) {
            sink->Close();
            VARIANT_BOOL busy = VARIANT_TRUE;
            while (!stop.stop_requested() && SUCCEEDED(out->IsPlaying(&busy)) && busy)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (!stop.stop_requested()) {
                std::lock_guard lock(mutex_);
                LONGLONG p = 0;
                if (SUCCEEDED(out->GetPosition(&p)) && p > position_) position_ = p;
                active_.Release();
                ++ends_;
                playing_ = false;
            }
        } else if (!stop.stop_requested()) {
            std::lock_guard lock(mutex_);
            active_.Release();
            playing_ = false;
        }
    }

    bool DriverChanged(IAudioOutputDriver* out) {
        std::lock_guard lock(mutex_);
        return driver_ != out || handover_;
    }

    std::mutex mutex_;
    std::shared_ptr<ModelCell> cell_;
    CComPtr<IAudioOutputDriver> driver_;
    CComPtr<IAudioOutputDriver> active_;  // the driver the run writes to
    bool handover_ = false;               // the run moves to driver_ from position_
    LONG rate_ = 44100;
    SHORT channels_ = 2;
    bool paused_ = false;
    bool runOn_ = false;
    LONGLONG position_ = 0;
    std::atomic<bool> playing_{false};
    std::atomic<LONG> ends_{0};
    std::jthread thread_;
};

}  // namespace

SONORITH_CLASS(SessionPlayer, CLSID_SessionPlayer, "Sonorith.SessionPlayer", "Multitrack session player",
               &CreateComInstance<SessionPlayer>);

}  // namespace sonorith::mixer
