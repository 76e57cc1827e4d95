// A delay line with feedback: an impulse comes back at k × delay with gain feedback^k.
#include <algorithm>
#include <cmath>
#include <vector>

#include "common/engine/Effects.h"
#include "sonorith/ClassTable.h"
#include "sonorith/effects/EffectBase.h"

namespace sonorith::effects {
namespace {
namespace echo {

enum { kDelay, kFeedback, kDry, kWet };
// The line is sized once for this longest delay, so changing the delay during playback never
// resizes it.
constexpr float kMaxDelayMs = 2000.0f;
const ParamInfo kEchoParams[] = {
    {"Verzögerung", "ms", 1.0f, kMaxDelayMs, 350.0f, ParamScale::Linear, 1.0f},
    {"Rückkopplung", "%", 0.0f, 95.0f, 40.0f, ParamScale::Linear, 1.0f},
    {"Original", "%", 0.0f, 100.0f, 100.0f, ParamScale::Linear, 1.0f},
    {"Echo", "%", 0.0f, 100.0f, 50.0f, ParamScale::Linear, 1.0f},
};

const Preset kEchoPresets[] = {
    {"Kurzes Echo", {{kDelay, 120.0f}, {kFeedback, 10.0f}, {kWet, 45.0f}}},
    {"Wiederholungen", {{kDelay, 350.0f}, {kFeedback, 65.0f}, {kWet, 50.0f}}},
    {"Weites Echo", {{kDelay, 800.0f}, {kFeedback, 35.0f}, {kWet, 40.0f}}},
    {"Nur Echo", {{kDelay, 350.0f}, {kFeedback, 40.0f}, {kDry, 0.0f}, {kWet, 100.0f}}},
};

class Echo final : public EffectBase {
public:
    Echo() : EffectBase("Echo", kEchoParams) { SetPresets(kEchoPresets); }

private:
    void Prepare() override {
        // One frame more than the longest delay, e.g. 96000 + 1 at 48000 Hz, so even the longest
        // delay reads a slot other than the one being written.
        length_ = static_cast<std::size_t>(std::ceil(kMaxDelayMs / 1000.0 * Rate())) + 1;
        line_.assign(length_ * static_cast<std::size_t>(Channels()), 0.0f);
    }
    // Jump sets the ramps straight to the current mix, so the first block does not fade in.
    void Clear() override {
        std::fill(line_.begin(), line_.end(), 0.0f);
        write_ = 0;
        dry_.Jump(Param(kDry) / 100.0f);
        wet_.Jump(Param(kWet) / 100.0f);
    }
    std::size_t DelayFrames() const {
        // Rounds to frames: 350 ms at 44100 Hz gives 15435.
        const auto d = static_cast<std::size_t>(std::lround(Param(kDelay) / 1000.0 * Rate()));
        return std::clamp<std::size_t>(d, 1, length_ - 1);
    }
    // Runs `frames` frames through the line; input null is silence.
    void Step(const float* in, float* out, std::size_t frames) {
        const std::size_t ch = static_cast<std::size_t>(Channels());
        const std::size_t delay = DelayFrames();
        const float feedback = Param(kFeedback) / 100.0f;
        // The mix gains glide across the block, so a change on the page does not click.
        dry_.Begin(Param(kDry) / 100.0f, frames);
        wet_.Begin(Param(kWet) / 100.0f, frames);
        for (std::size_t f = 0; f < frames; ++f) {
            // Adding length_ first keeps the unsigned subtraction from wrapping.
            const std::size_t read = (write_ + length_ - delay) % length_;
            for (std::size_t c = 0; c < ch; ++c) {
                const float x = in ? in[f * ch + c] : 0.0f;
                const float echo = line_[read * ch + c];
                // The input is scaled by feedback on the way in as well, so the k-th echo comes
                // out at wet × feedback^k.
                line_[write_ * ch + c] = feedback * (x + echo);
                // Each input sample is read before its output slot is written, which lets Run pass
                // one buffer as both.
                out[f * ch + c] = dry_.At(f) * x + wet_.At(f) * echo;
            }
            write_ = (write_ + 1) % length_;
        }
    }
    void Run(float* data, std::size_t frames) override { Step(data, data, frames); }

    // Whole delay periods of silence in, until what the line still holds is below −90 dB.
    HRESULT Tail(SAFEARRAY** tail) override {
        const std::size_t ch = static_cast<std::size_t>(Channels());
        const std::size_t period = DelayFrames();
        // Only the last `period` frames written are still to be read.
        auto ringing = [&] {
            // With the echo mix at zero, nothing left in the line can be heard.
            if (Param(kWet) == 0.0f) return false;
            float peak = 0;
            for (std::size_t back = 1; back <= period; ++back) {
                const std::size_t at = (write_ + length_ - back) % length_;
                for (std::size_t c = 0; c < ch; ++c) peak = std::max(peak, std::fabs(line_[at * ch + c]));
            }
            return peak * std::max(Param(kWet) / 100.0f, 1e-30f) >= kTailFloor;
        };
        // Feeds silence one delay period at a time.
        const HRESULT hr = GatherTail(tail, period, ringing, [this](float* out, std::size_t n) { Step(nullptr, out, n); });
        // Empties the line, so the next run starts silent.
        Clear();
        return hr;
    }

    std::vector<float> line_;
    // write_ is the frame slot written next; it wraps at length_.
    std::size_t length_ = 0, write_ = 0;
    Ramp dry_, wet_;
};

}  // namespace echo
using echo::Echo;
}  // namespace
}  // namespace sonorith::effects

SONORITH_CLASS(Echo, CLSID_Echo, "Sonorith.Echo", "Echo effect",
               &sonorith::effects::CreateEffect<sonorith::effects::Echo>);
