#include "sonorith/core/Crc32.h"

#include <zlib.h>

namespace sonorith {
std::uint32_t Crc32(const void* data, std::size_t bytes, std::uint32_t previous) {
    const auto* p = static_cast<const Bytef*>(data);
    uLong crc = previous;
    while (bytes > 0) {
        uInt chunk = bytes > 0x40000000u ? 0x40000000u : static_cast<uInt>(bytes);
        crc = crc32(crc, p, chunk);
        p += chunk;
        bytes -= chunk;
    }
    return static_cast<std::uint32_t>(crc);
}
}  // namespace sonorith
