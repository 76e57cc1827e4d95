// A flanger: one short modulated delay line with feedback (negative feedback hollows the sound).
#include "common/engine/Effects.h"
#include "sonorith/ClassTable.h"
#include "sonorith/effects/ModulatedDelay.h"

namespace sonorith::effects {
namespace {

// The order must match ModulatedParam from kModRate to kModWet. There is no voices entry, since
// this effect passes false and reads one voice.
const ParamInfo kFlangerParams[] = {
    {"Geschwindigkeit", "Hz", 0.01f, 10.0f, 0.25f, ParamScale::Log},
    {"Tiefe", "ms", 0.0f, 10.0f, 2.0f, ParamScale::Linear, 0.01f},
    {"Verzögerung", "ms", 0.0f, 20.0f, 1.0f, ParamScale::Linear, 0.01f},
    {"Rückkopplung", "%", -95.0f, 95.0f, 50.0f, ParamScale::Linear, 1.0f},
    {"Original", "%", 0.0f, 100.0f, 70.0f, ParamScale::Linear, 1.0f},
    {"Effekt", "%", 0.0f, 100.0f, 70.0f, ParamScale::Linear, 1.0f},
};

class Flanger final : public ModulatedDelay {
public:
    // A 30 ms line: the largest delay plus the largest depth in the table, 20 + 10 ms, is the
    // farthest read position.
    Flanger() : ModulatedDelay("Flanger", kFlangerParams, 30.0f, false) {}
};

}  // namespace
}  // namespace sonorith::effects

SONORITH_CLASS(Flanger, CLSID_Flanger, "Sonorith.Flanger", "Flanger effect",
               &sonorith::effects::CreateEffect<sonorith::effects::Flanger>);
