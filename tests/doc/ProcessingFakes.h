// Engine stand-ins for the processing tests: audio held in memory whose reads can be
// held back or made to fail, a sink that records its blocks, and effects that work in
// place, change the length or delay the audio.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/engine/Transform.h"
#include "common/engine/Wave.h"
#include "platform/com/Com.h"
#include "platform/com/Variant.h"
#include "tests/common/ThreadWait.h"

namespace proctest {

// Interleaved samples read through numbered cursors; each cursor keeps its own next frame.
class MemoryData : public ComObject<MemoryData, IWaveData> {
public:
    MemoryData(std::vector<float> samples, LONG rate, SHORT channels)
        : samples_(std::move(samples)), rate_(rate), channels_(channels) {}

    HRESULT Read(LONGLONG cursor, SAFEARRAY* block) override {
        {
            std::unique_lock lock(mutex_);
            // The count goes up before the wait, so a test can see that a read is pending while
            // the gate is closed.
            ++reads;
            testcommon::WaitReleased(gate_, lock, [&] { return open_; });
        }
        // Checked after the gate, so a held read can still be made to fail when it is released.
        if (failReads) return E_FAIL;
        const std::size_t n = SafeArrayElementCount(block);
        auto* out = static_cast<float*>(block->pvData);
        // operator[] on a cursor that was never opened creates it at frame 0.
        LONGLONG& frame = cursors_[cursor];
        for (std::size_t i = 0; i < n; ++i) {
            const LONGLONG index = frame * channels_ + LONGLONG(i);
            // Indexes outside the samples read as 0.0f: with 1000 mono samples, a 20-value read at
            // frame 990 gives 10 samples and then 10 zeros.
            out[i] = index >= 0 && index < LONGLONG(samples_.size()) ? samples_[std::size_t(index)] : 0.0f;
        }
        // The cursor moves on by whole frames, so 6 values in stereo move it by 3.
        frame += LONGLONG(n) / channels_;
        return S_OK;
    }
    HRESULT Seek(LONGLONG cursor, LONGLONG frame) override {
        cursors_[cursor] = frame;
        return S_OK;
    }
    HRESULT GetFormat(LONG* rate, SHORT* channels) override {
        *rate = rate_;
        *channels = channels_;
        return S_OK;
    }
    HRESULT GetLength(LONGLONG* frames) override {
        *frames = LONGLONG(samples_.size()) / channels_;
        return S_OK;
    }
    HRESULT Open(LONGLONG* cursor) override {
        *cursor = ++next_;
        cursors_[*cursor] = 0;
        return S_OK;
    }
    HRESULT Close(LONGLONG cursor) override {
        cursors_.erase(cursor);
        return S_OK;
    }

    // Reads wait while the hold lasts.
    testcommon::Held HoldReads() {
        {
            std::lock_guard lock(mutex_);
            open_ = false;
        }
        // The callback given to Held opens the gate and wakes every waiting read.
        return testcommon::Held([this] {
            {
                std::lock_guard lock(mutex_);
                open_ = true;
            }
            gate_.notify_all();
        });
    }
    int Reads() {
        std::lock_guard lock(mutex_);
        return reads;
    }

    // Atomic because reading threads check it outside the mutex.
    std::atomic<bool> failReads{false};

private:
    std::vector<float> samples_;
    LONG rate_;
    SHORT channels_;
    std::map<LONGLONG, LONGLONG> cursors_;
    LONGLONG next_ = 0;
    std::mutex mutex_;
    std::condition_variable gate_;
    bool open_ = true;
    int reads = 0;
};

class RecordingSink : public ComObject<RecordingSink, IWaveSink> {
public:
    HRESULT Write(SAFEARRAY* block) override {
        if (failWrites) return E_FAIL;
        const std::size_t n = SafeArrayElementCount(block);
        const auto* in = static_cast<const float*>(block->pvData);
        // Records frames per write, dividing by 1 until SetFormat has given a channel count.
        blocks.push_back(LONGLONG(n) / (channels > 0 ? channels : 1));
        samples.insert(samples.end(), in, in + n);
        return S_OK;
    }
    HRESULT Open() override {
        ++opens;
        return S_OK;
    }
    HRESULT Close() override { return S_OK; }
    HRESULT SetFormat(LONG r, SHORT c) override {
        rate = r;
        channels = c;
        return S_OK;
    }
    std::vector<LONGLONG> blocks;  // frames per write
    std::vector<float> samples;
    LONG rate = 0;
    SHORT channels = 0;
    int opens = 0;
    bool failWrites = false;
};

// How a fake effect treats its blocks.
enum class EffectKind {
    Double,     // in place, every sample × 2
    Stretch,    // a new block 1.5 × as long (each input frame, and every second one twice)
    Latency,    // the audio 1000 frames late, the rest through Drain
};

class FakeEffect : public ComObject<FakeEffect, IAudioTransform> {
public:
    explicit FakeEffect(EffectKind kind, std::string name = "Fake") : kind_(kind), name_(std::move(name)) {}

    HRESULT Process(SAFEARRAY* block, SAFEARRAY** out) override {
        // Counted before the failure check, so failed calls count too.
        ++processed;
        if (failProcess) return E_FAIL;
        const std::size_t n = SafeArrayElementCount(block);
        const auto* in = static_cast<const float*>(block->pvData);
        const std::size_t frames = n / std::size_t(channels_);
        switch (kind_) {
        case EffectKind::Double:
            // Doubles the input block where it lies and leaves out untouched.
            for (std::size_t i = 0; i < n; ++i) static_cast<float*>(block->pvData)[i] = in[i] * 2.0f;
            return S_OK;
        case EffectKind::Stretch: {
            std::vector<float> v;
            for (std::size_t f = 0; f < frames; ++f) {
                // counter_ keeps going across calls until Reset, so 4 frames give 1, 2, 1, 2
                // copies and 6 frames out.
                const int copies = ((counter_++ & 1) != 0) ? 2 : 1;
                for (int k = 0; k < copies; ++k) v.insert(v.end(), in + f * channels_, in + (f + 1) * channels_);
            }
            *out = Make(v);
            return S_OK;
        }
        case EffectKind::Latency: {
            // The last 1000 frames are held back: in mono, a first block of 600 gives nothing, and
            // a second of 600 fills the buffer to 1200, gives out 200 and keeps 1000.
            delay_.insert(delay_.end(), in, in + n);
            const std::size_t hold = 1000 * std::size_t(channels_);
            std::vector<float> v;
            if (delay_.size() > hold) {
                v.assign(delay_.begin(), delay_.end() - std::ptrdiff_t(hold));
                delay_.erase(delay_.begin(), delay_.end() - std::ptrdiff_t(hold));
            }
            *out = Make(v);
            return S_OK;
        }
        }
        return S_OK;
    }
    HRESULT Drain(SAFEARRAY** tail) override {
        ++drains;
        *tail = nullptr;
        // Only the latency kind returns a tail; the others leave it null.
        if (kind_ == EffectKind::Latency && !delay_.empty()) {
            *tail = Make(delay_);
            delay_.clear();
        }
        return S_OK;
    }
    // ITimeScale is served by the inner scale_ object, whose reference counting goes to the owner.
    bool QueryInterfaceExtra(REFIID iid, void** out) override {
        if (iid != __uuidof(ITimeScale)) return false;
        *out = static_cast<ITimeScale*>(&scale_);
        return true;
    }
    HRESULT GetPages(CAUUID*) override { return E_NOTIMPL; }
    HRESULT Reset() override {
        ++resets;
        delay_.clear();
        counter_ = 0;
        return S_OK;
    }
    HRESULT Init(LONG rate, SHORT channels) override {
        inits.push_back({rate, channels});
        // A channel count of zero or less becomes 1, so Process never divides by zero.
        channels_ = channels > 0 ? channels : 1;
        return S_OK;
    }
    HRESULT Save(IStream* stream) override {
        // Empty state writes nothing.
        return state.empty() ? S_OK : StreamWriteAll(stream, state.data(), ULONG(state.size()));
    }
    HRESULT Load(IStream* stream) override {
        ++loads;
        state.clear();
        BYTE b = 0;
        ULONG got = 0;
        while (stream->Read(&b, 1, &got) == S_OK && got == 1) state.push_back(b);
        return S_OK;
    }
    HRESULT GetSizeMax(ULONGLONG*) override { return E_NOTIMPL; }
    HRESULT GetName(BSTR* name) override {
        *name = SysAllocStringUtf8(name_);
        return S_OK;
    }
    HRESULT SetRange(LONGLONG, LONGLONG) override { return E_NOTIMPL; }

    std::vector<std::pair<LONG, SHORT>> inits;
    int resets = 0, processed = 0, drains = 0, loads = 0;
    bool failProcess = false;
    std::vector<BYTE> state;

private:
    static SAFEARRAY* Make(const std::vector<float>& v) {
        SAFEARRAY* a = SafeArrayCreateVector(VT_R4, 0, ULONG(v.size()));
        std::copy(v.begin(), v.end(), static_cast<float*>(a->pvData));
        return a;
    }
    EffectKind kind_;
    std::string name_;
    int channels_ = 1;
    std::vector<float> delay_;
    long counter_ = 0;
    // The stretch says that it changes the time scale.
    struct Scale : ITimeScale {
        explicit Scale(FakeEffect* owner) : owner(owner) {}
        HRESULT QueryInterface(REFIID iid, void** out) override { return owner->QueryInterface(iid, out); }
        ULONG AddRef() override { return owner->AddRef(); }
        ULONG Release() override { return owner->Release(); }
        HRESULT GetTimeRatio(double* ratio) override {
            *ratio = owner->kind_ == EffectKind::Stretch ? 1.5 : 1.0;
            return S_OK;
        }
        FakeEffect* owner;
    } scale_{this};
};

}  // namespace proctest
