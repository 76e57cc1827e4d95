/*
 * Reads the feed with tinyxml2 into channels and items in document order, and filters a channel's
 * items for the running build. Missing attributes become empty strings, a missing or malformed
 * build becomes 0, and elements other than channel and item are skipped.
 */
#include "platform/net/NewsFeed.h"

#include <tinyxml2.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace news {

namespace {

std::string Attribute(const tinyxml2::XMLElement& element, const char* name) {
    const char* value = element.Attribute(name);
    return value ? value : "";
}

long Build(const tinyxml2::XMLElement& element) {
    const char* value = element.Attribute("build");
    if (!value) return 0;
    char* end = nullptr;
    errno = 0;
    const long build = std::strtol(value, &end, 10);
    // The whole attribute must be a number in range: "12" gives 12, while "12a", "" and an
    // overflowing value give 0.
    return end != value && *end == '\0' && errno != ERANGE ? build : 0;
}

}  // namespace

std::optional<std::vector<Channel>> ParseFeed(std::string_view text) {
    // The size is checked first, so an oversized text is never parsed.
    if (text.size() > kMaxFeedBytes) return std::nullopt;
    tinyxml2::XMLDocument doc;
    if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) return std::nullopt;
    const tinyxml2::XMLElement* root = doc.RootElement();
    if (!root || std::strcmp(root->Name(), "feed") != 0) return std::nullopt;
    std::vector<Channel> channels;
    for (const auto* c = root->FirstChildElement("channel"); c; c = c->NextSiblingElement("channel")) {
        Channel channel{Attribute(*c, "name"), {}};
        for (const auto* i = c->FirstChildElement("item"); i; i = i->NextSiblingElement("item")) {
            const char* itemText = i->GetText();
            channel.items.push_back({Attribute(*i, "kind"), Build(*i), Attribute(*i, "target"), itemText ? itemText : ""});
        }
        channels.push_back(std::move(channel));
    }
    return channels;
}

std::vector<Item> VisibleItems(const Channel& channel, long currentBuild) {
    std::vector<Item> shown;
    for (const Item& item : channel.items)
        if (item.kind != "Update" || item.build > currentBuild) shown.push_back(item);
    return shown;
}

}  // namespace news
