// Delay lines read at a position that a sine LFO moves (flanger, chorus): each voice reads
// base + depth · (1 + sin)/2 behind the write position, by cubic interpolation.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "sonorith/effects/EffectBase.h"

namespace sonorith::effects {

// Parameter order both effects share; only the chorus has voices.
enum ModulatedParam { kModRate, kModDepth, kModDelay, kModFeedback, kModDry, kModWet, kModVoices };

class ModulatedDelay : public EffectBase {
protected:
    ModulatedDelay(const char* name, std::span<const ParamInfo> table, float maxDelayMs, bool voices)
        : EffectBase(name, table), maxDelayMs_(maxDelayMs), voices_(voices) {}

private:
    void Prepare() override {
        length_ = static_cast<std::size_t>(std::ceil(maxDelayMs_ / 1000.0 * Rate())) + 4;
        line_.assign(length_ * static_cast<std::size_t>(Channels()), 0.0f);
    }
    void Clear() override {
        std::fill(line_.begin(), line_.end(), 0.0f);
        write_ = 0;
        phase_ = 0;
        dry_.Jump(Param(kModDry) / 100.0f);
        wet_.Jump(Param(kModWet) / 100.0f);
    }

    // Catmull-Rom through the four frames around `delay` frames back; exact at whole frames.
    float Read(std::size_t c, double delay) const {
        const auto whole = static_cast<std::size_t>(delay);
        const auto t = static_cast<float>(delay - static_cast<double>(whole));
        const std::size_t ch = static_cast<std::size_t>(Channels());
        auto at = [&](std::size_t back) { return line_[((write_ + length_ - back) % length_) * ch + c]; };
        const float y0 = at(whole - 1), y1 = at(whole), y2 = at(whole + 1), y3 = at(whole + 2);
        return y1 + 0.5f * t * (y2 - y0 + t * (2 * y0 - 5 * y1 + 4 * y2 - y3 + t * (3 * (y1 - y2) + y3 - y0)));
    }

    void Run(float* data, std::size_t frames) override {
        const std::size_t ch = static_cast<std::size_t>(Channels());
        const double rate = Rate();
        const double step = Param(kModRate) / rate;
        const double base = Param(kModDelay) / 1000.0 * rate;
        const double depth = Param(kModDepth) / 1000.0 * rate;
        const float feedback = Param(kModFeedback) / 100.0f;
        const int voices = voices_ ? static_cast<int>(Param(kModVoices)) : 1;
        const double highest = static_cast<double>(length_ - 3);
        dry_.Begin(Param(kModDry) / 100.0f, frames);
        wet_.Begin(Param(kModWet) / 100.0f, frames);
        for (std::size_t f = 0; f < frames; ++f) {
            for (std::size_t c = 0; c < ch; ++c) {
                // Odd channels a quarter cycle apart: the stereo image moves.
                const double offset = c % 2 ? 0.25 : 0.0;
                float sum = 0;
                for (int v = 0; v < voices; ++v) {
                    const double p = phase_ + offset + static_cast<double>(v) / voices;
                    const double delay = std::clamp(base + depth * 0.5 * (1 + std::sin(2 * M_PI * p)), 2.0, highest);
                    sum += Read(c, delay);
                }
                const float y = sum / static_cast<float>(voices);
                const float x = data[f * ch + c];
                line_[write_ * ch + c] = x + feedback * y;
                data[f * ch + c] = dry_.At(f) * x + wet_.At(f) * y;
            }
            write_ = write_ + 1 == length_ ? 0 : write_ + 1;
            phase_ += step;
            phase_ -= std::floor(phase_);
        }
    }

    // Silence in, block by block, until what the line holds is below −90 dB.
    HRESULT Tail(SAFEARRAY** tail) override {
        auto ringing = [this] {
            float peak = 0;
            for (float v : line_) peak = std::max(peak, std::fabs(v));
            return Param(kModWet) > 0 && peak >= kTailFloor;
        };
        const HRESULT hr = GatherTail(tail, 1024, ringing, [this](float* out, std::size_t n) { Run(out, n); });
        Clear();
        return hr;
    }

    const float maxDelayMs_;
    const bool voices_;
    std::vector<float> line_;
    std::size_t length_ = 0, write_ = 0;
    double phase_ = 0;
    Ramp dry_, wet_;
};

}  // namespace sonorith::effects
