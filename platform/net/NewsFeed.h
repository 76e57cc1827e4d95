// The news feed the start dialog shows: a small XML file of channels and their items,
//   <feed><channel name="…"><item kind="…" build="…" target="…">text</item>…</channel>…</feed>
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace news {

struct Item {
    std::string kind;    // "Update" offers a download; anything else is a link
    long build = 0;      // the build an update brings
    std::string target;  // where the item leads
    std::string text;
};

struct Channel {
    std::string name;
    std::vector<Item> items;
};

// Larger feeds are not read.
inline constexpr std::size_t kMaxFeedBytes = std::size_t(1) << 20;

// The channels in file order; nothing when the text is too large, not well-formed, or
// not a feed.
std::optional<std::vector<Channel>> ParseFeed(std::string_view text);

// What a channel shows to a program of `currentBuild`: updates only when they are newer.
std::vector<Item> VisibleItems(const Channel& channel, long currentBuild);

}  // namespace news
