/*
 * Fills the LAME record from the registry and saves it back, turns the record into a configured
 * LAME encoder, and converts float samples to the 16-bit PCM that encoder takes.
 */
#include "mp3bridge/LameConfig.h"

#include <lame/lame.h>

#include <cstring>

namespace encodrel {

LameConfig MakeLameConfig(const CRegistry& key) {
    LameConfig c;
    // Zeroes every field not set below, including the reserved bytes, inRate, outRate, crc and
    // emphasis, so an unset value reads as 0.
    std::memset(&c, 0, sizeof c);
    c.kind = 256;
    c.version = 1;
    c.size = sizeof(LameConfig);
    c.preset = -1;
    c.mpegVersion = 1;
    c.original = 1;
    c.writeVbrHeader = 1;
    // CRegistry::GetDword answers the default for a key that is not open.
    c.bitrate = key.GetDword("Bitrate", 128);
    c.vbr = key.GetDword("VariableBitrate", 0);
    c.maxBitrate = key.GetDword("MaxBitrate", 256);
    c.mode = key.GetDword("StereoMode", kStereo);
    c.vbrQuality = key.GetDword("VBRQuality", 5);
    return c;
}

void SaveLameSettings(CRegistry& key, const LameConfig& c) {
    if (!key.IsOpen()) return;
    key.SetDword("Bitrate", c.bitrate);
    key.SetDword("VariableBitrate", c.vbr);
    key.SetDword("MaxBitrate", c.maxBitrate);
    key.SetDword("StereoMode", c.mode);
    key.SetDword("VBRQuality", c.vbrQuality);
}

lame_global_struct* CreateLameEncoder(const LameConfig& c, int channels) {
    lame_global_flags* gf = lame_init();
    if (!gf) return nullptr;
    lame_set_in_samplerate(gf, int(c.inRate));
    lame_set_num_channels(gf, channels);
    lame_set_out_samplerate(gf, int(c.outRate));
    MPEG_mode mode = STEREO;
    // A single input channel forces mono whatever the record says. A mode value outside the four
    // known ones falls back to plain STEREO.
    switch (channels == 1 ? kMono : c.mode) {
        case kJointStereo: mode = JOINT_STEREO; break;
        case kDualChannel: mode = DUAL_CHANNEL; break;
        case kMono: mode = MONO; break;
        default: break;
    }
    lame_set_mode(gf, mode);
    if (c.vbr) {
        lame_set_VBR(gf, vbr_default);
        lame_set_VBR_q(gf, int(c.vbrQuality));
        lame_set_VBR_min_bitrate_kbps(gf, int(c.bitrate));
        lame_set_VBR_max_bitrate_kbps(gf, int(c.maxBitrate));
    } else {
        lame_set_VBR(gf, vbr_off);
        lame_set_brate(gf, int(c.bitrate));
    }
    lame_set_original(gf, c.original ? 1 : 0);
    lame_set_copyright(gf, c.copyright ? 1 : 0);
    lame_set_error_protection(gf, c.crc ? 1 : 0);
    lame_set_emphasis(gf, int(c.emphasis));
    lame_set_bWriteVbrTag(gf, c.writeVbrHeader ? 1 : 0);
    // The bridge appends its own ID3v1 tag; LAME writes none.
    lame_set_write_id3tag_automatic(gf, 0);
    // LAME checks the whole setting here. On refusal the half-built encoder is closed, so nothing
    // leaks and the caller only sees null.
    if (lame_init_params(gf) < 0) {
        lame_close(gf);
        return nullptr;
    }
    return gf;
}

void FloatsToPcm16(const float* in, std::int16_t* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        // The +32768.5 offset keeps the value positive, so truncation rounds to nearest. For
        // example, 1.0 gives 65535.5, clamped to 65535, output 32767; 0.0 gives 32768.5, output 0;
        // -1.0 gives 1.5, output -32767.
        float v = in[i] * 32767.0f + 32768.5f;
        // NaN fails both comparisons and is set to the midpoint, which becomes 0.
        v = v > 0.0f ? v : (v == v ? 0.0f : 32768.5f);
        v = v < 65535.0f ? v : 65535.0f;
        out[i] = std::int16_t(int(v) - 32768);
    }
}

}  // namespace encodrel
