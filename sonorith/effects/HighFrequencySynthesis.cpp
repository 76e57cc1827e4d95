// A harmonic exciter: the band above the cut-off goes through a soft nonlinearity that
// makes new overtones, which are high-passed again (taking off the offset and what fell
// below the cut-off) and added to the signal.
#include <algorithm>
#include <array>
#include <cmath>

#include "common/engine/Effects.h"
#include "sonorith/ClassTable.h"
#include "sonorith/effects/Butterworth.h"
#include "sonorith/effects/EffectBase.h"

namespace sonorith::effects {
namespace {
namespace high_frequency_synthesis {

enum { kCutOff, kAmount };
const ParamInfo kExciterParams[] = {
    {"Grenzfrequenz", "Hz", 1000.0f, 16000.0f, 5000.0f, ParamScale::Log, 1.0f},
    {"Anteil", "%", 0.0f, 100.0f, 30.0f, ParamScale::Linear, 1.0f},
};
constexpr double kDrive = 4;

class HighFrequencySynthesis final : public EffectBase {
public:
    HighFrequencySynthesis() : EffectBase("Hochfrequenzanteile synthetisieren", kExciterParams) {}

private:
    void Clear() override {
        before_ = {};
        after_ = {};
        amount_.Jump(Param(kAmount) / 100.0f);
    }

    void Run(float* data, std::size_t frames) override {
        const std::size_t ch = static_cast<std::size_t>(Channels());
        const Biquad q = Biquad::Butterworth(std::min(0.45 * Rate(), static_cast<double>(Param(kCutOff))), Rate(), true);
        amount_.Begin(Param(kAmount) / 100.0f, frames);
        for (std::size_t f = 0; f < frames; ++f) {
            const float amount = amount_.At(f);
            for (std::size_t c = 0; c < ch; ++c) {
                const double high = before_[c].Step(q, data[f * ch + c]);
                // Odd overtones from the saturation, even ones from its rectified part.
                const double shaped = std::tanh(kDrive * high);
                const double made = (shaped + 0.5 * std::fabs(shaped)) / kDrive;
                const double added = after_[c].Step(q, made);
                data[f * ch + c] += amount * static_cast<float>(added);
            }
        }
    }

    std::array<LinkwitzRiley, kMaxChannels> before_{}, after_{};
    Ramp amount_;
};

}  // namespace high_frequency_synthesis
using high_frequency_synthesis::HighFrequencySynthesis;
}  // namespace
}  // namespace sonorith::effects

SONORITH_CLASS(HighFrequencySynthesis, CLSID_HighFrequencySynthesis, "Sonorith.HighFrequencySynthesis",
               "High frequency synthesis effect",
               &sonorith::effects::CreateEffect<sonorith::effects::HighFrequencySynthesis>);
