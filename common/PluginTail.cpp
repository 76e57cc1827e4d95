#include "common/PluginTail.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "common/Registry.h"
#include "common/engine/ProductKey.h"

namespace {
constexpr float kFloor = 1.0f / 32768.0f;  // -90.3 dBFS
// A ringing tail may cross zero at its very end; one that rang within this of the limit
// still rang there.
constexpr std::size_t kCutMilliseconds = 10;
constexpr std::uint32_t kFloorBits = std::bit_cast<std::uint32_t>(kFloor);

// Above the floor, or not a number: the magnitude's bits compare as integers.
bool Loud(float v) { return (std::bit_cast<std::uint32_t>(v) & 0x7FFFFFFFu) >= kFloorBits; }

// Most of a listening is silence: this test runs without a branch per sample, so the
// compiler does many samples at a time, eight where the processor has 256-bit vectors.
// Not under the sanitizers: the clone is picked by a resolver that runs while the library
// is relocated, before their runtime is set up, and crashes there.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define SONAVELLE_NO_CLONES 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define SONAVELLE_NO_CLONES 1
#endif
#if defined(__x86_64__) && !defined(SONAVELLE_NO_CLONES)
__attribute__((target_clones("avx2", "default")))
#endif
bool Quiet(const float* data, std::size_t count) {
    constexpr std::size_t kRun = 64;
    std::size_t i = 0;
    for (; i + kRun <= count; i += kRun) {
        std::uint32_t loud = 0;
        for (std::size_t k = 0; k < kRun; ++k) {
            std::uint32_t bits;
            std::memcpy(&bits, data + i + k, sizeof bits);
            loud |= std::uint32_t((bits & 0x7FFFFFFFu) >= kFloorBits);
        }
        if (loud) return false;
    }
    for (; i < count; ++i)
        if (Loud(data[i])) return false;
    return true;
}
}  // namespace

int PluginTailLimitSeconds() {
    CRegistry key;
    if (key.Open(HKEY_CURRENT_USER, std::string(kProductKey) + "\\" + kPluginTailSection, true) != 0)
        return kPluginTailDefaultSeconds;
    const auto seconds = static_cast<int>(key.GetDword(kPluginTailEntry, DWORD(kPluginTailDefaultSeconds)));
    return std::clamp(seconds, kPluginTailMinSeconds, kPluginTailMaxSeconds);
}

CPluginTail::CPluginTail(std::size_t channels, std::size_t rate, std::size_t stated)
    : channels_(std::max<std::size_t>(channels, 1)),
      limit_(std::size_t(PluginTailLimitSeconds()) * rate),
      rate_(rate),
      stated_(stated) {}

template <class Sample>
bool CPluginTail::TakeFrames(std::size_t count, bool quiet, Sample sample) {
    if (!quiet) {
        std::size_t last = 0;  // one past the piece's last frame above the floor
        for (std::size_t f = 0; f < count; ++f) {
            bool loud = false;
            for (std::size_t c = 0; c < channels_; ++c) loud = loud || Loud(sample(f, c));
            if (!loud) continue;
            // The quiet stretch this sound ends.
            gap_ = std::max(gap_, frames_ + f - heard_);
            heard_ = frames_ + f + 1;
            last = f + 1;
        }
        // The quiet pieces before it were not kept: they are zeros.
        out_.resize(frames_ * channels_, 0.0f);
        out_.reserve(out_.size() + last * channels_);
        for (std::size_t f = 0; f < last; ++f)
            for (std::size_t c = 0; c < channels_; ++c) out_.push_back(sample(f, c));
    }
    frames_ += count;
    return !Ended();
}

bool CPluginTail::Take(const float* data, std::size_t frames) {
    frames = std::min(frames, limit_ - std::min(frames_, limit_));
    return TakeFrames(frames, Quiet(data, frames * channels_),
                      [&](std::size_t f, std::size_t c) { return data[f * channels_ + c]; });
}

bool CPluginTail::TakePlanar(const float* const* planes, std::size_t frames) {
    frames = std::min(frames, limit_ - std::min(frames_, limit_));
    bool quiet = true;
    for (std::size_t c = 0; c < channels_ && quiet; ++c) quiet = Quiet(planes[c], frames);
    return TakeFrames(frames, quiet, [&](std::size_t f, std::size_t c) { return planes[c][f]; });
}

bool CPluginTail::Cut() const {
    if (!Ended() || limit_ == 0) return false;
    if (stated_ > limit_) return true;
    const std::size_t recent = std::max({stated_, gap_, rate_ * kCutMilliseconds / 1000, std::size_t(1)});
    return heard_ > 0 && heard_ + recent > limit_;
}

std::vector<float> CPluginTail::Result() {
    out_.resize(heard_ * channels_);
    return std::move(out_);
}
