// Record playback equalisation. The filter runs at twice the stream rate (up and down
// through the shared resampler, which keeps frames aligned and the length exact): there
// the matched poles and zero of the 3180/318/75 µs curve plus one extra zero, placed so the
// top of the audio band is right, follow the curve closely up to 20 kHz.
#include <cmath>
#include <complex>
#include <vector>

#include "common/engine/Effects.h"
#include "platform/dsp/RateConverter.h"
#include "sonorith/ClassTable.h"
#include "sonorith/effects/EffectBase.h"

namespace sonorith::effects {
namespace {

enum { kCurve, kTrim };
const ParamInfo kPhonoParams[] = {
    {"Kurve", "", 0.0f, 1.0f, 0.0f, ParamScale::Linear, 1.0f, ParamKind::Choice, {"RIAA-Wiedergabe", "Keine"}},
    {"Pegel", "dB", -12.0f, 12.0f, 0.0f, ParamScale::Decibel},
};
constexpr double kT1 = 3180e-6, kT2 = 318e-6, kT3 = 75e-6;

double CurveDb(double f) {
    const std::complex<double> s(0, 2 * M_PI * f);
    return 20 * std::log10(std::abs((1.0 + s * kT2) / ((1.0 + s * kT1) * (1.0 + s * kT3))));
}

struct Design {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double Db(double f, double rate) const {
        const std::complex<double> z1 = std::polar(1.0, -2 * M_PI * f / rate);
        return 20 * std::log10(std::abs((b0 + b1 * z1 + b2 * z1 * z1) / (1.0 + a1 * z1 + a2 * z1 * z1)));
    }
};

// The curve at `rate` (the doubled stream rate), 0 dB at 1 kHz; `top` is where it is matched exactly.
Design RiaaDesign(double rate, double top) {
    const double p1 = std::exp(-1 / (kT1 * rate)), p3 = std::exp(-1 / (kT3 * rate)), z2 = std::exp(-1 / (kT2 * rate));
    auto make = [&](double beta) {
        Design d;  // (1 − z2 z⁻¹)(1 + β z⁻¹) / ((1 − p1 z⁻¹)(1 − p3 z⁻¹))
        d.b0 = 1, d.b1 = beta - z2, d.b2 = -z2 * beta;
        d.a1 = -(p1 + p3), d.a2 = p1 * p3;
        return d;
    };
    auto error = [&](double beta) {
        const Design d = make(beta);
        return (d.Db(top, rate) - d.Db(1000, rate)) - (CurveDb(top) - CurveDb(1000));
    };
    double lo = -0.9, hi = 0.9;  // the error falls as β grows
    for (int i = 0; i < 60; ++i) (error(0.5 * (lo + hi)) > 0 ? lo : hi) = 0.5 * (lo + hi);
    Design d = make(0.5 * (lo + hi));
    const double g = std::pow(10.0, -d.Db(1000, rate) / 20);
    d.b0 *= g, d.b1 *= g, d.b2 *= g;
    return d;
}

class PhonoFilter final : public EffectBase {
public:
    PhonoFilter() : EffectBase("Phonofilter", kPhonoParams) {}

private:
    void Prepare() override {
        const double rate = 2.0 * Rate();
        design_ = RiaaDesign(rate, std::min(20000.0, 0.45 * Rate()));
    }
    void Clear() override {
        const auto ch = static_cast<unsigned>(Channels());
        up_.Init(Rate(), 2.0 * Rate(), ch);
        down_.Init(2.0 * Rate(), Rate(), ch);
        state_.assign(4 * ch, 0.0);
        trim_.Jump(Trim());
    }
    float Trim() const { return std::pow(10.0f, Param(kTrim) / 20.0f); }

    void Filter(std::vector<float>& v) {
        if (Param(kCurve) >= 0.5f) return;
        const std::size_t ch = static_cast<std::size_t>(Channels());
        const Design& d = design_;
        for (std::size_t i = 0; i < v.size(); ++i) {
            double* s = &state_[4 * (i % ch)];  // x1, x2, y1, y2
            const double x = v[i];
            const double y = d.b0 * x + d.b1 * s[0] + d.b2 * s[1] - d.a1 * s[2] - d.a2 * s[3];
            s[1] = s[0], s[0] = x, s[3] = s[2], s[2] = y;
            v[i] = static_cast<float>(y);
        }
    }
    HRESULT Deliver(std::vector<float>& out, SAFEARRAY** result) {
        const std::size_t ch = static_cast<std::size_t>(Channels());
        const std::size_t frames = out.size() / ch;
        trim_.Begin(Trim(), frames);
        for (std::size_t f = 0; f < frames; ++f)
            for (std::size_t c = 0; c < ch; ++c) out[f * ch + c] *= trim_.At(f);
        if (out.empty()) return S_OK;
        *result = NewFloatBlock(out.data(), out.size());
        return *result ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT ProcessFrames(float* data, std::size_t frames, SAFEARRAY** out) override {
        high_.clear();
        low_.clear();
        if (!up_.Process(data, frames, high_)) return E_FAIL;
        Filter(high_);
        if (!down_.Process(high_.data(), high_.size() / static_cast<std::size_t>(Channels()), low_)) return E_FAIL;
        HRESULT hr = Deliver(low_, out);
        if (SUCCEEDED(hr) && !*out) *out = SafeArrayCreateVector(VT_R4, 0, 0);  // swallowed for now
        return *out ? hr : E_OUTOFMEMORY;
    }

    HRESULT Tail(SAFEARRAY** tail) override {
        high_.clear();
        low_.clear();
        bool ok = up_.Flush(high_);
        Filter(high_);
        ok = ok && down_.Process(high_.data(), high_.size() / static_cast<std::size_t>(Channels()), low_) && down_.Flush(low_);
        HRESULT hr = ok ? Deliver(low_, tail) : E_FAIL;
        Clear();
        return hr;
    }

    Design design_;
    dsp::RateConverter up_, down_;
    std::vector<double> state_;
    std::vector<float> high_, low_;
    Ramp trim_;
};

}  // namespace
}  // namespace sonorith::effects

SONORITH_CLASS(PhonoFilter, CLSID_PhonoFilter, "Sonorith.PhonoFilter", "Phono playback filter",
               &sonorith::effects::CreateEffect<sonorith::effects::PhonoFilter>);
