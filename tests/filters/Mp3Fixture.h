// MP3 fixtures encoded in the test with LAME.
#pragma once

#include <lame/lame.h>

#include <cstdio>
#include <string>
#include <vector>

namespace filtertest {

// Encodes interleaved frames at 128 kbit/s with the LAME tag frame written, as
// encoders leave finished files. False when LAME refuses.
inline bool WriteMp3(const std::string& path, int rate, int channels, const std::vector<float>& interleaved) {
    lame_global_flags* g = lame_init();
    if (!g) return false;
    lame_set_in_samplerate(g, rate);
    lame_set_out_samplerate(g, rate);
    lame_set_num_channels(g, channels);
    lame_set_mode(g, channels == 1 ? MONO : JOINT_STEREO);
    lame_set_brate(g, rate >= 32000 ? 128 : 64);
    lame_set_write_id3tag_automatic(g, 0);
    lame_set_bWriteVbrTag(g, 1);
    if (lame_init_params(g) < 0) {
        lame_close(g);
        return false;
    }
    const int frames = int(interleaved.size() / std::size_t(channels));
    std::vector<float> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        left[std::size_t(i)] = interleaved[std::size_t(i * channels)] * 32767.0f;
        right[std::size_t(i)] = interleaved[std::size_t(i * channels + channels - 1)] * 32767.0f;
    }
    std::vector<unsigned char> out(std::size_t(1.25 * frames + 7200) + 16384);
    int n = lame_encode_buffer_float(g, left.data(), right.data(), frames, out.data(), int(out.size()));
    if (n < 0) {
        lame_close(g);
        return false;
    }
    int m = lame_encode_flush(g, out.data() + n, int(out.size()) - n);
    if (m < 0) {
        lame_close(g);
        return false;
    }
    out.resize(std::size_t(n + m));
    // The tag frame (frame count, encoder delay, padding) replaces the first frame.
    unsigned char tag[2880];
    std::size_t tagSize = lame_get_lametag_frame(g, tag, sizeof tag);
    if (tagSize > 0 && tagSize <= out.size()) std::copy(tag, tag + tagSize, out.begin());
    lame_close(g);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace filtertest
