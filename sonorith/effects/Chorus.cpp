// A chorus: several voices read one delay line at LFO phases spread over the cycle.
#include "common/engine/Effects.h"
#include "sonorith/ClassTable.h"
#include "sonorith/effects/ModulatedDelay.h"

namespace sonorith::effects {
namespace {

// The voice count must be a whole number from 1 to 6. Feedback stops at 90 %.
const ParamInfo kChorusParams[] = {
    {"Geschwindigkeit", "Hz", 0.01f, 10.0f, 0.8f, ParamScale::Log},
    {"Tiefe", "ms", 0.0f, 20.0f, 3.0f, ParamScale::Linear, 0.01f},
    {"Verzögerung", "ms", 0.0f, 50.0f, 20.0f, ParamScale::Linear, 0.01f},
    {"Rückkopplung", "%", 0.0f, 90.0f, 0.0f, ParamScale::Linear, 1.0f},
    {"Original", "%", 0.0f, 100.0f, 100.0f, ParamScale::Linear, 1.0f},
    {"Effekt", "%", 0.0f, 100.0f, 70.0f, ParamScale::Linear, 1.0f},
    {"Stimmen", "", 1.0f, 6.0f, 3.0f, ParamScale::Linear, 1.0f, ParamKind::Integer},
};

class Chorus final : public ModulatedDelay {
public:
    // All the sound work is done in ModulatedDelay. Chorus gives it only its name, this table and
    // two more constructor arguments.
    Chorus() : ModulatedDelay("Chorus", kChorusParams, 75.0f, true) {}
};

}  // namespace
}  // namespace sonorith::effects

// Registers the effect under its class ID, with a factory that builds a Chorus.
SONORITH_CLASS(Chorus, CLSID_Chorus, "Sonorith.Chorus", "Chorus effect",
               &sonorith::effects::CreateEffect<sonorith::effects::Chorus>);
