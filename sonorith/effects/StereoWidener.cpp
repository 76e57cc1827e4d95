// Mid/side width for stereo; mono and more than two channels pass through.
#include "common/engine/Effects.h"
#include "sonorith/ClassTable.h"
#include "sonorith/effects/EffectBase.h"

namespace sonorith::effects {
namespace {

const ParamInfo kWidenerParams[] = {
    {"Breite", "%", 0.0f, 200.0f, 100.0f, ParamScale::Linear, 1.0f},
};

class StereoWidener final : public EffectBase {
public:
    StereoWidener() : EffectBase("Stereoverbreiter", kWidenerParams) {}

private:
    // The 0–200 % parameter maps to a factor from 0 to 2.
    float Width() const { return Param(0) / 100.0f; }
    void Clear() override { width_.Jump(Width()); }
    void Run(float* data, std::size_t frames) override {
        width_.Begin(Width(), frames);
        // The ramp is advanced before this check, so a non-stereo stream still moves it along with
        // the parameter.
        if (Channels() != 2) return;
        if (width_.Steady() && width_.At(0) == 1.0f) return;  // untouched, so bit-exact
        for (std::size_t f = 0; f < frames; ++f) {
            float& l = data[2 * f];
            float& r = data[2 * f + 1];
            const float mid = 0.5f * (l + r);
            // Only the side signal is scaled, and a factor of 1 gives back l and r. With l = 1, r
            // = 0 and width 2, mid is 0.5 and side is 1, giving l = 1.5 and r = −0.5. Width 0
            // makes both channels equal to mid.
            const float side = 0.5f * (l - r) * width_.At(f);
            l = mid + side;
            r = mid - side;
        }
    }

    Ramp width_;
};

}  // namespace
}  // namespace sonorith::effects

SONORITH_CLASS(StereoWidener, CLSID_StereoWidener, "Sonorith.StereoWidener", "Stereo widener effect",
               &sonorith::effects::CreateEffect<sonorith::effects::StereoWidener>);
