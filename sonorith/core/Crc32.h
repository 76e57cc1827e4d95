#pragma once

#include <cstddef>
#include <cstdint>


namespace sonorith {
// CRC-32 (the zlib polynomial); pass the previous result to continue over more bytes.
std::uint32_t Crc32(const void* data, std::size_t bytes, std::uint32_t previous = 0);
}
