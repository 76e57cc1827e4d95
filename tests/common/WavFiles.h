// Sound files a test writes as fixtures or reads back after the program wrote them,
// through libsndfile (the program's own filters are what the tests check).
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testcommon {

inline sf_count_t ReadFrames(SNDFILE* file, float* to, sf_count_t frames) { return sf_readf_float(file, to, frames); }
inline sf_count_t ReadFrames(SNDFILE* file, std::int16_t* to, sf_count_t frames) { return sf_readf_short(file, to, frames); }

// Interleaved samples (and the file's format in `info`); empty when the file cannot be
// read whole.
template <class Sample>
std::vector<Sample> ReadWavAs(const std::string& path, SF_INFO* info = nullptr) {
    SF_INFO local{};
    SF_INFO& format = info ? *info : local;
    format = SF_INFO{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &format);
    if (!file) return {};
    std::vector<Sample> samples(std::size_t(format.frames * format.channels));
    if (ReadFrames(file, samples.data(), format.frames) != format.frames) samples.clear();
    sf_close(file);
    return samples;
}

// As floats, whatever the file holds.
inline std::vector<float> ReadWav(const std::string& path, SF_INFO* info = nullptr) { return ReadWavAs<float>(path, info); }

// As 16-bit samples: bit for bit what a 16-bit file holds (libsndfile scales other formats).
inline std::vector<std::int16_t> ReadWav16(const std::string& path, SF_INFO* info = nullptr) {
    return ReadWavAs<std::int16_t>(path, info);
}

inline sf_count_t WriteFrames(SNDFILE* file, const float* from, sf_count_t frames) {
    return sf_writef_float(file, from, frames);
}
inline sf_count_t WriteFrames(SNDFILE* file, const std::int16_t* from, sf_count_t frames) {
    return sf_writef_short(file, from, frames);
}

// A sound file of libsndfile's `format` made for writing; nullptr when it cannot be.
inline SNDFILE* CreateSoundFile(const std::string& path, int rate, int channels, int format) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    return sf_open(path.c_str(), SFM_WRITE, &info);
}

// Writes interleaved samples (floats, or 16-bit samples as they are); `format` is
// libsndfile's, a 16-bit WAV unless given. False when the file cannot be written whole.
template <class Sample>
bool WriteWav(const std::string& path, const std::vector<Sample>& samples, int rate, int channels,
              int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
    SNDFILE* file = CreateSoundFile(path, rate, channels, format);
    if (!file) return false;
    const sf_count_t frames = sf_count_t(samples.size() / std::size_t(channels));
    const bool written = WriteFrames(file, samples.data(), frames) == frames;
    return sf_close(file) == 0 && written;
}

}  // namespace testcommon
