// Up to three pitch-shifted voices mixed with the dry signal. Each voice has its own
// stretcher; the dry signal waits in a queue until every voice has given the same
// frames, so the voices line up with it, and the length stays the same.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "common/engine/Effects.h"
#include "sonorith/ClassTable.h"
#include "sonorith/effects/EffectBase.h"
#include "sonorith/effects/Stretcher.h"

namespace sonorith::effects {
namespace {
namespace harmonizer {

constexpr int kVoices = 3;
enum { kDry, kFirstVoice };
enum { kOn, kInterval, kLevel, kPan, kPerVoice };

const ParamInfo kHarmonizerParams[] = {
    {"Direktsignal", "dB", -96.0f, 0.0f, 0.0f, ParamScale::Decibel},
    {"Stimme 1", "", 0.0f, 1.0f, 1.0f, ParamScale::Linear, 1.0f, ParamKind::Toggle},
    {"Intervall 1", "Halbtöne", -24.0f, 24.0f, 4.0f, ParamScale::Linear, 1.0f, ParamKind::Integer},
    {"Pegel 1", "dB", -96.0f, 0.0f, -6.0f, ParamScale::Decibel},
    {"Panorama 1", "%", -100.0f, 100.0f, 0.0f, ParamScale::Linear, 1.0f},
    {"Stimme 2", "", 0.0f, 1.0f, 0.0f, ParamScale::Linear, 1.0f, ParamKind::Toggle},
    {"Intervall 2", "Halbtöne", -24.0f, 24.0f, 7.0f, ParamScale::Linear, 1.0f, ParamKind::Integer},
    {"Pegel 2", "dB", -96.0f, 0.0f, -6.0f, ParamScale::Decibel},
    {"Panorama 2", "%", -100.0f, 100.0f, 0.0f, ParamScale::Linear, 1.0f},
    {"Stimme 3", "", 0.0f, 1.0f, 0.0f, ParamScale::Linear, 1.0f, ParamKind::Toggle},
    {"Intervall 3", "Halbtöne", -24.0f, 24.0f, 12.0f, ParamScale::Linear, 1.0f, ParamKind::Integer},
    {"Pegel 3", "dB", -96.0f, 0.0f, -6.0f, ParamScale::Decibel},
    {"Panorama 3", "%", -100.0f, 100.0f, 0.0f, ParamScale::Linear, 1.0f},
};

int VoiceParam(int voice, int which) { return kFirstVoice + voice * kPerVoice + which; }

class Harmonizer final : public EffectBase {
public:
    Harmonizer() : EffectBase("Harmonisierer", kHarmonizerParams) {}

private:
    double Pitch(int v) const { return std::exp2(Param(VoiceParam(v, kInterval)) / 12.0); }
    static float Gain(float db) { return db <= -96.0f ? 0.0f : std::pow(10.0f, db / 20.0f); }

    void Clear() override {
        // Every voice runs all the time, so switching one on mid-stream finds it in step.
        for (int v = 0; v < kVoices; ++v) stretchers_[v].Start(Rate(), Channels(), 1.0, Pitch(v), false);
        dry_.clear();
        dryGain_.Jump(Gain(Param(kDry)));
        for (int v = 0; v < kVoices; ++v) voiceGain_[v].Jump(VoiceGain(v));
    }

    float VoiceGain(int v) const {
        return Param(VoiceParam(v, kOn)) >= 0.5f ? Gain(Param(VoiceParam(v, kLevel))) : 0.0f;
    }

    // Gives out the frames that the dry queue and every voice have.
    HRESULT Mix(std::size_t frames, SAFEARRAY** out) {
        const std::size_t ch = static_cast<std::size_t>(Channels());
        std::vector<float> block(dry_.begin(), dry_.begin() + static_cast<std::ptrdiff_t>(frames * ch));
        dryGain_.Begin(Gain(Param(kDry)), frames);
        for (std::size_t f = 0; f < frames; ++f)
            for (std::size_t c = 0; c < ch; ++c) block[f * ch + c] *= dryGain_.At(f);
        for (int v = 0; v < kVoices; ++v) {
            voiceGain_[v].Begin(VoiceGain(v), frames);
            // Balance for stereo: the far side fades out, the near one stays at the level.
            const float pan = Param(VoiceParam(v, kPan)) / 100.0f;
            const float side[2] = {ch == 2 ? std::min(1.0f, 1.0f - pan) : 1.0f, ch == 2 ? std::min(1.0f, 1.0f + pan) : 1.0f};
            const float* wet = stretchers_[v].Output();
            if (!voiceGain_[v].Steady() || voiceGain_[v].At(0) != 0.0f)
                for (std::size_t f = 0; f < frames; ++f)
                    for (std::size_t c = 0; c < ch; ++c)
                        block[f * ch + c] += wet[f * ch + c] * voiceGain_[v].At(f) * (c < 2 ? side[c] : 1.0f);
            stretchers_[v].Take(frames);
        }
        dry_.erase(dry_.begin(), dry_.begin() + static_cast<std::ptrdiff_t>(frames * ch));
        *out = NewFloatBlock(block.data(), block.size());
        return *out ? S_OK : E_OUTOFMEMORY;
    }

    std::size_t Ready() const {
        std::size_t n = dry_.size() / static_cast<std::size_t>(Channels());
        for (const auto& s : stretchers_) n = std::min(n, s.Queued());
        return n;
    }

    HRESULT ProcessFrames(float* data, std::size_t frames, SAFEARRAY** out) override {
        dry_.insert(dry_.end(), data, data + frames * static_cast<std::size_t>(Channels()));
        for (int v = 0; v < kVoices; ++v) {
            stretchers_[v].SetPitch(Pitch(v));
            stretchers_[v].Push(data, frames);
        }
        return Mix(Ready(), out);
    }

    HRESULT Tail(SAFEARRAY** tail) override {
        const std::size_t left = dry_.size() / static_cast<std::size_t>(Channels());
        HRESULT hr = S_OK;
        if (left) {
            for (auto& s : stretchers_) s.FillTo(left);
            hr = Mix(left, tail);
        }
        Clear();
        return hr;
    }

    std::array<Stretcher, kVoices> stretchers_;
    std::vector<float> dry_;  // input not yet given out, interleaved
    Ramp dryGain_;
    std::array<Ramp, kVoices> voiceGain_;
};

}  // namespace harmonizer
using harmonizer::Harmonizer;
}  // namespace
}  // namespace sonorith::effects

SONORITH_CLASS(Harmonizer, CLSID_Harmonizer, "Sonorith.Harmonizer", "Harmonizer effect",
               &sonorith::effects::CreateEffect<sonorith::effects::Harmonizer>);
