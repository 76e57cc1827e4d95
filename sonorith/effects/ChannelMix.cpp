// Each output channel is a weighted sum of the input channels (same count in and out).
#include <array>
#include <string>

#include "common/engine/Effects.h"
#include "sonorith/ClassTable.h"
#include "sonorith/effects/EffectBase.h"

namespace sonorith::effects {
namespace {

// Every weight sits at index output × kN + input, for kN channels, even when fewer channels run,
// so parameter indices and preset indices stay the same for any channel count.
constexpr int kN = EffectBase::kMaxChannels;

// "Ausgang 1 aus Eingang 2" …, identity by default.
const std::vector<ParamInfo>& MixParams() {
    static const std::vector<ParamInfo> table = [] {
        // Static so the c_str() pointers stored in each ParamInfo stay valid after the lambda
        // returns.
        static std::array<std::string, kN * kN> names;
        std::vector<ParamInfo> t;
        for (int o = 0; o < kN; ++o)
            for (int i = 0; i < kN; ++i) {
                names[o * kN + i] = "Ausgang " + std::to_string(o + 1) + " aus Eingang " + std::to_string(i + 1);
                // Diagonal weights default to 100 % and all others to 0 %, which passes each
                // channel through unchanged. A weight can go to ±200 %, so an input can be
                // inverted or doubled.
                t.push_back({names[o * kN + i].c_str(), "%", -200.0f, 200.0f, o == i ? 100.0f : 0.0f,
                             ParamScale::Linear, 1.0f});
            }
        return t;
    }();
    return table;
}

// For stereo; further channels keep the identity.
const Preset kMixPresets[] = {
    {"Mono-Summe", {{0 * kN + 0, 50.0f}, {0 * kN + 1, 50.0f}, {1 * kN + 0, 50.0f}, {1 * kN + 1, 50.0f}}},
    {"Links/Rechts tauschen", {{0 * kN + 0, 0.0f}, {0 * kN + 1, 100.0f}, {1 * kN + 0, 100.0f}, {1 * kN + 1, 0.0f}}},
};

class ChannelMix final : public EffectBase {
public:
    ChannelMix() : EffectBase("Kanalmischer", MixParams()) { SetPresets(kMixPresets); }

private:
    float Weight(int o, int i) const { return Param(o * kN + i) / 100.0f; }
    // Jumps every weight, including those of unused channels, straight to its parameter with no
    // glide.
    void Clear() override {
        for (int o = 0; o < kN; ++o)
            for (int i = 0; i < kN; ++i) weights_[o * kN + i].Jump(Weight(o, i));
    }
    void Run(float* data, std::size_t frames) override {
        const int ch = Channels();
        for (int o = 0; o < ch; ++o)
            for (int i = 0; i < ch; ++i) weights_[o * kN + i].Begin(Weight(o, i), frames);
        float in[kN];
        for (std::size_t f = 0; f < frames; ++f) {
            float* frame = data + f * static_cast<std::size_t>(ch);
            // The inputs are copied first because the outputs are written back into the same
            // frame, and later outputs must still read the unmixed samples.
            for (int c = 0; c < ch; ++c) in[c] = frame[c];
            for (int o = 0; o < ch; ++o) {
                float sum = 0;
                for (int i = 0; i < ch; ++i) sum += weights_[o * kN + i].At(f) * in[i];
                frame[o] = sum;
            }
        }
    }

    std::array<Ramp, kN * kN> weights_;
};

}  // namespace
}  // namespace sonorith::effects

SONORITH_CLASS(ChannelMix, CLSID_ChannelMix, "Sonorith.ChannelMix", "Channel mixer effect",
               &sonorith::effects::CreateEffect<sonorith::effects::ChannelMix>);
