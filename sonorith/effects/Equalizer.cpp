// Ten octave bands as a cascade of peaking biquads.
#include <string>
#include <vector>

#include "common/engine/Effects.h"
#include "sonorith/ClassTable.h"
#include "sonorith/effects/EffectBase.h"
#include "sonorith/effects/Equalizer.h"

namespace sonorith::effects {
namespace {

// Builds the band table once, on first use, as a function-local static. It has ten entries from
// −12 to +12 dB, default 0 dB, step 0.1, in band order, so parameter b is band b, which is how Run
// reads it with Param(b).
const std::vector<ParamInfo>& EqualizerParams() {
    static const std::vector<ParamInfo> table = [] {
        static const char* const names[kEqualizerBands] = {"31 Hz", "63 Hz", "125 Hz", "250 Hz", "500 Hz",
                                                           "1 kHz", "2 kHz", "4 kHz",  "8 kHz",  "16 kHz"};
        std::vector<ParamInfo> t;
        for (const char* name : names) t.push_back({name, "dB", -12.0f, 12.0f, 0.0f, ParamScale::Decibel, 0.1f});
        return t;
    }();
    return table;
}

// Bands by index: 0 = 31 Hz … 9 = 16 kHz.
const Preset kEqualizerPresets[] = {
    {"Bassanhebung", {{0, 6.0f}, {1, 5.0f}, {2, 3.0f}, {3, 1.0f}}},
    {"Höhenanhebung", {{7, 2.0f}, {8, 4.0f}, {9, 6.0f}}},
    {"Sprache", {{0, -12.0f}, {1, -9.0f}, {2, -4.0f}, {5, 1.0f}, {6, 3.0f}, {7, 3.0f}, {8, 1.0f}, {9, -2.0f}}},
    {"Telefon", {{0, -12.0f}, {1, -12.0f}, {2, -12.0f}, {3, -6.0f}, {5, 3.0f}, {6, 3.0f}, {7, -6.0f}, {8, -12.0f}, {9, -12.0f}}},
    {"Loudness", {{0, 6.0f}, {1, 4.0f}, {2, 2.0f}, {8, 2.0f}, {9, 4.0f}}},
};

class Equalizer final : public EffectBase {
public:
    Equalizer() : EffectBase("Equalizer", EqualizerParams()) { SetPresets(kEqualizerPresets); }

private:
    struct State {
        double z1 = 0, z2 = 0;
    };

    void Prepare() override {
        // Keeps one filter state per band and channel, at index band × channels + channel, as Run
        // looks it up. The coefficients are redesigned from the stored gains because the rate may
        // differ now.
        state_.assign(static_cast<std::size_t>(kEqualizerBands * Channels()), State{});
        filters_ = EqualizerFilters(Rate(), gains_);
    }
    // Zeroes only the filter memory; coefficients and stored gains stay as they are.
    void Clear() override { std::fill(state_.begin(), state_.end(), State{}); }
    void Run(float* data, std::size_t frames) override {
        std::array<float, kEqualizerBands> gains;
        for (int b = 0; b < kEqualizerBands; ++b) gains[b] = Param(b);
        // Redesigns only when some gain has moved, so steady settings cost no trigonometry per
        // block; filter memory carries on across a redesign.
        if (gains != gains_) {
            gains_ = gains;
            filters_ = EqualizerFilters(Rate(), gains);
        }
        const std::size_t ch = static_cast<std::size_t>(Channels());
        // Each band rewrites the whole block in place before the next band runs, so band b filters
        // the output of band b−1: the cascade.
        for (int b = 0; b < kEqualizerBands; ++b) {
            // A band at exactly 0 dB is skipped. A band at or above Nyquist still runs, but with
            // the pass-through coefficients EqualizerFilters leaves it.
            if (gains_[b] == 0.0f) continue;
            const BiquadCoefficients& k = filters_[b];
            for (std::size_t c = 0; c < ch; ++c) {
                State& s = state_[static_cast<std::size_t>(b) * ch + c];
                for (std::size_t f = 0; f < frames; ++f) {
                    float& x = data[f * ch + c];
                    const double y = k.b0 * x + s.z1;  // transposed direct form II
                    s.z1 = k.b1 * x - k.a1 * y + s.z2;
                    s.z2 = k.b2 * x - k.a2 * y;
                    x = static_cast<float>(y);
                }
            }
        }
    }

    // Starts at 0 dB everywhere, matching the parameter defaults, so a Prepare before any Run
    // designs pass-through filters.
    std::array<float, kEqualizerBands> gains_{};
    std::array<BiquadCoefficients, kEqualizerBands> filters_{};
    std::vector<State> state_;
};

}  // namespace
}  // namespace sonorith::effects

SONORITH_CLASS(Equalizer, CLSID_Equalizer, "Sonorith.Equalizer", "Equalizer effect",
               &sonorith::effects::CreateEffect<sonorith::effects::Equalizer>);
