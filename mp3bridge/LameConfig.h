// The encoder's configuration record: 331 bytes, packed, little-endian, the layout the
// maker's programs share. The settings dialog edits it, the export copies it at the
// start of each file and hands its values to LAME.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/Registry.h"

struct lame_global_struct;

namespace encodrel {

#pragma pack(push, 1)
struct LameConfig {
    std::uint32_t kind;            // 256: the LAME kind
    std::uint32_t version;         // 1
    std::uint32_t size;            // 331
    std::uint32_t inRate;          // Hz, set at each export
    std::uint32_t outRate;         // 0: the encoder decides
    std::uint32_t mode;            // kStereo … kMono
    std::uint32_t bitrate;         // kbit/s; the minimum in VBR mode
    std::uint32_t maxBitrate;      // kbit/s, VBR mode
    std::int32_t preset;           // -1: none
    std::uint32_t mpegVersion;     // 1
    std::uint32_t psychoModel;
    std::uint32_t emphasis;
    std::uint32_t privateBit;
    std::uint32_t crc;
    std::uint32_t copyright;
    std::uint32_t original;        // 1
    std::uint32_t writeVbrHeader;  // 1
    std::uint32_t vbr;             // 0 constant, 1 variable bit rate
    std::uint32_t vbrQuality;      // 0 best … 9 smallest
    std::uint32_t averageBitrate;
    std::uint32_t vbrMethod;
    std::uint32_t noReservoir;
    std::uint32_t strictIso;
    std::uint16_t quality;         // 0: the encoder's default
    std::uint8_t reserved[237];
};
#pragma pack(pop)
static_assert(sizeof(LameConfig) == 331);
static_assert(offsetof(LameConfig, vbrQuality) == 72 && offsetof(LameConfig, quality) == 92);

enum : std::uint32_t { kStereo = 0, kJointStereo = 1, kDualChannel = 2, kMono = 3 };

// The shared settings key under the current user's hive.
inline constexpr const char* kSettingsKey = "Software\\Brimwick\\Common\\EncoderSettings\\lame-mp3";

// The fixed fields, then the five settings from `key` (each value's default when it
// is missing, longer than four bytes, or the key is not open).
LameConfig MakeLameConfig(const CRegistry& key);
// The five settings as four-byte REG_DWORD values.
void SaveLameSettings(CRegistry& key, const LameConfig& config);

// A LAME encoder set up from the record for `channels` (1 or 2) input channels, or
// null when LAME refuses the settings. The caller closes it with lame_close.
lame_global_struct* CreateLameEncoder(const LameConfig& config, int channels);

// float → 16 bit: trunc(clamp(x × 32767 + 32768.5, 0, 65535)) − 32768; NaN is silence.
void FloatsToPcm16(const float* in, std::int16_t* out, std::size_t count);

}  // namespace encodrel
