// A feedback delay network: eight lines mixed through a Householder matrix, each line's
// gain set so that its level falls by 60 dB in the decay time, damping as a one-pole
// low-pass in the loop (unity gain at DC, so the broadband decay keeps its time).
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "common/engine/Effects.h"
#include "sonorith/ClassTable.h"
#include "sonorith/effects/EffectBase.h"

namespace sonorith::effects {
namespace {
namespace reverb {

enum { kDecay, kPreDelay, kDamping, kWidth, kDry, kWet };
// This bounds the pre-delay parameter and also sizes the pre-delay ring in Prepare, so the two
// limits always agree.
constexpr float kMaxPreDelayMs = 500.0f;
const ParamInfo kReverbParams[] = {
    {"Nachhallzeit", "s", 0.1f, 20.0f, 1.8f, ParamScale::Log, 0.01f},
    {"Vorverzögerung", "ms", 0.0f, kMaxPreDelayMs, 20.0f, ParamScale::Linear, 1.0f},
    {"Dämpfung", "%", 0.0f, 100.0f, 30.0f, ParamScale::Linear, 1.0f},
    {"Breite", "%", 0.0f, 100.0f, 100.0f, ParamScale::Linear, 1.0f},
    {"Original", "%", 0.0f, 100.0f, 100.0f, ParamScale::Linear, 1.0f},
    {"Hall", "%", 0.0f, 100.0f, 30.0f, ParamScale::Linear, 1.0f},
};

// Each preset sets only the parameters it names, by index, with values inside the ranges of
// kReverbParams.
const Preset kReverbPresets[] = {
    {"Kleiner Raum", {{kDecay, 0.6f}, {kPreDelay, 8.0f}, {kDamping, 50.0f}, {kWidth, 80.0f}, {kWet, 25.0f}}},
    {"Großer Saal", {{kDecay, 2.5f}, {kPreDelay, 30.0f}, {kDamping, 35.0f}, {kWet, 35.0f}}},
    {"Kirche", {{kDecay, 4.5f}, {kPreDelay, 50.0f}, {kDamping, 25.0f}, {kDry, 90.0f}, {kWet, 40.0f}}},
    {"Platte", {{kDecay, 1.4f}, {kPreDelay, 0.0f}, {kDamping, 10.0f}, {kWet, 35.0f}}},
};
constexpr std::size_t kLines = 8;
// Mutually prime lengths at 44.1 kHz, scaled with the rate.
constexpr std::array<double, kLines> kLineMs = {29.7, 37.1, 41.1, 43.7, 53.9, 59.9, 67.1, 73.3};

class Reverb final : public EffectBase {
public:
    Reverb() : EffectBase("Nachhall", kReverbParams) { SetPresets(kReverbPresets); }

private:
    void Prepare() override {
        for (std::size_t i = 0; i < kLines; ++i) {
            // Each length is in samples at the current rate, with a floor of 2. For example, 29.7
            // ms at 48 kHz gives lround(1425.6) = 1426.
            length_[i] = std::max<std::size_t>(2, static_cast<std::size_t>(std::lround(kLineMs[i] / 1000.0 * Rate())));
            lines_[i].assign(length_[i], 0.0f);
        }
        // The ring holds one slot more than the longest delay, so the full 500 ms fits. At 48 kHz
        // there are 24001 slots, and a delay of 24000 reads the slot after the one just written,
        // which is the oldest.
        preLength_ = static_cast<std::size_t>(std::ceil(kMaxPreDelayMs / 1000.0 * Rate())) + 1;
        pre_.assign(preLength_, 0.0f);
    }
    // Zeroes every line, the ring and the filter states, so a new run starts with no leftover
    // reverb. It relies on Prepare having sized the buffers.
    void Clear() override {
        for (auto& l : lines_) std::fill(l.begin(), l.end(), 0.0f);
        std::fill(pre_.begin(), pre_.end(), 0.0f);
        pos_.fill(0);
        lowpass_.fill(0.0f);
        preWrite_ = 0;
        dry_.Jump(Param(kDry) / 100.0f);
        wet_.Jump(Param(kWet) / 100.0f);
    }

    // Runs `frames` frames; input null is silence.
    void Step(const float* in, float* out, std::size_t frames) {
        const std::size_t ch = static_cast<std::size_t>(Channels());
        std::array<float, kLines> gain{};
        for (std::size_t i = 0; i < kLines; ++i)
            gain[i] = static_cast<float>(std::pow(10.0, -3.0 * double(length_[i]) / (Param(kDecay) * Rate())));
        // The cap at 0.9 keeps the low-pass pole below 1. At the default 30 %, damp is 0.27.
        const float damp = Param(kDamping) / 100.0f * 0.9f;
        const std::size_t preDelay =
            std::min(preLength_ - 1, static_cast<std::size_t>(std::lround(Param(kPreDelay) / 1000.0 * Rate())));
        const float width = Param(kWidth) / 100.0f;
        // At 100 % width, same = 1 and cross = 0, so each side keeps its own taps. At 0 % both are
        // 0.5 and both channels get the same wet signal.
        const float same = 0.5f * (1 + width), cross = 0.5f * (1 - width);
        dry_.Begin(Param(kDry) / 100.0f, frames);
        wet_.Begin(Param(kWet) / 100.0f, frames);
        const float inScale = 1.0f / static_cast<float>(ch);
        for (std::size_t f = 0; f < frames; ++f) {
            float mono = 0;
            if (in)
                for (std::size_t c = 0; c < ch; ++c) mono += in[f * ch + c];
            pre_[preWrite_] = mono * inScale;
            // A preDelay of 0 reads the sample just written, so there is no delay.
            const float x = pre_[(preWrite_ + preLength_ - preDelay) % preLength_];
            preWrite_ = (preWrite_ + 1) % preLength_;

            std::array<float, kLines> y{};
            float sum = 0;
            for (std::size_t i = 0; i < kLines; ++i) {
                const float v = lines_[i][pos_[i]] * gain[i];
                // This computes y = v + damp·(y − v), whose gain at DC is 1 for any damp, so
                // damping shortens only the high frequencies.
                lowpass_[i] = v + damp * (lowpass_[i] - v);
                y[i] = lowpass_[i];
                sum += y[i];
            }
            // Householder: I − 2/N · 1·1ᵀ keeps the loop lossless apart from the gains.
            const float fold = sum * (2.0f / kLines);
            float left = 0, right = 0;
            for (std::size_t i = 0; i < kLines; ++i) {
                // Each line is written at the slot it was just read from, so it delays by exactly
                // length_ samples. The value is its filtered output minus the fold, plus the
                // pre-delayed input.
                lines_[i][pos_[i]] = y[i] - fold + x;
                pos_[i] = pos_[i] + 1 == length_[i] ? 0 : pos_[i] + 1;
                (i % 2 ? right : left) += (i & 2) ? -y[i] : y[i];
            }
            // Each side sums four taps, two of them negated, which decorrelates left from right.
            left *= 0.5f, right *= 0.5f;
            const float wl = same * left + cross * right, wr = same * right + cross * left;
            for (std::size_t c = 0; c < ch; ++c) {
                const float dryIn = in ? in[f * ch + c] : 0.0f;
                // A mono output takes the average of both sides. With more than two channels,
                // even-numbered channels take the left wet signal and odd-numbered ones the right.
                const float w = ch == 1 ? 0.5f * (left + right) : (c % 2 ? wr : wl);
                out[f * ch + c] = dry_.At(f) * dryIn + wet_.At(f) * w;
            }
        }
    }
    // In-place processing works because each sample of a frame is read before the same index is
    // written.
    void Run(float* data, std::size_t frames) override { Step(data, data, frames); }

    // Returns the largest absolute sample still held in the lines or the ring, which is what the
    // tail condition tests.
    float Held() const {
        float peak = 0;
        for (const auto& l : lines_)
            for (float v : l) peak = std::max(peak, std::fabs(v));
        for (float v : pre_) peak = std::max(peak, std::fabs(v));
        return peak;
    }

    // Silence in, block by block, until the network holds less than −90 dB.
    HRESULT Tail(SAFEARRAY** tail) override {
        // Blocks of 4096 frames run with a null input, so only the network's contents sound. With
        // wet at 0 the condition fails at once.
        const HRESULT hr = GatherTail(tail, 4096, [this] { return Param(kWet) > 0 && Held() >= kTailFloor; },
                                      [this](float* out, std::size_t n) { Step(nullptr, out, n); });
        // Clear after the tail, so the next run does not start with the decayed remains.
        Clear();
        return hr;
    }

    std::array<std::vector<float>, kLines> lines_;
    std::array<std::size_t, kLines> length_{}, pos_{};
    std::array<float, kLines> lowpass_{};
    std::vector<float> pre_;
    std::size_t preLength_ = 0, preWrite_ = 0;
    Ramp dry_, wet_;
};

}  // namespace reverb
using reverb::Reverb;
}  // namespace
}  // namespace sonorith::effects

SONORITH_CLASS(Reverb, CLSID_Reverb, "Sonorith.Reverb", "Reverb effect",
               &sonorith::effects::CreateEffect<sonorith::effects::Reverb>);
