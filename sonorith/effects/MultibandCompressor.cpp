// A three-band compressor: Linkwitz-Riley crossovers of fourth order split the signal,
// each band goes through its own feed-forward compressor, and the bands are added again.
// The low band also passes the upper crossover's all-pass, so that the three bands add up
// to an all-pass: with every ratio at 1 the level is the same at every frequency.
#include <algorithm>
#include <array>
#include <cmath>

#include "common/engine/Effects.h"
#include "sonorith/ClassTable.h"
#include "sonorith/effects/Butterworth.h"
#include "sonorith/effects/DynamicsCurve.h"
#include "sonorith/effects/EffectBase.h"

namespace sonorith::effects {
namespace {
namespace multiband_compressor {

constexpr int kBands = 3;
enum { kLowCross, kHighCross, kKnee, kFirstBand };
enum { kThreshold, kRatio, kAttack, kRelease, kMakeUp, kPerBand };

#define SONORITH_BAND_PARAMS(band)                                                     \
    {"Schwelle " band, "dB", -60.0f, 0.0f, -20.0f, ParamScale::Decibel},               \
    {"Verhältnis " band, ":1", 1.0f, 20.0f, 3.0f, ParamScale::Log},                  \
    {"Ansprechzeit " band, "ms", 0.1f, 500.0f, 10.0f, ParamScale::Log},                \
    {"Freigabe " band, "ms", 1.0f, 5000.0f, 150.0f, ParamScale::Log, 1.0f},            \
    {"Aufholverstärkung " band, "dB", 0.0f, 40.0f, 0.0f, ParamScale::Decibel}

const ParamInfo kMultibandParams[] = {
    {"Übergang tief/mittel", "Hz", 40.0f, 1000.0f, 200.0f, ParamScale::Log, 1.0f},
    {"Übergang mittel/hoch", "Hz", 1000.0f, 16000.0f, 3000.0f, ParamScale::Log, 1.0f},
    {"Knie", "dB", 0.0f, 24.0f, 6.0f, ParamScale::Linear},
    SONORITH_BAND_PARAMS("tief"),
    SONORITH_BAND_PARAMS("mittel"),
    SONORITH_BAND_PARAMS("hoch"),
};
#undef SONORITH_BAND_PARAMS

// Per channel: low/high split at the lower crossover, the high part split again at the
// upper one, the low band through the upper crossover's low and high parts (its all-pass).
struct ChannelSplit {
    LinkwitzRiley low1, high1, low2, high2, allLow, allHigh;
};

class MultibandCompressor final : public EffectBase {
public:
    MultibandCompressor() : EffectBase("Multiband Compressor", kMultibandParams) {}

private:
    void Clear() override {
        split_.fill({});
        detector_ = {};
        gainDb_ = {};
    }

    double Coefficient(double ms) const { return std::exp(-1.0 / (ms / 1000.0 * Rate())); }

    void Run(float* data, std::size_t frames) override {
        const std::size_t ch = static_cast<std::size_t>(Channels());
        const double nyquistRoom = 0.45 * Rate();
        const double lowCross = std::min<double>(Param(kLowCross), nyquistRoom);
        const double highCross = std::clamp<double>(Param(kHighCross), lowCross, nyquistRoom);
        const Biquad lp1 = Biquad::Butterworth(lowCross, Rate(), false), hp1 = Biquad::Butterworth(lowCross, Rate(), true);
        const Biquad lp2 = Biquad::Butterworth(highCross, Rate(), false), hp2 = Biquad::Butterworth(highCross, Rate(), true);

        std::array<DynamicsCurve, kBands> curve;
        std::array<double, kBands> attack{}, release{}, makeUp{};
        for (int b = 0; b < kBands; ++b) {
            const int p = kFirstBand + b * kPerBand;
            curve[b].threshold = Param(p + kThreshold);
            curve[b].ratio = Param(p + kRatio);
            curve[b].knee = Param(kKnee);
            attack[b] = Coefficient(Param(p + kAttack));
            release[b] = Coefficient(Param(p + kRelease));
            makeUp[b] = Param(p + kMakeUp);
        }

        std::array<std::array<double, kBands>, kMaxChannels> band{};
        for (std::size_t f = 0; f < frames; ++f) {
            float* frame = data + f * ch;
            std::array<double, kBands> peak{};
            for (std::size_t c = 0; c < ch; ++c) {
                ChannelSplit& s = split_[c];
                const double x = frame[c];
                const double low = s.low1.Step(lp1, x), rest = s.high1.Step(hp1, x);
                band[c][0] = s.allLow.Step(lp2, low) + s.allHigh.Step(hp2, low);
                band[c][1] = s.low2.Step(lp2, rest);
                band[c][2] = s.high2.Step(hp2, rest);
                for (int b = 0; b < kBands; ++b) peak[b] = std::max(peak[b], std::fabs(band[c][b]));
            }
            // One gain per band for all channels (the loudest drives it), so the image stays put.
            std::array<double, kBands> gain{};
            for (int b = 0; b < kBands; ++b) {
                detector_[b] = std::max(peak[b], detector_[b] * release[b]);
                const double levelDb = detector_[b] > 0 ? 20 * std::log10(detector_[b]) : -200.0;
                const double want = curve[b].Output(levelDb) - levelDb;
                gainDb_[b] = want + (gainDb_[b] - want) * (want < gainDb_[b] ? attack[b] : release[b]);
                gain[b] = std::pow(10.0, (gainDb_[b] + makeUp[b]) / 20.0);
            }
            for (std::size_t c = 0; c < ch; ++c)
                frame[c] = static_cast<float>(band[c][0] * gain[0] + band[c][1] * gain[1] + band[c][2] * gain[2]);
        }
    }

    std::array<ChannelSplit, kMaxChannels> split_{};
    std::array<double, kBands> detector_{}, gainDb_{};
};

}  // namespace multiband_compressor
using multiband_compressor::MultibandCompressor;
}  // namespace
}  // namespace sonorith::effects

SONORITH_CLASS(MultibandCompressor, CLSID_MultibandCompressor, "Sonorith.MultibandCompressor",
               "Multiband compressor effect",
               &sonorith::effects::CreateEffect<sonorith::effects::MultibandCompressor>);
