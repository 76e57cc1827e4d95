#include "common/PluginTail.h"

#include <algorithm>
#include <cmath>

#include "common/Registry.h"
#include "common/engine/ProductKey.h"

namespace {
constexpr float kFloor = 1.0f / 32768.0f;  // -90.3 dBFS
// A ringing tail may cross zero at its very end; a cut one rang within this of the limit.
constexpr std::size_t kCutMilliseconds = 10;

bool Quiet(const float* data, std::size_t count) {
    return std::all_of(data, data + count, [](float v) { return std::fabs(v) < kFloor; });
}
}  // namespace

int PluginTailLimitSeconds() {
    CRegistry key;
    if (key.Open(HKEY_CURRENT_USER, std::string(kProductKey) + "\\" + kPluginTailSection, true) != 0)
        return kPluginTailDefaultSeconds;
    const auto seconds = static_cast<int>(key.GetDword(kPluginTailEntry, DWORD(kPluginTailDefaultSeconds)));
    return std::clamp(seconds, kPluginTailMinSeconds, kPluginTailMaxSeconds);
}

CPluginTail::CPluginTail(std::size_t channels, std::size_t rate)
    : channels_(std::max<std::size_t>(channels, 1)), limit_(std::size_t(PluginTailLimitSeconds()) * rate), rate_(rate) {}

bool CPluginTail::Take(const float* data, std::size_t frames) {
    frames = std::min(frames, limit_ - std::min(frames_, limit_));
    out_.insert(out_.end(), data, data + frames * channels_);
    for (std::size_t f = 0; f < frames; ++f)
        if (!Quiet(data + f * channels_, channels_)) heard_ = frames_ + f + 1;
    frames_ += frames;
    return !Ended();
}

bool CPluginTail::Cut() const {
    return Ended() && limit_ > 0 && heard_ + std::max<std::size_t>(rate_ * kCutMilliseconds / 1000, 1) > limit_;
}

std::vector<float> CPluginTail::Result() {
    out_.resize(heard_ * channels_);
    return std::move(out_);
}
