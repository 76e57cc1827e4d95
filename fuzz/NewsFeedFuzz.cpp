// The news feed comes from the network: any bytes must parse or be refused cleanly.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/net/NewsFeed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto channels = news::ParseFeed(std::string_view(reinterpret_cast<const char*>(data), size));
    if (channels)
        for (const news::Channel& channel : *channels) news::VisibleItems(channel, 100);
    return 0;
}
