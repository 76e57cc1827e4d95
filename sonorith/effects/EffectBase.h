// The base of the engine's built-in effects: a parameter table, values that the pages
// change while audio runs, the saved state, and the checks every Process needs.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/engine/Transform.h"

namespace sonorith::effects {

enum class ParamKind { Continuous, Integer, Toggle, Choice };
enum class ParamScale { Linear, Decibel, Log };

struct ParamInfo {
    const char* name;
    const char* unit;
    float minimum;
    float maximum;
    float initial;
    ParamScale scale = ParamScale::Linear;
    float step = 0;  // 0: any value
    ParamKind kind = ParamKind::Continuous;
    std::vector<const char*> choices = {};  // Choice: value i names choices[i]
};

// A built-in preset: its name and the values it sets by index; the others take their defaults.
struct Preset {
    const char* name;
    std::vector<std::pair<int, float>> values;
};

}  // namespace sonorith::effects

// Read and write a built-in effect's parameters by index (the generic page, tests).
struct IEffectParameters : IUnknown {
    using ParamInfo = sonorith::effects::ParamInfo;
    virtual HRESULT GetParameterCount(LONG* count) = 0;
    // The entry stays valid as long as the object lives.
    virtual HRESULT GetParameterInfo(LONG index, const ParamInfo** info) = 0;
    virtual HRESULT GetParameter(LONG index, float* value) = 0;
    // Clamps into range and rounds integer, toggle and choice values.
    virtual HRESULT SetParameter(LONG index, float value) = 0;
};
COM_INTERFACE_ID(IEffectParameters, "{E2FD650E-534F-435A-A9FD-2B1AEEDFC296}");

namespace sonorith::effects {

// The saved state: "SvFx", u16 version, u16 value count, count × f32 by index,
// u32 extra byte count, extra bytes (effect-specific data), all little-endian.
inline constexpr char kStateMagic[4] = {'S', 'v', 'F', 'x'};
inline constexpr std::uint16_t kStateVersion = 1;

// A gain-like value that moves from its last value to a new one over one block.
class Ramp {
public:
    void Jump(float v) { current_ = target_ = v; }
    // Call once per block with the block's frame count; then At(i) for i in [0, frames).
    void Begin(float target, std::size_t frames) {
        start_ = current_;
        target_ = target;
        step_ = frames ? (target - start_) / static_cast<float>(frames) : 0.0f;
        current_ = frames ? target : current_;
    }
    bool Steady() const { return start_ == target_; }
    float At(std::size_t i) const { return start_ == target_ ? target_ : start_ + step_ * static_cast<float>(i + 1); }

private:
    float current_ = 0, start_ = 0, target_ = 0, step_ = 0;
};

class EffectBase : public ComObject<EffectBase, IAudioTransform, IEffectParameters, IStaticFilterPreset> {
public:
    // IAudioTransform
    HRESULT Process(SAFEARRAY* block, SAFEARRAY** out) override;
    HRESULT Drain(SAFEARRAY** tail) override;
    HRESULT GetPages(CAUUID* pages) override;
    HRESULT Reset() override;
    HRESULT Init(LONG rate, SHORT channels) override;
    HRESULT Save(IStream* stream) override;
    HRESULT Load(IStream* stream) override;
    HRESULT GetSizeMax(ULONGLONG* size) override;
    HRESULT GetName(BSTR* name) override;
    HRESULT SetRange(LONGLONG start, LONGLONG end) override;

    // IEffectParameters
    HRESULT GetParameterCount(LONG* count) override;
    HRESULT GetParameterInfo(LONG index, const ParamInfo** info) override;
    HRESULT GetParameter(LONG index, float* value) override;
    HRESULT SetParameter(LONG index, float value) override;

    // IStaticFilterPreset
    HRESULT GetPresetCount(LONG* count) override;
    HRESULT GetPresetName(LONG index, LPOLESTR buffer) override;
    HRESULT SelectPreset(LONG index) override;

    static constexpr int kMaxChannels = 8;
    static constexpr LONG kMaxRate = 768000;

protected:
    EffectBase(const char* name, std::span<const ParamInfo> table, bool usesRange = false);
    // The effect's built-in presets; the table outlives the object.
    void SetPresets(std::span<const Preset> presets) { presets_ = presets; }

    // The value as the page last set it; read once per block.
    float Param(int index) const { return values_[static_cast<std::size_t>(index)].load(std::memory_order_relaxed); }
    LONG Rate() const { return rate_; }
    int Channels() const { return channels_; }
    // The processed section (from SetRange) and the frames processed since Reset.
    LONGLONG RangeFrames() const { return rangeEnd_ - rangeStart_; }
    LONGLONG Position() const { return position_; }

    // Called under the processing lock. Prepare sizes the state for a format (Init);
    // Clear empties it (Reset, and after Prepare).
    virtual void Prepare() {}
    virtual void Clear() {}
    // Works in place on `frames` interleaved frames. Effects that change the length
    // override ProcessFrames instead.
    virtual void Run(float* data, std::size_t frames) { (void)data, (void)frames; }
    virtual HRESULT ProcessFrames(float* data, std::size_t frames, SAFEARRAY** out);
    // The tail after the last block; null for none.
    virtual HRESULT Tail(SAFEARRAY** tail);
    // For effects that ring on: feeds silence through `step` (output frames into its
    // buffer, which arrives zeroed) `chunk` frames at a time while `ringing` says the
    // effect still holds sound above −90 dB, for 30 s at most, and hands out what came.
    HRESULT GatherTail(SAFEARRAY** tail, std::size_t chunk, const std::function<bool()>& ringing,
                       const std::function<void(float*, std::size_t)>& step);
    static constexpr float kTailFloor = 3.1622776e-5f;  // −90 dB
    // Effect-specific data in the saved state: LoadExtra checks first (apply false) and
    // applies only after the whole state was found good.
    virtual void SaveExtra(std::vector<BYTE>& bytes) const { (void)bytes; }
    virtual bool LoadExtra(std::span<const BYTE> bytes, bool apply) { (void)bytes, (void)apply; return true; }
    virtual std::size_t MaxExtraBytes() const { return 1u << 20; }

    // Rounds and clamps a value into its entry's range (NaN → the default).
    static float Clamp(const ParamInfo& info, float value);

private:
    std::vector<std::byte> StateBytes();

    const char* name_;
    std::span<const ParamInfo> table_;
    std::span<const Preset> presets_;
    bool usesRange_;
    std::unique_ptr<std::atomic<float>[]> values_;
    std::mutex mutex_;  // Process, Drain, Reset, Init
    LONG rate_ = 0;
    int channels_ = 0;
    LONGLONG rangeStart_ = 0, rangeEnd_ = 0;
    LONGLONG position_ = 0;
};

// A new VT_R4 vector of `count` floats copied from `data`; null when out of memory.
SAFEARRAY* NewFloatBlock(const float* data, std::size_t count);
// The class factory's creator for an effect class.
template <class T>
HRESULT CreateEffect(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    CComPtr<IAudioTransform> effect(new (std::nothrow) T());
    if (!effect) return E_OUTOFMEMORY;
    return effect->QueryInterface(iid, out);
}

}  // namespace sonorith::effects
