// A change of tempo, by default at the same pitch.
#include "common/engine/Effects.h"
#include "sonorith/ClassTable.h"
#include "sonorith/effects/StretchEffect.h"

namespace sonorith::effects {
namespace {

enum { kTempo, kKeepPitch };
const ParamInfo kTimeStretchParams[] = {
    // Read at Reset: it sets the length of the output.
    {"Tempo", "%", 25.0f, 400.0f, 100.0f, ParamScale::Log, 1.0f},
    {"Tonhöhe beibehalten", "", 0.0f, 1.0f, 1.0f, ParamScale::Linear, 1.0f, ParamKind::Toggle},
};

class TimeStretch final : public StretchEffect {
public:
    TimeStretch() : StretchEffect("Zeitdehnung", kTimeStretchParams) {}

private:
    double TimeRatio() const override { return 100.0 / Param(kTempo); }
    // Without keeping it, the pitch follows the tempo as on a tape played faster.
    double PitchScale() const override { return Param(kKeepPitch) >= 0.5f ? 1.0 : Param(kTempo) / 100.0; }
};

}  // namespace
}  // namespace sonorith::effects

SONORITH_CLASS(TimeStretch, CLSID_TimeStretch, "Sonorith.TimeStretch", "Time stretch effect",
               &sonorith::effects::CreateEffect<sonorith::effects::TimeStretch>);
