// Fades over the section given by SetRange, counted from Reset.
#include <algorithm>

#include "common/engine/Effects.h"
#include "sonorith/ClassTable.h"
#include "sonorith/effects/EffectBase.h"
#include "sonorith/effects/Fades.h"

namespace sonorith::effects {
namespace {
namespace fades {

// Indices into kFadeParams, in table order.
enum { kMode, kShape, kLength };
const ParamInfo kFadeParams[] = {
    {"Art", "", 0.0f, 2.0f, 0.0f, ParamScale::Linear, 1.0f, ParamKind::Choice,
     {"Einblenden", "Ausblenden", "Ein- und Ausblenden"}},
    {"Kurve", "", 0.0f, 2.0f, 0.0f, ParamScale::Linear, 1.0f, ParamKind::Choice,
     {"Linear", "Gleiche Leistung", "Logarithmisch"}},
    {"Länge", "%", 1.0f, 100.0f, 100.0f, ParamScale::Linear, 0.1f},
};

class Fades final : public EffectBase {
public:
    Fades() : EffectBase("Faden", kFadeParams, true) {}

private:
    void Run(float* data, std::size_t frames) override {
        const LONGLONG section = RangeFrames();
        // With no range, or an empty one, the block passes unchanged.
        if (section <= 0) return;
        const auto mode = static_cast<FadeMode>(Param(kMode));
        const auto shape = static_cast<FadeShape>(Param(kShape));
        const double share = Param(kLength) / 100.0;
        // Each fade of in-and-out takes at most half of the section.
        const double length = std::max(1.0, std::floor(share * static_cast<double>(section) /
                                                        (mode == FadeMode::InAndOut ? 2.0 : 1.0)));
        const double span = std::max(1.0, length - 1);  // the fade's last frame reaches full progress
        const std::size_t ch = static_cast<std::size_t>(Channels());
        for (std::size_t f = 0; f < frames; ++f) {
            // n counts from Reset across blocks, so the fade keeps its place when the section
            // arrives in pieces; past the fade-in, min holds progress at 1.
            const double n = static_cast<double>(Position() + static_cast<LONGLONG>(f));
            double g = 1.0;
            if (mode != FadeMode::Out) g *= FadeGain(shape, std::min(1.0, n / span));
            if (mode != FadeMode::In) {
                // Frames after the section's last one clamp to progress 0, the fade-out's end
                // gain. In-and-out multiplies both gains, so at full length the two fades meet in
                // the middle.
                const double fromEnd = static_cast<double>(section - 1) - n;  // 0 on the last frame
                g *= FadeGain(shape, std::clamp(fromEnd / span, 0.0, 1.0));
            }
            // Every channel of a frame gets the same gain.
            for (std::size_t c = 0; c < ch; ++c) data[f * ch + c] = static_cast<float>(data[f * ch + c] * g);
        }
    }
};

}  // namespace fades
using fades::Fades;
}  // namespace
}  // namespace sonorith::effects

SONORITH_CLASS(Fades, CLSID_Fades, "Sonorith.Fades", "Fade effect",
               &sonorith::effects::CreateEffect<sonorith::effects::Fades>);
