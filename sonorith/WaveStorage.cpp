// Temporary-file audio buffer: every Open…Close run on its sink becomes one wave.
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

#include "common/engine/Transform.h"
#include "common/engine/DurableSink.h"
#include "common/engine/Wave.h"
#include "sonorith/ClassTable.h"
#include "sonorith/Pcm16Sink.h"
#include "sonorith/StoredWave.h"
#include "sonorith/core/Recovery.h"
#include "sonorith/core/SampleBlocks.h"
#include "sonorith/core/StorageFile.h"
#include "sonorith/core/StoreWriter.h"
#include "sonorith/core/TempFolder.h"

namespace sonorith {
namespace {

// Each Open to Close run on the sink is passed through the chain of effects into writer_, and on
// Close becomes one content in finished_, which GetWave hands out oldest first. All state is
// guarded by mutex_. An effect's failure abandons the open run, is kept in failure_ so later
// writes return it, and is returned once more by Close.
class WaveStorage final
    : public ComObject<WaveStorage, IWaveStorage, IWaveSink, IPcm16Sink, IPcm16Origin, IPcm32Sink, IDurableSink,
                       IStoragePurpose> {
public:
    explicit WaveStorage(std::string folder) : writer_(std::move(folder)) {}

    // IWaveSink
    HRESULT Open() override {
        std::lock_guard lock(mutex_);
        failure_ = S_OK;
        // A run left open by an earlier Open is discarded, and any leftover failure is cleared.
        writer_.Abandon();
        // Each effect is set up for the run's format once, unless it already was.
        for (Effect& e : effects_) {
            if (e.rate == rate_ && e.channels == channels_) continue;
            if (HRESULT hr = e.transform->Init(rate_, channels_); FAILED(hr)) return hr;
            e.rate = rate_;
            e.channels = channels_;
        }
        // Durability applies to this one run only. The flag is consumed here, so the next Open is
        // not durable unless SetDurable is called again.
        return writer_.Begin(rate_, channels_, std::exchange(durableNext_, false));
    }

    HRESULT Write(SAFEARRAY* block) override {
        if (!block) return E_POINTER;
        float* data = nullptr;
        std::size_t count = 0;
        // The array must be a float array; it is checked before the lock is taken.
        if (!FloatArray(block, &data, &count)) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        if (FAILED(failure_)) return failure_;
        if (!writer_.IsOpen()) return E_UNEXPECTED;
        const std::size_t ch = std::size_t(writer_.Channels());
        // Samples must make whole frames. For example, 1023 samples on 2 channels are refused.
        if (ch == 0 || count % ch != 0) return E_INVALIDARG;
        if (effects_.empty()) return writer_.Write(data, std::int64_t(count / ch));
        // The caller's array stays untouched: effects work on a copy.
        CSafeArray work(VT_R4, ULONG(count));
        if (!work.get()) return E_OUTOFMEMORY;
        if (count) std::memcpy(work.data<float>(), data, count * sizeof(float));
        // The copy starts at effect 0 and may be replaced by each effect's output.
        return WriteThrough(std::move(work), 0);
    }

    // IPcm16Sink
    HRESULT WritePcm16(const std::int16_t* frames, LONGLONG count) override {
        if (!frames && count > 0) return E_POINTER;
        if (count < 0) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        if (FAILED(failure_)) return failure_;
        if (!writer_.IsOpen()) return E_UNEXPECTED;
        // With no effects the integers are stored as they are; with effects they are first widened
        // to floats.
        if (effects_.empty()) return writer_.WritePcm16(frames, count);
        const std::size_t samples = std::size_t(count) * std::size_t(writer_.Channels());
        CSafeArray work(VT_R4, ULONG(samples));
        if (!work.get()) return E_OUTOFMEMORY;
        Pcm16ToFloats(frames, samples, work.data<float>());
        return WriteThrough(std::move(work), 0);
    }

    HRESULT ReadPcm16(LONGLONG count, Pcm16Source source, void* context) override {
        if (!source) return E_POINTER;
        if (count < 0) return E_INVALIDARG;
        {
            std::lock_guard lock(mutex_);
            if (FAILED(failure_)) return failure_;
            if (!writer_.IsOpen()) return E_UNEXPECTED;
            // Only with no effects does the source write straight into the store. The lock is
            // dropped before the buffered path because WritePcm16 takes it again.
            if (effects_.empty()) return writer_.ReadPcm16(count, source, context);
        }
        std::vector<std::int16_t> frames(std::size_t(count) * std::size_t(writer_.Channels()));
        // When the source fails, none of these frames are stored, and the run stays open.
        if (!source(context, frames.data(), count)) return S_FALSE;
        return WritePcm16(frames.data(), count);
    }

    // IPcm16Origin
    HRESULT SetPcm16Origin(const char* path, int fd, LONGLONG offset) override {
        if (!path) return E_POINTER;
        std::lock_guard lock(mutex_);
        if (!writer_.IsOpen()) return E_UNEXPECTED;
        // Frames an effect changes on their way in are not the file's.
        if (effects_.empty()) writer_.SetOrigin(path, fd, offset);
        // S_OK even when effects keep the origin from being recorded.
        return S_OK;
    }

    // IPcm32Sink
    HRESULT WritePcm32(const std::int32_t* frames, LONGLONG count) override {
        if (!frames && count > 0) return E_POINTER;
        if (count < 0) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        if (FAILED(failure_)) return failure_;
        if (!writer_.IsOpen()) return E_UNEXPECTED;
        if (effects_.empty()) return writer_.WritePcm32(frames, count);
        const std::size_t samples = std::size_t(count) * std::size_t(writer_.Channels());
        CSafeArray work(VT_R4, ULONG(samples));
        if (!work.get()) return E_OUTOFMEMORY;
        Int32ToFloats(frames, samples, work.data<float>());
        return WriteThrough(std::move(work), 0);
    }

    HRESULT Close() override {
        std::lock_guard lock(mutex_);
        // A recorded failure is returned once and cleared; the run was already abandoned when that
        // failure was recorded.
        if (const HRESULT failed = std::exchange(failure_, S_OK); FAILED(failed)) return failed;
        if (!writer_.IsOpen()) return E_UNEXPECTED;
        HRESULT result = S_OK;
        // Each effect's tail still passes the effects after it.
        for (std::size_t i = 0; i < effects_.size(); ++i) {
            CSafeArray tail;
            if (HRESULT hr = effects_[i].transform->Drain(&tail); FAILED(hr)) {
                writer_.Abandon();
                return hr;
            }
            if (!tail.get()) continue;
            const HRESULT hr = WriteThrough(std::move(tail), i + 1);
            // An effect that failed on a tail has abandoned the run, so its failure ends Close
            // with nothing finished.
            if (FAILED(failure_)) return std::exchange(failure_, S_OK);
            // A storage write error is remembered, but draining goes on and Finish still runs.
            if (FAILED(hr)) result = hr;
        }
        std::shared_ptr<const Store> store;
        HRESULT hr = writer_.Finish(&store);
        // Whatever store Finish yields is queued, even when Close reports an error.
        if (store) finished_.push_back(Content::OfStore(std::move(store)));
        return FAILED(hr) ? hr : result;
    }

    HRESULT SetFormat(LONG rate, SHORT channels) override {
        // The format takes effect at the next Open, while a run already open keeps its own.
        if (rate <= 0 || rate > 10'000'000 || channels < 1 || channels > 64) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        rate_ = rate;
        channels_ = channels;
        return S_OK;
    }

    // IWaveStorage
    HRESULT GetWave(IWaveData** audio) override {
        if (!audio) return E_POINTER;
        *audio = nullptr;
        ContentPtr c;
        {
            std::lock_guard lock(mutex_);
            // S_FALSE with a null wave when no run has closed since the last wave was taken.
            if (finished_.empty()) return S_FALSE;
            c = std::move(finished_.front());
            finished_.pop_front();
        }
        CComPtr<StoredWave> w = MakeComObject<StoredWave>(std::move(c));
        *audio = w.Detach();
        return S_OK;
    }

    HRESULT SetSampleFormat(SHORT bits, LONG ditherMode) override {
        // Dither modes 0 to 2 are accepted; the setting goes to the writer as given.
        if ((bits != 8 && bits != 16 && bits != 24 && bits != 32) || ditherMode < 0 || ditherMode > 2)
            return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        writer_.SetSampleFormat(bits, ditherMode);
        return S_OK;
    }

    HRESULT AddSource(IUnknown* transform) override {
        CComQIPtr<IAudioTransform> t(transform);
        if (!t) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        // A new effect has rate 0, so the next Open sets it up for that run's format.
        effects_.push_back({t});
        return S_OK;
    }

    HRESULT Recover(BSTR audioPath, BSTR peaksPath, IWaveData** audio) override {
        if (!audio) return E_POINTER;
        *audio = nullptr;
        // SysStringLen gives 0 for a null BSTR, so a null path is refused too.
        if (SysStringLen(audioPath) == 0) return E_INVALIDARG;
        std::shared_ptr<const Store> store;
        HRESULT hr = RecoverStore(BstrToUtf8(audioPath), BstrToUtf8(peaksPath), &store);
        // Any result other than S_OK, success codes included, is returned with no wave.
        if (hr != S_OK) return hr;
        CComPtr<StoredWave> w = MakeComObject<StoredWave>(Content::OfStore(std::move(store)));
        *audio = w.Detach();
        return S_OK;
    }

    // IDurableSink
    HRESULT SetDurable(BOOL durable) override {
        std::lock_guard lock(mutex_);
        durableNext_ = durable != FALSE;
        return S_OK;
    }

    // IStoragePurpose
    HRESULT SetPurpose(LONG purpose) override {
        if (purpose < STORAGE_PURPOSE_DOCUMENT || purpose > STORAGE_PURPOSE_SCRATCH) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        writer_.SetPurpose(static_cast<file::Purpose>(purpose));
        return S_OK;
    }

    HRESULT GetFilePurpose(BSTR audioPath, LONG* purpose) override {
        if (!purpose) return E_POINTER;
        *purpose = STORAGE_PURPOSE_UNMARKED;
        if (SysStringLen(audioPath) == 0) return E_INVALIDARG;
        file::Purpose p;
        // When the leftover file's purpose cannot be read, the result is S_FALSE and the purpose
        // stays unmarked.
        if (!ReadLeftoverPurpose(BstrToUtf8(audioPath), &p)) return S_FALSE;
        *purpose = LONG(p);
        return S_OK;
    }

private:
    // Runs a block through the effects from `first` on and stores what comes out. An
    // effect's failure ends the run with it, and nothing of the run is kept.
    HRESULT WriteThrough(CSafeArray block, std::size_t first) {
        // Stops early once an effect gives back no block.
        for (std::size_t i = first; i < effects_.size() && block.get(); ++i) {
            SAFEARRAY* out = nullptr;
            const HRESULT hr = effects_[i].transform->Process(block, &out);
            // Output from the effect replaces the block it was given; with no output the block
            // stays as Process left it.
            if (out) block.Attach(out);
            if (FAILED(hr)) {
                writer_.Abandon();
                failure_ = hr;
                return hr;
            }
        }
        float* data = nullptr;
        std::size_t count = 0;
        // Success with nothing stored, whether no block is left or what is left is not float.
        if (!block.get() || !FloatArray(block, &data, &count)) return S_OK;  // the effect kept it all
        const std::size_t ch = std::size_t(writer_.Channels());
        // Samples short of a whole frame at the end are dropped by the integer division.
        return writer_.Write(data, std::int64_t(count / ch));
    }

    std::mutex mutex_;
    StoreWriter writer_;
    LONG rate_ = Content::kDefaultRate;
    SHORT channels_ = 2;
    std::deque<ContentPtr> finished_;
    struct Effect {
        CComPtr<IAudioTransform> transform;
        // Open compares these with the run's format to decide whether Init must run again.
        LONG rate = 0;  // the format it was set up for; 0: not yet
        SHORT channels = 0;
    };
    std::vector<Effect> effects_;
    // Set by WriteThrough; cleared by Open and by Close.
    HRESULT failure_ = S_OK;  // an effect's, ending the open run
    // Set by SetDurable and consumed by the next Open.
    bool durableNext_ = false;
};

// Creation fails, as the caller expects, when no temporary folder is usable.
HRESULT CreateWaveStorage(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Each storage gets its own folder choice, and an empty result means no folder was usable.
    std::string folder = ChooseTemporaryFolder();
    if (folder.empty()) return STG_E_ACCESSDENIED;
    CComPtr<WaveStorage> s = MakeComObject<WaveStorage>(std::move(folder));
    // Hands out the interface the caller asked for; the local reference is released on return.
    return s->QueryInterface(iid, out);
}

}  // namespace

SONORITH_CLASS(WaveStorage, CLSID_WaveStorage, "Sonorith.WaveStorage", "Wave storage", &CreateWaveStorage);

}  // namespace sonorith
