// A waveshaper run at four times the rate (libsoxr up and down) so that the harmonics it
// makes are filtered away instead of folding back into the audible band. The converters
// keep output frame n at input frame n; what they still hold at the end comes from Drain.
#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

#include "common/engine/Effects.h"
#include "platform/dsp/RateConverter.h"
#include "sonorith/ClassTable.h"
#include "sonorith/effects/EffectBase.h"

namespace sonorith::effects {
namespace {
namespace distortion {

enum { kDrive, kShape, kTone, kDry, kWet };
enum ShapeKind { kSoft, kHard, kFold };
const ParamInfo kDistortionParams[] = {
    {"Verstärkung", "dB", 0.0f, 40.0f, 12.0f, ParamScale::Linear, 0.1f},
    {"Kennlinie", "", 0.0f, 2.0f, 0.0f, ParamScale::Linear, 1.0f, ParamKind::Choice, {"Weich", "Hart", "Rückfaltung"}},
    {"Klang", "Hz", 500.0f, 20000.0f, 20000.0f, ParamScale::Log},
    {"Original", "%", 0.0f, 100.0f, 0.0f, ParamScale::Linear, 1.0f},
    {"Effekt", "%", 0.0f, 100.0f, 100.0f, ParamScale::Linear, 1.0f},
};
constexpr int kFactor = 4;

float Shaped(ShapeKind shape, float v) {
    switch (shape) {
    case kHard:
        return std::clamp(v, -1.0f, 1.0f);
    case kFold: {
        // A triangle of period 4: rises with v up to ±1, then folds back.
        float t = (v + 1.0f) * 0.25f;
        t -= std::floor(t);
        return 1.0f - 4.0f * std::fabs(t - 0.5f);
    }
    default:
        return std::tanh(v);
    }
}

// The antiderivative of Shaped: the shaper runs on its mean over each step between
// samples, which takes away most of what would still alias at four times the rate.
double ShapedIntegral(ShapeKind shape, double v) {
    switch (shape) {
    case kHard:
        return std::fabs(v) <= 1 ? 0.5 * v * v : std::fabs(v) - 0.5;
    case kFold: {
        // Periodic like the triangle; t = v + 1 within one period of 4.
        const double t = v + 1 - 4 * std::floor((v + 1) / 4);
        return t <= 2 ? 0.5 * t * t - t : 3 * (t - 2) - 0.5 * (t * t - 4);
    }
    default: {
        const double a = std::fabs(v);
        return a + std::log1p(std::exp(-2 * a)) - M_LN2;  // log cosh without overflow
    }
    }
}

class Distortion final : public EffectBase {
public:
    Distortion() : EffectBase("Verzerrung", kDistortionParams) {}

private:
    void Clear() override {
        const auto ch = static_cast<unsigned>(Channels());
        up_.Init(Rate(), double(Rate()) * kFactor, ch);
        down_.Init(double(Rate()) * kFactor, Rate(), ch);
        tone_.assign(ch, 0.0f);
        last_.assign(ch, 0.0);
        shape_ = static_cast<ShapeKind>(Param(kShape));
        lastIntegral_.assign(ch, ShapedIntegral(shape_, 0.0));
        dry_.clear();
        dryGain_.Jump(Param(kDry) / 100.0f);
        wetGain_.Jump(Param(kWet) / 100.0f);
    }

    // Shapes and low-passes the oversampled frames in place.
    void ShapeHigh(std::vector<float>& high) {
        const std::size_t ch = static_cast<std::size_t>(Channels());
        const float drive = std::pow(10.0f, Param(kDrive) / 20.0f);
        const auto shape = static_cast<ShapeKind>(Param(kShape));
        if (shape != shape_)
            for (std::size_t c = 0; c < ch; ++c) lastIntegral_[c] = ShapedIntegral(shape, last_[c]);
        shape_ = shape;
        const auto pole = static_cast<float>(std::exp(-2 * M_PI * Param(kTone) / (double(Rate()) * kFactor)));
        for (std::size_t i = 0; i < high.size(); ++i) {
            const std::size_t c = i % ch;
            float& state = tone_[c];
            const double v = double(drive) * high[i];
            const double integral = ShapedIntegral(shape, v);
            const double dv = v - last_[c];
            const float y = std::fabs(dv) > 1e-5 ? static_cast<float>((integral - lastIntegral_[c]) / dv)
                                                 : Shaped(shape, static_cast<float>(0.5 * (v + last_[c])));
            last_[c] = v;
            lastIntegral_[c] = integral;
            state = y + pole * (state - y);
            high[i] = state;
        }
    }

    // Mixes the shaped frames with the input frames they line up with.
    HRESULT Hand(const std::vector<float>& wet, SAFEARRAY** out) {
        const std::size_t count = std::min(wet.size(), dry_.size());
        const std::size_t ch = static_cast<std::size_t>(Channels());
        std::vector<float> mixed(count);
        dryGain_.Begin(Param(kDry) / 100.0f, count / ch);
        wetGain_.Begin(Param(kWet) / 100.0f, count / ch);
        for (std::size_t i = 0; i < count; ++i) {
            // The down-converter's filter rings a little above the shaper's ±1.
            const float w = std::clamp(wet[i], -1.0f, 1.0f);
            mixed[i] = dryGain_.At(i / ch) * dry_[i] + wetGain_.At(i / ch) * w;
        }
        dry_.erase(dry_.begin(), dry_.begin() + static_cast<std::ptrdiff_t>(count));
        *out = NewFloatBlock(mixed.data(), mixed.size());
        return *out ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT ProcessFrames(float* data, std::size_t frames, SAFEARRAY** out) override {
        if (!out) return E_POINTER;
        const std::size_t ch = static_cast<std::size_t>(Channels());
        dry_.insert(dry_.end(), data, data + frames * ch);
        high_.clear();
        wet_.clear();
        if (!up_.Process(data, frames, high_)) return E_FAIL;
        ShapeHigh(high_);
        if (!down_.Process(high_.data(), high_.size() / ch, wet_)) return E_FAIL;
        return Hand(wet_, out);
    }

    HRESULT Tail(SAFEARRAY** tail) override {
        const std::size_t ch = static_cast<std::size_t>(Channels());
        std::vector<float> high, wet;
        HRESULT hr = S_OK;
        if (!up_.Flush(high)) hr = E_FAIL;
        ShapeHigh(high);
        if (SUCCEEDED(hr) && !(down_.Process(high.data(), high.size() / ch, wet) && down_.Flush(wet))) hr = E_FAIL;
        if (SUCCEEDED(hr) && !dry_.empty()) {
            wet.resize(dry_.size(), 0.0f);  // exact totals already; this only guards the pairing
            hr = Hand(wet, tail);
        }
        Clear();
        return hr;
    }

    dsp::RateConverter up_, down_;
    // Kept from block to block: the oversampled block is the largest buffer of the effect.
    std::vector<float> high_, wet_;
    std::vector<float> tone_;
    std::vector<double> last_, lastIntegral_;
    ShapeKind shape_ = kSoft;
    std::deque<float> dry_;
    Ramp dryGain_, wetGain_;
};

}  // namespace distortion
using distortion::Distortion;
}  // namespace
}  // namespace sonorith::effects

SONORITH_CLASS(Distortion, CLSID_Distortion, "Sonorith.Distortion", "Distortion effect",
               &sonorith::effects::CreateEffect<sonorith::effects::Distortion>);
