// The news feed comes from the network: any bytes must parse or be refused cleanly.
//
// With SONAVELLE_FUZZ_SEEDS=<folder> the target first writes feeds there: the one the
// start dialog's tests serve, and one with a declaration, character references and an
// empty channel.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/net/NewsFeed.h"
#include "tests/common/NewsFeedSample.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* seeds = std::getenv("SONAVELLE_FUZZ_SEEDS")) {
        const std::string folder = seeds;
        std::ofstream(folder + "/served.xml", std::ios::binary) << testcommon::TwoChannelFeed(9);
        std::ofstream(folder + "/declared.xml", std::ios::binary)
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<feed>\n"
               "  <channel name=\"Tipps &amp; Tricks\">\n"
               "    <item kind=\"Link\" target=\"https://example.org/t?a=1&amp;b=2\">&lt;Gr&#xFC;n&gt;</item>\n"
               "    <item kind=\"Update\" build=\"-1\" target=\"\"><![CDATA[alt]]></item>\n"
               "  </channel>\n  <channel name=\"Leer\"/>\n</feed>\n";
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto channels = news::ParseFeed(std::string_view(reinterpret_cast<const char*>(data), size));
    if (channels)
        for (const news::Channel& channel : *channels) news::VisibleItems(channel, 100);
    return 0;
}
