// What a plug-in's output rings on with after the stream (a reverb's hall, an echo's
// repeats), one rule for every plug-in kind: silence goes in for as long as the limit the
// user sets in the options allows ("General" / "PluginTailSeconds"), since a repeat may
// come seconds after the output fell quiet, and the tail ends at the last frame above
// about -90 dBFS. Only what sounds is kept: quiet stretches cost the plug-in's own run
// and a look at its output, no copy. Where the listening ends while the plug-in may still
// sound, the tail counts as cut there, which the hosts report.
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
    // `stated`: frames the plug-in itself names for what follows its input (its tail, or the
    // delay of its repeats); 0 when it names none.
    CPluginTail(std::size_t channels, std::size_t rate, std::size_t stated = 0);
    // Takes interleaved frames the plug-in gave (beyond the limit they are dropped); false
    // once the limit is reached.
    bool Take(const float* data, std::size_t frames);
    // The same from one array per channel.
    bool TakePlanar(const float* const* planes, std::size_t frames);
    bool Ended() const { return frames_ >= limit_; }
    std::size_t Frames() const { return frames_; }
    std::size_t Limit() const { return limit_; }
    // Whether the plug-in may still sound where the listening ended: its stated tail is
    // longer than the limit, or it sounded within the last part of the window, the part
    // being the longest of its stated tail, the longest quiet stretch it kept before a
    // sound (an echo's gap to its next repeat), and a few milliseconds.
    bool Cut() const;
    // The tail up to its last frame above the floor.
    std::vector<float> Result();

private:
    // A piece of `count` frames, `sample(f, c)` its samples; `quiet` when none is above the floor.
    template <class Sample>
    bool TakeFrames(std::size_t count, bool quiet, Sample sample);

    std::size_t channels_, limit_, rate_, stated_;
    std::size_t frames_ = 0, heard_ = 0;  // heard_: frames up to the last one above the floor
    std::size_t gap_ = 0;                 // the longest quiet stretch that a sound ended
    std::vector<float> out_;              // up to the last piece that sounded
};
