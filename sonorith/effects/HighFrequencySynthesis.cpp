// A harmonic exciter: the band above the cut-off goes through a soft nonlinearity that
// makes new overtones, which are high-passed again (taking off the offset and what fell
// below the cut-off) and added to the signal.
#include <cmath>
#include <array>

#include "common/engine/Effects.h"
#include "sonorith/ClassTable.h"
#include "sonorith/effects/EffectBase.h"

namespace sonorith::effects {
namespace {

enum { kCutOff, kAmount };
const ParamInfo kExciterParams[] = {
    {"Grenzfrequenz", "Hz", 1000.0f, 16000.0f, 5000.0f, ParamScale::Log, 1.0f},
    {"Anteil", "%", 0.0f, 100.0f, 30.0f, ParamScale::Linear, 1.0f},
};
constexpr double kDrive = 4;

// Second-order Butterworth high-pass in transposed direct form II; two make a fourth order.
struct HighPass {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    HighPass() = default;
    HighPass(double frequency, double rate) {
        const double w = 2 * M_PI * frequency / rate, c = std::cos(w), alpha = std::sin(w) / (2 * M_SQRT1_2);
        const double a0 = 1 + alpha;
        b0 = b2 = (1 + c) / 2 / a0;
        b1 = -(1 + c) / a0;
        a1 = -2 * c / a0;
        a2 = (1 - alpha) / a0;
    }
};
struct Stage {
    double z1 = 0, z2 = 0;
    double Step(const HighPass& q, double x) {
        const double y = q.b0 * x + z1;
        z1 = q.b1 * x - q.a1 * y + z2;
        z2 = q.b2 * x - q.a2 * y;
        return y;
    }
};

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
        const HighPass q(std::min(0.45 * Rate(), static_cast<double>(Param(kCutOff))), Rate());
        amount_.Begin(Param(kAmount) / 100.0f, frames);
        for (std::size_t f = 0; f < frames; ++f) {
            const float amount = amount_.At(f);
            for (std::size_t c = 0; c < ch; ++c) {
                auto& in = before_[c];
                auto& out = after_[c];
                const double high = in[1].Step(q, in[0].Step(q, data[f * ch + c]));
                // Odd overtones from the saturation, even ones from its rectified part.
                const double shaped = std::tanh(kDrive * high);
                const double made = (shaped + 0.5 * std::fabs(shaped)) / kDrive;
                const double added = out[1].Step(q, out[0].Step(q, made));
                data[f * ch + c] += amount * static_cast<float>(added);
            }
        }
    }

    std::array<std::array<Stage, 2>, kMaxChannels> before_{}, after_{};
    Ramp amount_;
};

}  // namespace
}  // namespace sonorith::effects

SONORITH_CLASS(HighFrequencySynthesis, CLSID_HighFrequencySynthesis, "Sonorith.HighFrequencySynthesis",
               "High frequency synthesis effect",
               &sonorith::effects::CreateEffect<sonorith::effects::HighFrequencySynthesis>);
