// A look-ahead peak limiter. The gain for a frame is the box average, over the
// look-ahead, of the running minimum of the gains the peaks need: every value in that
// average is at most the frame's own need, so no frame passes the ceiling, and the gain
// still moves smoothly. The audio is delayed by the look-ahead inside, and that delay is
// taken off again: the first frames after Reset are held back and come out of Drain.
#include <algorithm>
#include <cmath>
#include <vector>

#include "common/engine/Effects.h"
#include "sonorith/ClassTable.h"
#include "sonorith/effects/EffectBase.h"

namespace sonorith::effects {
namespace {
namespace limiter {

enum { kCeiling, kRelease, kLookAhead };
const ParamInfo kLimiterParams[] = {
    {"Obergrenze", "dB", -24.0f, 0.0f, -0.3f, ParamScale::Decibel},
    {"Freigabe", "ms", 1.0f, 1000.0f, 50.0f, ParamScale::Log, 1.0f},
    // Read at Reset: it sets the latency, which must not change within a run.
    {"Vorausschau", "ms", 0.5f, 20.0f, 5.0f, ParamScale::Linear},
};

const Preset kLimiterPresets[] = {
    {"Sanft (-1 dB)", {{kCeiling, -1.0f}, {kRelease, 200.0f}, {kLookAhead, 10.0f}}},
    {"Mastering (-0,3 dB)", {{kCeiling, -0.3f}, {kRelease, 50.0f}, {kLookAhead, 5.0f}}},
    {"Rundfunk (-2 dB)", {{kCeiling, -2.0f}, {kRelease, 30.0f}, {kLookAhead, 3.0f}}},
};

class Limiter final : public EffectBase {
public:
    Limiter() : EffectBase("Limiter", kLimiterParams) { SetPresets(kLimiterPresets); }

private:
    void Clear() override {
        ahead_ = std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(Param(kLookAhead) / 1000.0 * Rate())));
        const std::size_t window = ahead_ + 1;
        delay_.assign(window * static_cast<std::size_t>(Channels()), 0.0f);
        need_.assign(window, 1.0);
        minimum_.assign(window, 1.0);
        queue_.assign(window, 0);
        queueHead_ = queueSize_ = 0;
        sum_ = static_cast<double>(window);
        released_ = 1.0;
        frame_ = 0;
    }

    // Takes one input frame (null: silence) and gives the frame that left the look-ahead
    // into `out`; false while the look-ahead is still filling.
    bool Step(const float* in, float* out, float ceiling, double releaseCoefficient) {
        const std::size_t ch = static_cast<std::size_t>(Channels());
        const std::size_t window = ahead_ + 1;
        const std::size_t slot = frame_ % window;
        const std::size_t dueSlot = (frame_ + 1) % window;  // the frame `ahead_` back
        float peak = 0;
        for (std::size_t c = 0; c < ch; ++c) {
            const float x = in ? in[c] : 0.0f;
            peak = std::max(peak, std::fabs(x));
            delay_[slot * ch + c] = x;
            out[c] = delay_[dueSlot * ch + c];
        }

        const double need = peak > ceiling ? ceiling / static_cast<double>(peak) : 1.0;
        // The running minimum of the needs over the window (a queue of frames of rising need).
        if (queueSize_ && queue_[queueHead_] + window <= frame_) {
            queueHead_ = (queueHead_ + 1) % window;
            --queueSize_;
        }
        while (queueSize_ && need_[queue_[(queueHead_ + queueSize_ - 1) % window] % window] >= need) --queueSize_;
        need_[slot] = need;
        queue_[(queueHead_ + queueSize_) % window] = frame_;
        ++queueSize_;
        double minimum = queueSize_ ? need_[queue_[queueHead_] % window] : 1.0;
        // Release back up slowly; going down is never delayed.
        if (minimum < released_) released_ = minimum;
        else released_ = minimum + (released_ - minimum) * releaseCoefficient;
        minimum = released_;

        sum_ += minimum - minimum_[slot];
        minimum_[slot] = minimum;
        if (slot == window - 1) {  // keep rounding from piling up
            sum_ = 0;
            for (double m : minimum_) sum_ += m;
        }
        const double gain = sum_ / static_cast<double>(window);
        for (std::size_t c = 0; c < ch; ++c)  // the clamp only takes off rounding
            out[c] = std::clamp(static_cast<float>(out[c] * gain), -ceiling, ceiling);
        ++frame_;
        return frame_ > ahead_;
    }

    float Ceiling() const { return std::pow(10.0f, Param(kCeiling) / 20.0f); }
    double ReleaseCoefficient() const { return std::exp(-1.0 / (Param(kRelease) / 1000.0 * Rate())); }

    HRESULT ProcessFrames(float* data, std::size_t frames, SAFEARRAY** out) override {
        const std::size_t ch = static_cast<std::size_t>(Channels());
        const float ceiling = Ceiling();
        const double release = ReleaseCoefficient();
        std::vector<float> result;
        result.reserve(frames * ch);
        std::vector<float> frame(ch);
        for (std::size_t f = 0; f < frames; ++f)
            if (Step(data + f * ch, frame.data(), ceiling, release)) result.insert(result.end(), frame.begin(), frame.end());
        *out = NewFloatBlock(result.data(), result.size());
        return *out ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT Tail(SAFEARRAY** tail) override {
        const std::size_t ch = static_cast<std::size_t>(Channels());
        const float ceiling = Ceiling();
        const double release = ReleaseCoefficient();
        std::vector<float> result;
        std::vector<float> frame(ch);
        for (std::size_t i = 0; i < ahead_; ++i)
            if (Step(nullptr, frame.data(), ceiling, release)) result.insert(result.end(), frame.begin(), frame.end());
        Clear();
        if (result.empty()) return S_OK;
        *tail = NewFloatBlock(result.data(), result.size());
        return *tail ? S_OK : E_OUTOFMEMORY;
    }

    std::size_t ahead_ = 1;
    std::vector<float> delay_;        // window × channels, by frame mod window
    std::vector<double> need_;        // the gain each frame's peak needs
    std::vector<double> minimum_;     // the released running minimum, averaged for the gain
    std::vector<std::size_t> queue_;  // frames of rising need
    std::size_t queueHead_ = 0, queueSize_ = 0;
    double sum_ = 0, released_ = 1;
    std::size_t frame_ = 0;
};

}  // namespace limiter
using limiter::Limiter;
}  // namespace
}  // namespace sonorith::effects

SONORITH_CLASS(Limiter, CLSID_Limiter, "Sonorith.Limiter", "Limiter effect",
               &sonorith::effects::CreateEffect<sonorith::effects::Limiter>);
