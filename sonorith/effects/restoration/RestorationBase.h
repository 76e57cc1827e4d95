// What the three restoration tools share: the bypass and the amounts by index in 0 … 1
// (the restoration wizard's faces; the parameter table keeps them in percent for the
// pages), and for the two tools that repair samples in the time domain a stream cut
// into fixed segments with context on both sides, so results never depend on the
// callers' block lengths and output frame n is input frame n.
#pragma once

#include <atomic>
#include <vector>

#include "sonorith/effects/EffectBase.h"

namespace sonorith::effects {

// Gives ITransformParameters' two methods names of their own: IEffectParameters has the
// same signatures in percent.
struct AmountFace : ITransformParameters {
    HRESULT GetParameter(LONG index, float* value) final { return GetAmount(index, value); }
    HRESULT SetParameter(LONG index, float value) final { return SetAmount(index, value); }
    virtual HRESULT GetAmount(LONG index, float* value) = 0;
    virtual HRESULT SetAmount(LONG index, float value) = 0;
};

class RestorationBase : public EffectBase, public ITransformBypass, public AmountFace {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override { return EffectBase::QueryInterface(iid, out); }
    ULONG AddRef() override { return EffectBase::AddRef(); }
    ULONG Release() override { return EffectBase::Release(); }

    HRESULT SetBypass(VARIANT_BOOL bypass) override {
        bypass_.store(bypass != VARIANT_FALSE, std::memory_order_relaxed);
        return S_OK;
    }
    HRESULT GetAmount(LONG index, float* value) override;
    HRESULT SetAmount(LONG index, float value) override;

protected:
    using EffectBase::EffectBase;
    bool QueryInterfaceExtra(REFIID iid, void** out) override;
    bool Bypassed() const { return bypass_.load(std::memory_order_relaxed); }
    // The amount of parameter `index` in 0 … 1.
    float Amount(int index) const { return Param(index) / 100.0f; }

private:
    std::atomic<bool> bypass_{false};
};

// Segments of `segment` frames, each repaired once with up to `past` repaired frames
// before it and `future` frames after it in view; a repair may change frames of the
// future part too (a run that crosses the segment's end), which the next segment then
// sees as they are.
class SegmentedRepair : public RestorationBase {
protected:
    SegmentedRepair(const char* name, std::span<const ParamInfo> table, std::size_t segment, std::size_t past,
                    std::size_t future)
        : RestorationBase(name, table), segment_(segment), past_(past), future_(future) {}

    // Once per segment before its channels: read the parameters here.
    virtual void BeginSegment() {}
    // x[0, n) is one channel's view; [from, to) is the segment, [0, from) repaired audio.
    virtual void Repair(int channel, float* x, std::size_t n, std::size_t from, std::size_t to) = 0;
    virtual void ClearRepair() {}

private:
    void Clear() final;
    HRESULT ProcessFrames(float* data, std::size_t frames, SAFEARRAY** out) final;
    HRESULT Tail(SAFEARRAY** tail) final;
    void Segment(std::size_t length, std::vector<float>& out);

    const std::size_t segment_, past_, future_;
    std::vector<std::vector<float>> channels_;  // from stream frame base_ on
    std::size_t base_ = 0, next_ = 0, taken_ = 0;
};

}  // namespace sonorith::effects
