// Passes every block written into it through a chain of effects into a target sink
// (the batch preview plays a job's effects through it).
#include <mutex>
#include <vector>

#include "common/engine/Pipes.h"
#include "common/engine/Transform.h"
#include "sonorith/ClassTable.h"
#include "sonorith/pipes/Blocks.h"

namespace sonorith::pipes {
namespace {

class WaveJoiner final : public ComObject<WaveJoiner, IWaveJoiner, IWaveSink> {
public:
    HRESULT SetTarget(IUnknown* sink) override {
        CComQIPtr<IWaveSink> target(sink);
        if (sink && !target) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        target_ = target;
        return S_OK;
    }

    HRESULT AddSource(IUnknown* transform) override {
        CComQIPtr<IAudioTransform> effect(transform);
        if (!effect) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        effects_.push_back(effect);
        return S_OK;
    }

    // The callers never Init the effects themselves: the format given here does.
    HRESULT SetFormat(LONG rate, SHORT channels) override {
        if (rate < 1 || channels < 1) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        HRESULT hr = target_ ? target_->SetFormat(rate, channels) : S_OK;
        for (auto& effect : effects_) {
            const HRESULT initialised = effect->Init(rate, channels);
            if (SUCCEEDED(hr) && FAILED(initialised)) hr = initialised;
        }
        return hr;
    }

    HRESULT Open() override {
        std::lock_guard lock(mutex_);
        if (!target_) return E_UNEXPECTED;
        for (auto& effect : effects_) effect->Reset();
        return target_->Open();
    }

    HRESULT Write(SAFEARRAY* block) override {
        ULONG count = 0;
        const float* data = Floats(block, &count);
        if (!data && count) return E_INVALIDARG;
        if (!block) return E_POINTER;
        std::lock_guard lock(mutex_);
        if (!target_) return E_UNEXPECTED;
        // The caller's block stays as it was: the effects work on a copy.
        CSafeArray copy;
        copy.Attach(NewBlock(data, count));
        if (!copy.get()) return E_OUTOFMEMORY;
        return PassOn(std::move(copy), 0);
    }

    HRESULT Close() override {
        std::lock_guard lock(mutex_);
        if (!target_) return E_UNEXPECTED;
        HRESULT hr = S_OK;
        // Each effect's tail still passes the effects after it.
        for (size_t i = 0; i < effects_.size(); ++i) {
            CSafeArray tail;
            HRESULT drained = effects_[i]->Drain(&tail);
            if (SUCCEEDED(drained) && tail.get() && tail.size()) drained = PassOn(std::move(tail), i + 1);
            if (SUCCEEDED(hr) && FAILED(drained)) hr = drained;
        }
        const HRESULT closed = target_->Close();
        return SUCCEEDED(hr) ? closed : hr;
    }

private:
    // Runs `block` through effects[first…] and writes the result into the target. Caller holds mutex_.
    HRESULT PassOn(CSafeArray block, size_t first) {
        for (size_t i = first; i < effects_.size(); ++i) {
            SAFEARRAY* out = nullptr;
            const HRESULT hr = effects_[i]->Process(block, &out);
            if (FAILED(hr)) {
                if (out) SafeArrayDestroy(out);
                return hr;
            }
            if (out) block.Attach(out);
            if (!block.size()) return S_OK;  // an effect that holds everything back for now
        }
        return target_->Write(block);
    }

    std::mutex mutex_;
    CComPtr<IWaveSink> target_;
    std::vector<CComPtr<IAudioTransform>> effects_;
};

}  // namespace
}  // namespace sonorith::pipes

SONORITH_CLASS(WaveJoiner, CLSID_WaveJoiner, "Sonorith.WaveJoiner", "Wave joiner",
               &CreateComInstance<sonorith::pipes::WaveJoiner>);
