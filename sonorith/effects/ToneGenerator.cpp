// A signal generator over the section given by SetRange (the whole stream without one),
// replacing the audio or added to it. Square and sawtooth are band-limited with PolyBLEP.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/engine/Effects.h"
#include "sonorith/ClassTable.h"
#include "sonorith/effects/EffectBase.h"

namespace sonorith::effects {
namespace {
namespace tone_generator {

enum { kWave, kFrequency, kLevel, kMode };
enum Wave { kSine, kSquare, kSaw, kTriangle, kWhite, kPink };
const ParamInfo kGeneratorParams[] = {
    {"Wellenform", "", 0.0f, 5.0f, 0.0f, ParamScale::Linear, 1.0f, ParamKind::Choice,
     {"Sinus", "Rechteck", "Sägezahn", "Dreieck", "Weißes Rauschen", "Rosa Rauschen"}},
    {"Frequenz", "Hz", 1.0f, 20000.0f, 440.0f, ParamScale::Log},
    {"Pegel", "dB", -96.0f, 0.0f, -6.0f, ParamScale::Decibel},
    {"Modus", "", 0.0f, 1.0f, 0.0f, ParamScale::Linear, 1.0f, ParamKind::Choice, {"Ersetzen", "Hinzufügen"}},
};

// The step correction at a discontinuity at phase 0, for a phase increment dt.
double PolyBlep(double t, double dt) {
    // For t in [0, dt) with u = t/dt this returns 2u − u² − 1, rising from −1 to 0. For dt = 0.01
    // and t = 0.005, u = 0.5 gives −0.25.
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1;
    }
    // Just before the wrap, u = (t − 1)/dt lies in (−1, 0) and u² + 2u + 1 rises from 0 to 1,
    // mirroring the branch above.
    if (t > 1 - dt) {
        t = (t - 1) / dt;
        return t * t + t + t + 1;
    }
    return 0;
}

class ToneGenerator final : public EffectBase {
public:
    ToneGenerator() : EffectBase("Signalgenerator", kGeneratorParams, true) {}

private:
    void Clear() override {
        phase_ = 0;
        // A fixed nonzero seed, so every run gives the same noise; xorshift stuck at zero would
        // stay at zero.
        noise_ = 0x9E3779B9u;
        std::fill(std::begin(pink_), std::end(pink_), 0.0);
        level_.Jump(Amplitude());
    }
    float Amplitude() const { return std::pow(10.0f, Param(kLevel) / 20.0f); }

    double White() {  // xorshift32, uniform in [−1, 1)
        noise_ ^= noise_ << 13;
        noise_ ^= noise_ >> 17;
        noise_ ^= noise_ << 5;
        // Maps 0 to −1 and 2³² − 1 to just under 1.
        return static_cast<double>(noise_) / 2147483648.0 - 1.0;
    }
    double Pink() {  // white noise through a −3 dB/octave filter bank
        const double w = White();
        double* b = pink_;
        b[0] = 0.99886 * b[0] + w * 0.0555179;
        b[1] = 0.99332 * b[1] + w * 0.0750759;
        b[2] = 0.96900 * b[2] + w * 0.1538520;
        b[3] = 0.86650 * b[3] + w * 0.3104856;
        b[4] = 0.55000 * b[4] + w * 0.5329522;
        b[5] = -0.7616 * b[5] - w * 0.0168980;
        // b[6] still holds the previous sample's term here and is updated after use.
        const double out = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362;
        b[6] = w * 0.115926;
        return std::clamp(out * 0.11, -1.0, 1.0);
    }

    double Next(int wave, double dt) {
        // The phase before the step is used, so the first sample after Clear is at phase 0.
        const double p = phase_;
        phase_ += dt;
        phase_ -= std::floor(phase_);
        switch (wave) {
        // The second correction, shifted by half a period, smooths the falling edge at p = 0.5.
        case kSquare: return (p < 0.5 ? 1.0 : -1.0) + PolyBlep(p, dt) - PolyBlep(std::fmod(p + 0.5, 1.0), dt);
        case kSaw: return 2 * p - 1 - PolyBlep(p, dt);
        // p = 0 gives 0, p = 0.25 gives 1 and p = 0.75 gives −1.
        case kTriangle: return 1 - 4 * std::fabs(std::fmod(p + 0.25, 1.0) - 0.5);
        case kWhite: return White();
        case kPink: return Pink();
        // Any unlisted wave index also gives the sine.
        default: return std::sin(2 * M_PI * p);
        }
    }

    void Run(float* data, std::size_t frames) override {
        const std::size_t ch = static_cast<std::size_t>(Channels());
        const int wave = static_cast<int>(Param(kWave));
        // Caps the frequency below Nyquist; at a 32 kHz rate, 20 kHz becomes 15968 Hz, so dt =
        // 0.499.
        const double dt = std::min<double>(Param(kFrequency), 0.499 * Rate()) / Rate();
        const bool add = Param(kMode) >= 0.5f;
        const LONGLONG section = RangeFrames();
        level_.Begin(Amplitude(), frames);
        for (std::size_t f = 0; f < frames; ++f) {
            // Once Position() plus f reaches RangeFrames, the rest of the block is left as it came
            // in.
            if (section > 0 && Position() + static_cast<LONGLONG>(f) >= section) break;
            const auto x = static_cast<float>(level_.At(f) * Next(wave, dt));
            // Every channel gets the same value, either replacing the input or added to it.
            for (std::size_t c = 0; c < ch; ++c) data[f * ch + c] = add ? data[f * ch + c] + x : x;
        }
    }

    double phase_ = 0;
    std::uint32_t noise_ = 0;
    double pink_[7] = {};
    Ramp level_;
};

}  // namespace tone_generator
using tone_generator::ToneGenerator;
}  // namespace
}  // namespace sonorith::effects

SONORITH_CLASS(ToneGenerator, CLSID_ToneGenerator, "Sonorith.ToneGenerator", "Signal generator",
               &sonorith::effects::CreateEffect<sonorith::effects::ToneGenerator>);
