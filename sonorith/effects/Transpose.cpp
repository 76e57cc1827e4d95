// Pitch shifting at the same length.
#include <cmath>

#include "common/engine/Effects.h"
#include "sonorith/ClassTable.h"
#include "sonorith/effects/StretchEffect.h"

namespace sonorith::effects {
namespace {

// Indices into kTransposeParams; Param reads each parameter by these positions, so they must
// follow the table's row order.
enum { kSemitones, kCents, kFormants };
const ParamInfo kTransposeParams[] = {
    {"Halbtöne", "", -24.0f, 24.0f, 0.0f, ParamScale::Linear, 1.0f, ParamKind::Integer},
    {"Cent", "", -100.0f, 100.0f, 0.0f, ParamScale::Linear, 1.0f, ParamKind::Integer},
    // Read at Reset.
    {"Formanten erhalten", "", 0.0f, 1.0f, 0.0f, ParamScale::Linear, 1.0f, ParamKind::Toggle},
};

class Transpose final : public StretchEffect {
public:
    Transpose() : StretchEffect("Transponieren", kTransposeParams) {}

private:
    // A ratio of 1 keeps the length, so only PitchScale changes the sound.
    double TimeRatio() const override { return 1.0; }
    // Semitones plus cents become the ratio 2^(st/12): 7 semitones give about 1.498, −12 give 0.5.
    double PitchScale() const override { return std::exp2((Param(kSemitones) + Param(kCents) / 100.0) / 12.0); }
    // The toggle counts as on from 0.5 upwards.
    bool Formants() const override { return Param(kFormants) >= 0.5f; }
};

}  // namespace
}  // namespace sonorith::effects

SONORITH_CLASS(Transpose, CLSID_Transpose, "Sonorith.Transpose", "Transpose effect",
               &sonorith::effects::CreateEffect<sonorith::effects::Transpose>);
