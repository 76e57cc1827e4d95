// What a plug-in's output rings on with after the stream (a reverb's hall, an echo's
// repeats), one rule for every plug-in kind: silence goes in for as long as the limit the
// user sets in the options allows ("General" / "PluginTailSeconds"), since a repeat may
// come seconds after the output fell quiet, and the tail ends at the last frame above
// about -90 dBFS. A tail that still rings at the limit is cut there, which the hosts report.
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
    CPluginTail(std::size_t channels, std::size_t rate);
    // Appends interleaved frames the plug-in gave (beyond the limit they are dropped);
    // false once the limit is reached.
    bool Take(const float* data, std::size_t frames);
    bool Ended() const { return frames_ >= limit_; }
    std::size_t Frames() const { return frames_; }
    std::size_t Limit() const { return limit_; }
    // Whether the tail reached the limit still ringing (its last few milliseconds above
    // the floor): it ends in a step there.
    bool Cut() const;
    // The tail up to its last frame above the floor.
    std::vector<float> Result();

private:
    std::size_t channels_, limit_, rate_;
    std::size_t frames_ = 0, heard_ = 0;  // heard_: frames up to the last one above the floor
    std::vector<float> out_;
};
