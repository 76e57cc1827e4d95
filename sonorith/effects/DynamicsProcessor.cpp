// A feed-forward dynamics processor: the level is detected per frame, a static curve in dB
// (compressor with a soft knee, downward expander, gate) gives the wanted gain, and the
// gain moves towards it with the attack and release times.
#include <algorithm>
#include <array>
#include <cmath>

#include "common/engine/Effects.h"
#include "sonorith/ClassTable.h"
#include "sonorith/effects/DynamicsCurve.h"
#include "sonorith/effects/EffectBase.h"

namespace sonorith::effects {
namespace {
namespace dynamics_processor {

// Indices into kDynamicsParams, in row order; Param and the presets address values by these
// positions.
enum { kThreshold, kRatio, kKnee, kAttack, kRelease, kMakeUp, kExpanderThreshold, kExpanderRatio, kGate, kDetection, kLinked };
const ParamInfo kDynamicsParams[] = {
    {"Schwelle", "dB", -60.0f, 0.0f, -20.0f, ParamScale::Decibel},
    {"Verhältnis", ":1", 1.0f, 20.0f, 4.0f, ParamScale::Log},
    {"Knie", "dB", 0.0f, 24.0f, 6.0f, ParamScale::Linear},
    {"Ansprechzeit", "ms", 0.1f, 500.0f, 10.0f, ParamScale::Log},
    {"Freigabe", "ms", 1.0f, 5000.0f, 100.0f, ParamScale::Log, 1.0f},
    {"Aufholverstärkung", "dB", 0.0f, 40.0f, 0.0f, ParamScale::Decibel},
    {"Expander-Schwelle", "dB", -96.0f, 0.0f, -60.0f, ParamScale::Decibel},
    {"Expander-Verhältnis", "1:", 1.0f, 10.0f, 1.0f, ParamScale::Log},
    {"Gate-Schwelle", "dB", -120.0f, 0.0f, -120.0f, ParamScale::Decibel},
    {"Erkennung", "", 0.0f, 1.0f, 0.0f, ParamScale::Linear, 1.0f, ParamKind::Choice, {"Spitze", "RMS"}},
    {"Kanäle gekoppelt", "", 0.0f, 1.0f, 1.0f, ParamScale::Linear, 1.0f, ParamKind::Toggle},
};

// Selecting a preset returns the values it leaves out to their defaults. With ratio 1 the
// compressor passes every level unchanged, so in the noise-gate preset only the gate at −50 dB
// acts.
const Preset kDynamicsPresets[] = {
    {"Sanfte Kompression", {{kThreshold, -18.0f}, {kRatio, 2.0f}, {kKnee, 10.0f}, {kAttack, 20.0f}, {kRelease, 200.0f}, {kMakeUp, 3.0f}}},
    {"Sprache", {{kThreshold, -24.0f}, {kRatio, 4.0f}, {kAttack, 5.0f}, {kRelease, 120.0f}, {kMakeUp, 8.0f},
                 {kExpanderThreshold, -55.0f}, {kExpanderRatio, 2.0f}, {kDetection, 1.0f}}},
    {"Starke Kompression", {{kThreshold, -30.0f}, {kRatio, 8.0f}, {kKnee, 3.0f}, {kAttack, 2.0f}, {kRelease, 80.0f}, {kMakeUp, 12.0f}}},
    {"Rauschsperre", {{kThreshold, 0.0f}, {kRatio, 1.0f}, {kGate, -50.0f}}},
};

constexpr double kRmsSeconds = 0.02;
// Stands for a detector reading of exactly zero, so log10 never sees 0.
constexpr double kSilenceDb = -200;

class DynamicsProcessor final : public EffectBase {
public:
    DynamicsProcessor() : EffectBase("Dynamischer Prozessor", kDynamicsParams) { SetPresets(kDynamicsPresets); }

private:
    // A zero detector reads as silence and 0 dB is unity gain, so playback after Init or Reset
    // starts unattenuated.
    void Clear() override {
        detector_.fill(0.0);
        gainDb_.fill(0.0);
    }

    // A one-pole coefficient: the gap to the target shrinks to 1/e after `seconds`. At 48000 Hz,
    // 10 ms gives exp(−1/480) ≈ 0.9979 per frame.
    double Coefficient(double seconds) const { return std::exp(-1.0 / (seconds * Rate())); }

    void Run(float* data, std::size_t frames) override {
        const std::size_t ch = static_cast<std::size_t>(Channels());
        DynamicsCurve curve;
        curve.threshold = Param(kThreshold);
        curve.ratio = Param(kRatio);
        curve.knee = Param(kKnee);
        curve.expanderThreshold = Param(kExpanderThreshold);
        curve.expanderRatio = Param(kExpanderRatio);
        curve.gate = Param(kGate);
        const double makeUp = Param(kMakeUp);
        const double attack = Coefficient(Param(kAttack) / 1000.0);
        const double release = Coefficient(Param(kRelease) / 1000.0);
        const double rms = Coefficient(kRmsSeconds);
        // Clamp stores choice and toggle values as exactly 0 or 1.
        const bool useRms = Param(kDetection) >= 0.5f;
        const bool linked = Param(kLinked) >= 0.5f;
        // When linked, slot 0 serves every channel; otherwise slot d serves channel d. Init keeps
        // the channel count within the arrays' kMaxChannels.
        const std::size_t detectors = linked ? 1 : ch;

        for (std::size_t f = 0; f < frames; ++f) {
            float* frame = data + f * ch;
            for (std::size_t d = 0; d < detectors; ++d) {
                // Linked: the loudest channel (peak) or the mean power (RMS) drives one gain.
                double input = 0;
                for (std::size_t c = linked ? 0 : d; c < (linked ? ch : d + 1); ++c) {
                    const double x = frame[c];
                    input = useRms ? input + x * x : std::max(input, std::fabs(x));
                }
                double& level = detector_[d];
                double levelDb;
                if (useRms) {
                    // RMS tracks power: linked, the sum of squares is divided by the channel count
                    // to give the mean, then smoothed over kRmsSeconds. Power is why 10·log10
                    // follows.
                    level = input / static_cast<double>(linked ? ch : 1) + (level - input / static_cast<double>(linked ? ch : 1)) * rms;
                    levelDb = level > 0 ? 10 * std::log10(level) : kSilenceDb;
                } else {
                    // Peak jumps at once to a louder sample and otherwise decays by the release
                    // coefficient each frame. It is an amplitude, hence 20·log10.
                    level = std::max(input, level * release);
                    levelDb = level > 0 ? 20 * std::log10(level) : kSilenceDb;
                }
                // The gain change in dB the curve asks for. At level −10 with threshold −20, ratio
                // 4 and knee 6, over = 10 exceeds half the knee, so the output is −17.5 and want
                // is −7.5 dB.
                const double want = curve.Output(levelDb) - levelDb;
                double& gain = gainDb_[d];
                // Moving to more reduction uses the attack coefficient; recovering uses release.
                gain = want + (gain - want) * (want < gain ? attack : release);
                // Make-up is added after smoothing, so a change to it applies from the next block
                // without attack or release.
                const auto g = static_cast<float>(std::pow(10.0, (gain + makeUp) / 20.0));
                for (std::size_t c = linked ? 0 : d; c < (linked ? ch : d + 1); ++c) frame[c] *= g;
            }
        }
    }

    // Kept across blocks: the detector level (power for RMS, amplitude for peak) and the smoothed
    // gain in dB.
    std::array<double, kMaxChannels> detector_{}, gainDb_{};
};

}  // namespace dynamics_processor
using dynamics_processor::DynamicsProcessor;
}  // namespace
}  // namespace sonorith::effects

SONORITH_CLASS(DynamicsProcessor, CLSID_DynamicsProcessor, "Sonorith.DynamicsProcessor", "Dynamics processor effect",
               &sonorith::effects::CreateEffect<sonorith::effects::DynamicsProcessor>);
