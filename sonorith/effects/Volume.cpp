// One gain for every sample, ramped when it changes.
#include <cmath>

#include "common/engine/Effects.h"
#include "sonorith/ClassTable.h"
#include "sonorith/effects/EffectBase.h"

namespace sonorith::effects {
namespace {

const ParamInfo kVolumeParams[] = {
    {"Verstärkung", "dB", -96.0f, 24.0f, 0.0f, ParamScale::Decibel, 0.1f},
};

class Volume final : public EffectBase {
public:
    Volume() : EffectBase("Lautstärke", kVolumeParams) {}

private:
    float Gain() const { return std::pow(10.0f, Param(0) / 20.0f); }
    void Clear() override { gain_.Jump(Gain()); }
    void Run(float* data, std::size_t frames) override {
        const std::size_t ch = static_cast<std::size_t>(Channels());
        gain_.Begin(Gain(), frames);
        if (gain_.Steady()) {
            // One flat loop the compiler vectorises: the usual case, no change in this block.
            const float g = gain_.At(0);
            for (std::size_t i = 0; i < frames * ch; ++i) data[i] *= g;
            return;
        }
        for (std::size_t f = 0; f < frames; ++f) {
            const float g = gain_.At(f);
            for (std::size_t c = 0; c < ch; ++c) data[f * ch + c] *= g;
        }
    }

    Ramp gain_;
};

}  // namespace
}  // namespace sonorith::effects

SONORITH_CLASS(Volume, CLSID_Volume, "Sonorith.Volume", "Volume effect",
               &sonorith::effects::CreateEffect<sonorith::effects::Volume>);
