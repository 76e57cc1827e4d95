#include "tests/common/WavFiles.h"
// What the burner's tests share: WAV files made and read with libsndfile.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace burntest {

// The samples of a 16-bit file as a disc holds them: little-endian, interleaved.
inline std::vector<std::uint8_t> PcmBytes(const std::string& path) {
    const std::vector<std::int16_t> samples = testcommon::ReadWav16(path);
    std::vector<std::uint8_t> bytes;
    for (short s : samples) {
        bytes.push_back(std::uint8_t(std::uint16_t(s) & 0xff));
        bytes.push_back(std::uint8_t(std::uint16_t(s) >> 8));
    }
    return bytes;
}

}  // namespace burntest
