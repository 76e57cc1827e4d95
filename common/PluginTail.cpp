#include "common/PluginTail.h"

#include <algorithm>
#include <cmath>

#include "common/Registry.h"
#include "common/engine/ProductKey.h"

namespace {
constexpr float kFloor = 1.0f / 32768.0f;  // -90.3 dBFS
constexpr std::size_t kQuietSeconds = 2;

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

CPluginTail::CPluginTail(std::size_t channels, std::size_t rate, std::size_t atLeastFrames)
    : channels_(std::max<std::size_t>(channels, 1)), limit_(std::size_t(PluginTailLimitSeconds()) * rate),
      quietEnough_(kQuietSeconds * rate), atLeast_(std::min(atLeastFrames, limit_)) {}

bool CPluginTail::Take(const float* data, std::size_t frames) {
    frames = std::min(frames, limit_ - std::min(frames_, limit_));
    out_.insert(out_.end(), data, data + frames * channels_);
    frames_ += frames;
    // The quiet stretch is counted frame by frame: a block's loud start resets it.
    for (std::size_t f = 0; f < frames; ++f)
        quiet_ = Quiet(data + f * channels_, channels_) ? quiet_ + 1 : 0;
    return !Ended();
}

bool CPluginTail::Ended() const { return frames_ >= limit_ || (quiet_ >= quietEnough_ && frames_ >= atLeast_); }

std::vector<float> CPluginTail::Result() {
    std::size_t end = out_.size();
    while (end >= channels_ && Quiet(out_.data() + end - channels_, channels_)) end -= channels_;
    out_.resize(end);
    return std::move(out_);
}
