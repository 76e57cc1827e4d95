/*
 * Converts the tools' amounts between 0 … 1 and the percent kept in the parameter table, and runs
 * a segmented stream for the repair tools. ProcessFrames appends deinterleaved input per channel,
 * Segment hands each channel's window to Repair and interleaves the finished frames, and Tail
 * flushes what is left before Clear resets the buffers. base_, next_ and taken_ are stream frame
 * counts: the first frame still buffered, the first frame not yet output, and all frames taken in.
 */
#include "sonorith/effects/restoration/RestorationBase.h"

#include <algorithm>

namespace sonorith::effects {

HRESULT RestorationBase::GetAmount(LONG index, float* value) {
    const HRESULT hr = EffectBase::GetParameter(index, value);
    // Only a successful read is scaled, so a stored 30 comes back as 0.3.
    if (SUCCEEDED(hr)) *value /= 100.0f;
    return hr;
}

// The inverse of GetAmount: 0.3 is stored as 30.
HRESULT RestorationBase::SetAmount(LONG index, float value) { return EffectBase::SetParameter(index, value * 100.0f); }

bool RestorationBase::QueryInterfaceExtra(REFIID iid, void** out) {
    if (iid == __uuidof(ITransformBypass)) *out = static_cast<ITransformBypass*>(this);
    else if (iid == __uuidof(ITransformParameters)) *out = static_cast<ITransformParameters*>(this);
    else return false;
    return true;
}

void SegmentedRepair::Clear() {
    // One empty buffer per channel; ClearRepair then lets the tool drop its own state.
    channels_.assign(static_cast<std::size_t>(Channels()), {});
    base_ = next_ = taken_ = 0;
    ClearRepair();
}

void SegmentedRepair::Segment(std::size_t length, std::vector<float>& out) {
    const std::size_t ch = channels_.size();
    // With segment 2048 and past and future 1024, at next_ 4096, base_ 3072 and taken_ 7168 the
    // view is [3072, 7168), so n is 4096 and the segment is [1024, 3072) within it.
    const std::size_t start = std::max(base_, next_ >= past_ ? next_ - past_ : 0);
    const std::size_t end = std::min(taken_, next_ + length + future_);
    // When bypassed the buffered input passes through unchanged, with the same delay.
    if (!Bypassed()) {
        BeginSegment();
        for (std::size_t c = 0; c < ch; ++c)
            Repair(static_cast<int>(c), channels_[c].data() + (start - base_), end - start, next_ - start,
                   next_ - start + length);
    }
    const std::size_t at = out.size();
    out.resize(at + length * ch);
    for (std::size_t c = 0; c < ch; ++c)
        for (std::size_t i = 0; i < length; ++i) out[at + i * ch + c] = channels_[c][next_ - base_ + i];
    next_ += length;
    // Keep the past the next segment looks back on.
    const std::size_t keep = next_ >= past_ ? next_ - past_ : 0;
    // In that example next_ becomes 6144 and keep becomes 5120, so 2048 frames are dropped from
    // the front of each channel.
    if (keep > base_) {
        for (auto& x : channels_) x.erase(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(keep - base_));
        base_ = keep;
    }
}

HRESULT SegmentedRepair::ProcessFrames(float* data, std::size_t frames, SAFEARRAY** out) {
    const std::size_t ch = channels_.size();
    for (std::size_t c = 0; c < ch; ++c) {
        auto& x = channels_[c];
        const std::size_t at = x.size();
        x.resize(at + frames);
        for (std::size_t i = 0; i < frames; ++i) x[at + i] = data[i * ch + c];
    }
    // A segment runs only once its whole future is buffered. Output therefore lags input by
    // segment_ + future_ frames and may be empty for a call.
    taken_ += frames;
    std::vector<float> result;
    while (taken_ >= next_ + segment_ + future_) Segment(segment_, result);
    *out = NewFloatBlock(result.data(), result.size());
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT SegmentedRepair::Tail(SAFEARRAY** tail) {
    std::vector<float> result;
    while (next_ < taken_) Segment(std::min(segment_, taken_ - next_), result);
    // Reset after the final, shorter segments so the next stream starts again at frame 0.
    Clear();
    // With no frames left, *tail is not written.
    if (result.empty()) return S_OK;
    *tail = NewFloatBlock(result.data(), result.size());
    return *tail ? S_OK : E_OUTOFMEMORY;
}

}  // namespace sonorith::effects
