// A stereo 16-bit WAV file whose samples encode their frame index: channel 0 holds the
// low 15 bits, channel 1 the bits above. Any stretch of recorded audio then says which
// frames of the file it holds.
#pragma once

#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace testcommon {

inline std::int64_t PatternFrameOf(float low, float high) {
    return std::int64_t(low * 32768.0f + 0.5f) + (std::int64_t(high * 32768.0f + 0.5f) << 15);
}

// Writes `frames` frames at `rate`, the first `silentFrames` of them silent; false when
// the file cannot be written.
inline bool WritePatternWav(const std::string& path, std::int64_t frames, int rate = 44100, std::int64_t silentFrames = 0) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return false;
    std::vector<short> block;
    for (std::int64_t at = 0; at < frames; at += 65536) {
        const std::int64_t n = std::min<std::int64_t>(65536, frames - at);
        block.resize(std::size_t(n * 2));
        for (std::int64_t f = 0; f < n; ++f) {
            const bool silent = at + f < silentFrames;
            block[std::size_t(2 * f)] = silent ? short(0) : short((at + f) & 0x7FFF);
            block[std::size_t(2 * f + 1)] = silent ? short(0) : short((at + f) >> 15);
        }
        sf_writef_short(file, block.data(), n);
    }
    return sf_close(file) == 0;
}

// The frame indexes a stretch of recorded stereo samples holds (silence reads as 0).
inline std::vector<std::int64_t> PatternFrames(const float* samples, std::size_t frames) {
    std::vector<std::int64_t> out(frames);
    for (std::size_t f = 0; f < frames; ++f) out[f] = PatternFrameOf(samples[2 * f], samples[2 * f + 1]);
    return out;
}

// first, first + 1, …: what a recording of the file from `first` on holds.
inline std::vector<std::int64_t> FrameRange(std::int64_t first, std::int64_t count) {
    std::vector<std::int64_t> out(std::size_t(count > 0 ? count : 0));
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = first + std::int64_t(i);
    return out;
}

}  // namespace testcommon
