#pragma once

#include <cstddef>
#include <cstdint>


namespace sonorith {
// CRC-32 (the zlib polynomial); pass the previous result to continue over more bytes.
std::uint32_t Crc32(const void* data, std::size_t bytes, std::uint32_t previous = 0);
// The CRC of A followed by B from that of A and that of B (`bytesB` long, taken from 0), so
// that pieces can be summed up while they are in the cache and put behind a header later.
std::uint32_t Crc32Combine(std::uint32_t crcA, std::uint32_t crcB, std::uint64_t bytesB);
}
