// What a plug-in's output rings on with after the stream (a reverb's hall, an echo's
// repeats), one rule for every plug-in kind: silence goes in while the output is above
// about -90 dBFS; once it has stayed below for two seconds (an echo may come after a
// pause) the tail has ended, and its quiet end is left off. Never longer than the limit
// the user sets in the options ("General" / "PluginTailSeconds").
#pragma once

#include <cstddef>
#include <vector>

inline constexpr int kPluginTailDefaultSeconds = 15;
inline constexpr int kPluginTailMinSeconds = 1;
inline constexpr int kPluginTailMaxSeconds = 120;
inline constexpr const char* kPluginTailSection = "General";
inline constexpr const char* kPluginTailEntry = "PluginTailSeconds";

// The user's limit from the application profile, within the bounds.
int PluginTailLimitSeconds();

class CPluginTail {
public:
    // `atLeastFrames`: a length the plug-in itself reported, during which a quiet
    // stretch does not end the tail.
    CPluginTail(std::size_t channels, std::size_t rate, std::size_t atLeastFrames = 0);
    // Appends interleaved frames the plug-in gave (beyond the limit they are dropped);
    // false once the tail has ended.
    bool Take(const float* data, std::size_t frames);
    bool Ended() const;
    std::size_t Frames() const { return frames_; }
    std::size_t Limit() const { return limit_; }
    // The tail without its quiet end.
    std::vector<float> Result();

private:
    std::size_t channels_, limit_, quietEnough_, atLeast_;
    std::size_t frames_ = 0, quiet_ = 0;
    std::vector<float> out_;
};
