// The news feed the start dialog's tests serve from their loopback server; the news feed
// fuzz target starts from it too.
#pragma once

#include <string>

namespace testcommon {

// A feed of two channels: "Neuigkeiten" with a news item and an update of `build`,
// and "Angebote" with one offer.
inline std::string TwoChannelFeed(long build) {
    return "<feed><channel name=\"Neuigkeiten\"><item kind=\"News\" target=\"https://example.org/n\">Neu</item>"
           "<item kind=\"Update\" build=\"" + std::to_string(build) +
           "\" target=\"https://example.org/u.deb\">Update</item></channel>"
           "<channel name=\"Angebote\"><item kind=\"Offer\" target=\"https://example.org/o\">Angebot</item></channel>"
           "</feed>";
}

}  // namespace testcommon
