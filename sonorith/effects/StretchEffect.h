// An effect that runs its audio through one stretcher: the output is held back by the
// stretcher's latency, comes out of later blocks and Drain, and has exactly
// round(input × time ratio) frames.
#pragma once

#include <cmath>
#include <vector>

#include "sonorith/effects/EffectBase.h"
#include "sonorith/effects/Stretcher.h"

namespace sonorith::effects {

class StretchEffect : public EffectBase, public ITimeScale {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override { return EffectBase::QueryInterface(iid, out); }
    ULONG AddRef() override { return EffectBase::AddRef(); }
    ULONG Release() override { return EffectBase::Release(); }

    // ITimeScale
    HRESULT GetTimeRatio(double* ratio) override {
        if (!ratio) return E_POINTER;
        *ratio = TimeRatio();
        return S_OK;
    }

protected:
    using EffectBase::EffectBase;

    // Read at Reset: the length of the output follows from it, so it holds for a run.
    virtual double TimeRatio() const = 0;
    // Read once per block.
    virtual double PitchScale() const = 0;
    virtual bool Formants() const { return false; }

private:
    bool QueryInterfaceExtra(REFIID iid, void** out) override {
        if (iid != __uuidof(ITimeScale)) return false;
        *out = static_cast<ITimeScale*>(this);
        return true;
    }

    void Clear() override {
        ratio_ = TimeRatio();
        stretcher_.Start(Rate(), Channels(), ratio_, PitchScale(), Formants());
        in_ = out_ = 0;
    }

    HRESULT ProcessFrames(float* data, std::size_t frames, SAFEARRAY** out) override {
        stretcher_.SetPitch(PitchScale());
        stretcher_.Push(data, frames);
        in_ += frames;
        // Never more than the whole stream will have, whatever follows.
        const auto due = static_cast<std::size_t>(std::floor(static_cast<double>(in_) * ratio_));
        return Hand(std::min(stretcher_.Queued(), due > out_ ? due - out_ : 0), out);
    }

    HRESULT Tail(SAFEARRAY** tail) override {
        const auto total = static_cast<std::size_t>(std::llround(static_cast<double>(in_) * ratio_));
        HRESULT hr = S_OK;
        if (total > out_) {
            stretcher_.FillTo(total - out_);
            hr = Hand(total - out_, tail);
        }
        Clear();
        return hr;
    }

    // Hands out the first `frames` queued frames as a new array.
    HRESULT Hand(std::size_t frames, SAFEARRAY** out) {
        const std::size_t ch = static_cast<std::size_t>(Channels());
        *out = NewFloatBlock(stretcher_.Output(), frames * ch);
        stretcher_.Take(frames);
        out_ += frames;
        return *out ? S_OK : E_OUTOFMEMORY;
    }

    Stretcher stretcher_;
    double ratio_ = 1;
    std::size_t in_ = 0, out_ = 0;
};

}  // namespace sonorith::effects
